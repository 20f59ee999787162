// Controller of the resource Produtos, mounted on "/api/produtos".
#include "controllers/controller_classes.hpp"
#include "controllers/standard_actions.hpp"
#include "model/produtos.hpp"

TOVREL_STANDARD_CONTROLLER(Produtos, Model::Produtos::TProdutos)
