// Controller of the resource Pacientes, mounted on "/api/pacientes".
#include "controllers/controller_classes.hpp"
#include "controllers/standard_actions.hpp"
#include "model/pacientes.hpp"

TOVREL_STANDARD_CONTROLLER(Pacientes, Model::Pacientes::TPacientes)
