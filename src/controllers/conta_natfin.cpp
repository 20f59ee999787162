// Controller of the resource Conta_NatFin, mounted on "/api/conta_natfin".
#include "controllers/controller_classes.hpp"
#include "controllers/standard_actions.hpp"
#include "model/conta_natfin.hpp"

TOVREL_STANDARD_CONTROLLER(Conta_NatFin, Model::Conta_NatFin::TConta_NatFin)
