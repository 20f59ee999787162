// Controller of the resource Conta_Obs, mounted on "/api/conta_obs".
#include "controllers/controller_classes.hpp"
#include "controllers/standard_actions.hpp"
#include "model/conta_obs.hpp"

TOVREL_STANDARD_CONTROLLER(Conta_Obs, Model::Conta_Obs::TConta_Obs)
