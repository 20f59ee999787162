// Controller of the resource OF_Improdutivos, mounted on "/api/of_improdutivos".
#include "controllers/controller_classes.hpp"
#include "controllers/standard_actions.hpp"
#include "model/of_improdutivos.hpp"

TOVREL_STANDARD_CONTROLLER(OF_Improdutivos, Model::OF_Improdutivos::TOF_Improdutivos)
