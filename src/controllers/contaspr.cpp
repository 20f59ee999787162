// Controller of the resource ContasPR, mounted on "/api/contaspr".
#include "controllers/controller_classes.hpp"
#include "controllers/standard_actions.hpp"
#include "model/contaspr.hpp"

TOVREL_STANDARD_CONTROLLER(ContasPR, Model::ContasPR::TContasPR)
