// Controller of the resource Pedidos, mounted on "/api/pedidos".
#include "controllers/controller_classes.hpp"
#include "controllers/standard_actions.hpp"
#include "model/pedidos.hpp"

TOVREL_STANDARD_CONTROLLER(Pedidos, Model::Pedidos::TPedidos)
