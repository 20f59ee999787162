// Controller of the resource Especificacoes, mounted on "/api/especificacoes".
#include "controllers/controller_classes.hpp"
#include "controllers/standard_actions.hpp"
#include "model/especificacoes.hpp"

TOVREL_STANDARD_CONTROLLER(Especificacoes, Model::Especificacoes::TEspecificacoes)
