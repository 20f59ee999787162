// Controller of the resource Bairros, mounted on "/api/bairros".
#include "controllers/controller_classes.hpp"
#include "controllers/standard_actions.hpp"
#include "model/bairros.hpp"

TOVREL_STANDARD_CONTROLLER(Bairros, Model::Bairros::TBairros)
