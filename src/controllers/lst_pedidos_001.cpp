// Controller of the resource LST_Pedidos_001, mounted on "/api/lst_pedidos_001".
#include "controllers/controller_classes.hpp"
#include "controllers/standard_actions.hpp"
#include "model/lst_pedidos_001.hpp"

TOVREL_STANDARD_CONTROLLER(LST_Pedidos_001, Model::LST_Pedidos_001::TLST_Pedidos_001)
