// Controller of the resource Conta_contabil, mounted on "/api/conta_contabil".
#include "controllers/controller_classes.hpp"
#include "controllers/standard_actions.hpp"
#include "model/conta_contabil.hpp"

TOVREL_STANDARD_CONTROLLER(Conta_contabil, Model::Conta_contabil::TConta_contabil)
