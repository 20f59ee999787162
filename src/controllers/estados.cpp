// Controller of the resource Estados, mounted on "/api/estados".
#include "controllers/controller_classes.hpp"
#include "controllers/standard_actions.hpp"
#include "model/estados.hpp"

TOVREL_STANDARD_CONTROLLER(Estados, Model::Estados::TEstados)
