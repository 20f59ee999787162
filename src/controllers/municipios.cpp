// Controller of the resource Municipios, mounted on "/api/municipios".
#include "controllers/controller_classes.hpp"
#include "controllers/standard_actions.hpp"
#include "model/municipios.hpp"

TOVREL_STANDARD_CONTROLLER(Municipios, Model::Municipios::TMunicipios)
