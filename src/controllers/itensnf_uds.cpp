// Controller of the resource ItensNF_UDs, mounted on "/api/itensnfuds".
#include "controllers/controller_classes.hpp"
#include "controllers/standard_actions.hpp"
#include "model/itensnf_uds.hpp"

TOVREL_STANDARD_CONTROLLER(ItensNF_UDs, Model::ItensNF_UDs::TItensNF_UDs)
