// Controller of the resource Setores, mounted on "/api/setores".
#include "controllers/controller_classes.hpp"
#include "controllers/standard_actions.hpp"
#include "model/setores.hpp"

TOVREL_STANDARD_CONTROLLER(Setores, Model::Setores::TSetores)
