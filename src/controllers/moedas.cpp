// Controller of the resource Moedas, mounted on "/api/moedas".
#include "controllers/controller_classes.hpp"
#include "controllers/standard_actions.hpp"
#include "model/moedas.hpp"

TOVREL_STANDARD_CONTROLLER(Moedas, Model::Moedas::TMoedas)
