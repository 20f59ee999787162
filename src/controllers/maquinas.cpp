// Controller of the resource Maquinas, mounted on "/api/maquinas".
#include "controllers/controller_classes.hpp"
#include "controllers/standard_actions.hpp"
#include "model/maquinas.hpp"

TOVREL_STANDARD_CONTROLLER(Maquinas, Model::Maquinas::TMaquinas)
