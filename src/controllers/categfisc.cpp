// Controller of the resource CategFISC, mounted on "/api/categfisc".
#include "controllers/controller_classes.hpp"
#include "controllers/standard_actions.hpp"
#include "model/categfisc.hpp"

TOVREL_STANDARD_CONTROLLER(CategFISC, Model::CategFISC::TCategFISC)
