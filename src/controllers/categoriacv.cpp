// Controller of the resource CategoriaCV, mounted on "/api/categoriacv".
#include "controllers/controller_classes.hpp"
#include "controllers/standard_actions.hpp"
#include "model/categoriacv.hpp"

TOVREL_STANDARD_CONTROLLER(CategoriaCV, Model::CategoriaCV::TCategoriaCV)
