// Controller of the resource Familia, mounted on "/api/familia".
#include "controllers/controller_classes.hpp"
#include "controllers/standard_actions.hpp"
#include "model/familia.hpp"

TOVREL_STANDARD_CONTROLLER(Familia, Model::Familia::TFamilia)
