#include "controllers/controller_classes.hpp"

namespace tovrel::controllers {

std::vector<ControllerDecl> all_controllers() {
    std::vector<ControllerDecl> controllers;
    controllers.reserve(resource_table().size());
#define TOVREL_DECLARE(resource, ...) \
    controllers.push_back(::Controller::resource::T##resource##Controller::Declare());
    TOVREL_CONTROLLERS(TOVREL_DECLARE)
#undef TOVREL_DECLARE
    return controllers;
}

}  // namespace tovrel::controllers
