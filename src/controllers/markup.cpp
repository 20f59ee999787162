// Controller of the resource MARKUP, mounted on "/api/markup".
#include "controllers/controller_classes.hpp"
#include "controllers/standard_actions.hpp"
#include "model/markup.hpp"

TOVREL_STANDARD_CONTROLLER(MARKUP, Model::MARKUP::TMARKUP)
