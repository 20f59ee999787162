// Controller of the resource Horarios, mounted on "/api/horarios".
#include "controllers/controller_classes.hpp"
#include "controllers/standard_actions.hpp"
#include "model/horarios.hpp"

TOVREL_STANDARD_CONTROLLER(Horarios, Model::Horarios::THorarios)
