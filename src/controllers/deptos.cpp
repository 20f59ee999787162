// Controller of the resource Deptos, mounted on "/api/deptos".
#include "controllers/controller_classes.hpp"
#include "controllers/standard_actions.hpp"
#include "model/deptos.hpp"

TOVREL_STANDARD_CONTROLLER(Deptos, Model::Deptos::TDeptos)
