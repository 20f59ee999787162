// Controller of the resource Inventario, mounted on "/api/inventario".
#include "controllers/controller_classes.hpp"
#include "controllers/standard_actions.hpp"
#include "model/inventario.hpp"

TOVREL_STANDARD_CONTROLLER(Inventario, Model::Inventario::TInventario)
