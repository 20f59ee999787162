// Controller of the resource Lotes, mounted on "/api/lotes".
#include "controllers/controller_classes.hpp"
#include "controllers/standard_actions.hpp"
#include "model/lotes.hpp"

TOVREL_STANDARD_CONTROLLER(Lotes, Model::Lotes::TLotes)
