// Controller of the resource Processos, mounted on "/api/processos".
#include "controllers/controller_classes.hpp"
#include "controllers/standard_actions.hpp"
#include "model/processos.hpp"

TOVREL_STANDARD_CONTROLLER(Processos, Model::Processos::TProcessos)
