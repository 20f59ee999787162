// Controller of the resource TipoPGTO, mounted on "/api/tipopgto".
#include "controllers/controller_classes.hpp"
#include "controllers/standard_actions.hpp"
#include "model/tipopgto.hpp"

TOVREL_STANDARD_CONTROLLER(TipoPGTO, Model::TipoPGTO::TTipoPGTO)
