// Controller of the resource Precos, mounted on "/api/precos".
#include "controllers/controller_classes.hpp"
#include "controllers/standard_actions.hpp"
#include "model/precos.hpp"

TOVREL_STANDARD_CONTROLLER(Precos, Model::Precos::TPrecos)
