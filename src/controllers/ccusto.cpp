// Controller of the resource CCusto, mounted on "/api/ccusto".
#include "controllers/controller_classes.hpp"
#include "controllers/standard_actions.hpp"
#include "model/ccusto.hpp"

TOVREL_STANDARD_CONTROLLER(CCusto, Model::CCusto::TCCusto)
