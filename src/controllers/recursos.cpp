// Controller of the resource Recursos, mounted on "/api/recursos".
#include "controllers/controller_classes.hpp"
#include "controllers/standard_actions.hpp"
#include "model/recursos.hpp"

TOVREL_STANDARD_CONTROLLER(Recursos, Model::Recursos::TRecursos)
