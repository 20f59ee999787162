// Controller of the resource OF_Rejeitos, mounted on "/api/of_rejeitos".
#include "controllers/controller_classes.hpp"
#include "controllers/standard_actions.hpp"
#include "model/of_rejeitos.hpp"

TOVREL_STANDARD_CONTROLLER(OF_Rejeitos, Model::OF_Rejeitos::TOF_Rejeitos)
