// Controller of the resource OFs_New, mounted on "/api/ofs_new".
#include "controllers/controller_classes.hpp"
#include "controllers/standard_actions.hpp"
#include "model/ofs_new.hpp"

TOVREL_STANDARD_CONTROLLER(OFs_New, Model::OFs_New::TOFs_New)
