// Controller of the resource Segmento, mounted on "/api/segmento".
#include "controllers/controller_classes.hpp"
#include "controllers/standard_actions.hpp"
#include "model/segmento.hpp"

TOVREL_STANDARD_CONTROLLER(Segmento, Model::Segmento::TSegmento)
