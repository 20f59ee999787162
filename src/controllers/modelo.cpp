// Controller of the resource Modelo, mounted on "/api/modelo".
#include "controllers/controller_classes.hpp"
#include "controllers/standard_actions.hpp"
#include "model/modelo.hpp"

TOVREL_STANDARD_CONTROLLER(Modelo, Model::Modelo::TModelo)
