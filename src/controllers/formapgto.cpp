// Controller of the resource FormaPgto, mounted on "/api/formapgto".
#include "controllers/controller_classes.hpp"
#include "controllers/standard_actions.hpp"
#include "model/formapgto.hpp"

TOVREL_STANDARD_CONTROLLER(FormaPgto, Model::FormaPgto::TFormaPgto)
