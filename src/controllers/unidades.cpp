// Controller of the resource Unidades, mounted on "/api/unidades".
#include "controllers/controller_classes.hpp"
#include "controllers/standard_actions.hpp"
#include "model/unidades.hpp"

TOVREL_STANDARD_CONTROLLER(Unidades, Model::Unidades::TUnidades)
