// Controller of the resource CEPs, mounted on "/api/ceps".
#include "controllers/controller_classes.hpp"
#include "controllers/standard_actions.hpp"
#include "model/ceps.hpp"

TOVREL_STANDARD_CONTROLLER(CEPs, Model::CEPs::TCEPs)
