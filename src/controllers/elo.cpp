// Controller of the resource Elo, mounted on "/api/elo".
#include "controllers/controller_classes.hpp"
#include "controllers/standard_actions.hpp"
#include "model/elo.hpp"

TOVREL_STANDARD_CONTROLLER(Elo, Model::Elo::TElo)
