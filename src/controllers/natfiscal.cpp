// Controller of the resource NatFiscal, mounted on "/api/cfop".
#include "controllers/controller_classes.hpp"
#include "controllers/standard_actions.hpp"
#include "model/natfiscal.hpp"

TOVREL_STANDARD_CONTROLLER(NatFiscal, Model::NatFiscal::TNatFiscal)
