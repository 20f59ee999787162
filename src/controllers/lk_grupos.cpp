// Controller of the resource LK_Grupos, mounted on "/api/lk_grupos".
#include "controllers/controller_classes.hpp"
#include "controllers/standard_actions.hpp"
#include "model/lk_grupos.hpp"

TOVREL_STANDARD_CONTROLLER(LK_Grupos, Model::LK_Grupos::TLK_Grupos)
