// Controller of the resource IPI, mounted on "/api/ipi".
#include "controllers/controller_classes.hpp"
#include "controllers/standard_actions.hpp"
#include "model/ipi.hpp"

TOVREL_STANDARD_CONTROLLER(IPI, Model::IPI::TIPI)
