// Controller of the resource LK_CFOP, mounted on "/api/lk_cfops".
#include "controllers/controller_classes.hpp"
#include "controllers/standard_actions.hpp"
#include "model/lk_cfop.hpp"

TOVREL_STANDARD_CONTROLLER(LK_CFOP, Model::LK_CFOP::TLK_CFOP)
