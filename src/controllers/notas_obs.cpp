// Controller of the resource Notas_Obs, mounted on "/api/notas_obs".
#include "controllers/controller_classes.hpp"
#include "controllers/standard_actions.hpp"
#include "model/notas_obs.hpp"

TOVREL_STANDARD_CONTROLLER(Notas_Obs, Model::Notas_Obs::TNotas_Obs)
