// Controller of the resource Kardex_Local, mounted on "/api/kardex_local".
#include "controllers/controller_classes.hpp"
#include "controllers/standard_actions.hpp"
#include "model/kardex_local.hpp"

TOVREL_STANDARD_CONTROLLER(Kardex_Local, Model::Kardex_Local::TKardex_Local)
