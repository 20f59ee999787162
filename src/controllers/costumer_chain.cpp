// Controller of the resource Costumer_Chain, mounted on "/api/costumer_chain".
#include "controllers/controller_classes.hpp"
#include "controllers/standard_actions.hpp"
#include "model/costumer_chain.hpp"

TOVREL_STANDARD_CONTROLLER(Costumer_Chain, Model::Costumer_Chain::TCostumer_Chain)
