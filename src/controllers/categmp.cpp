// Controller of the resource CategMP, mounted on "/api/categmp".
#include "controllers/controller_classes.hpp"
#include "controllers/standard_actions.hpp"
#include "model/categmp.hpp"

TOVREL_STANDARD_CONTROLLER(CategMP, Model::CategMP::TCategMP)
