// Controller of the resource Salarios_codigos, mounted on "/api/salarios_codigos".
#include "controllers/controller_classes.hpp"
#include "controllers/standard_actions.hpp"
#include "model/salarios_codigos.hpp"

TOVREL_STANDARD_CONTROLLER(Salarios_codigos, Model::Salarios_codigos::TSalarios_codigos)
