// Controller of the resource Feriados, mounted on "/api/feriados".
#include "controllers/controller_classes.hpp"
#include "controllers/standard_actions.hpp"
#include "model/feriados.hpp"

TOVREL_STANDARD_CONTROLLER(Feriados, Model::Feriados::TFeriados)
