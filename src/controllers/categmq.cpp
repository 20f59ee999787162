// Controller of the resource CategMQ, mounted on "/api/categmq".
#include "controllers/controller_classes.hpp"
#include "controllers/standard_actions.hpp"
#include "model/categmq.hpp"

TOVREL_STANDARD_CONTROLLER(CategMQ, Model::CategMQ::TCategMQ)
