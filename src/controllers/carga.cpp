// Controller of the resource Carga, mounted on "/api/carga".
#include "controllers/controller_classes.hpp"
#include "controllers/standard_actions.hpp"
#include "model/carga.hpp"

TOVREL_STANDARD_CONTROLLER(Carga, Model::Carga::TCarga)
