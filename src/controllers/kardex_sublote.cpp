// Controller of the resource Kardex_SubLote, mounted on "/api/kardex_sublote".
#include "controllers/controller_classes.hpp"
#include "controllers/standard_actions.hpp"
#include "model/kardex_sublote.hpp"

TOVREL_STANDARD_CONTROLLER(Kardex_SubLote, Model::Kardex_SubLote::TKardex_SubLote)
