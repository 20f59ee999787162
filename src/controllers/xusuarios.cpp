// Controller of the resource xUsuarios, mounted on "/api/xpwrds".
#include "controllers/controller_classes.hpp"
#include "controllers/standard_actions.hpp"
#include "model/xusuarios.hpp"

TOVREL_STANDARD_CONTROLLER(xUsuarios, Model::xUsuarios::TxUsuarios)
