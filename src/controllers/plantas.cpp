// Controller of the resource Plantas, mounted on "/api/plantas".
#include "controllers/controller_classes.hpp"
#include "controllers/standard_actions.hpp"
#include "model/plantas.hpp"

TOVREL_STANDARD_CONTROLLER(Plantas, Model::Plantas::TPlantas)
