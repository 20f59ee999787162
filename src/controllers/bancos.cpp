// Controller of the resource Bancos, mounted on "/api/bancos".
#include "controllers/controller_classes.hpp"
#include "controllers/standard_actions.hpp"
#include "model/bancos.hpp"

TOVREL_STANDARD_CONTROLLER(Bancos, Model::Bancos::TBancos)
