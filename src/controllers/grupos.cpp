// Controller of the resource Grupos, mounted on "/api/grupos".
#include "controllers/controller_classes.hpp"
#include "controllers/standard_actions.hpp"
#include "model/grupos.hpp"

TOVREL_STANDARD_CONTROLLER(Grupos, Model::Grupos::TGrupos)
