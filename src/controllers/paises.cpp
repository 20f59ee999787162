// Controller of the resource Paises, mounted on "/api/paises".
#include "controllers/controller_classes.hpp"
#include "controllers/standard_actions.hpp"
#include "model/paises.hpp"

TOVREL_STANDARD_CONTROLLER(Paises, Model::Paises::TPaises)
