// Controller of the resource CategEQP, mounted on "/api/categeqp".
#include "controllers/controller_classes.hpp"
#include "controllers/standard_actions.hpp"
#include "model/categeqp.hpp"

TOVREL_STANDARD_CONTROLLER(CategEQP, Model::CategEQP::TCategEQP)
