// Controller of the resource TI_Tipos, mounted on "/api/ti_tipos".
#include "controllers/controller_classes.hpp"
#include "controllers/standard_actions.hpp"
#include "model/ti_tipos.hpp"

TOVREL_STANDARD_CONTROLLER(TI_Tipos, Model::TI_Tipos::TTI_Tipos)
