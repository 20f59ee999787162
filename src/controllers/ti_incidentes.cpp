// Controller of the resource TI_Incidentes, mounted on "/api/ti_incidentes".
#include "controllers/controller_classes.hpp"
#include "controllers/standard_actions.hpp"
#include "model/ti_incidentes.hpp"

TOVREL_STANDARD_CONTROLLER(TI_Incidentes, Model::TI_Incidentes::TTI_Incidentes)
