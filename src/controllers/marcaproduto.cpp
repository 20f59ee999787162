// Controller of the resource MarcaProduto, mounted on "/api/marcaproduto".
#include "controllers/controller_classes.hpp"
#include "controllers/standard_actions.hpp"
#include "model/marcaproduto.hpp"

TOVREL_STANDARD_CONTROLLER(MarcaProduto, Model::MarcaProduto::TMarcaProduto)
