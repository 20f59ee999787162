/*
 * Expands the controller list into one shared, immutable declaration per entry, built on the first
 * call and returned by reference to every caller.
 */
#include "controllers/controller_classes.hpp"

namespace tovrel::controllers {

const std::vector<std::shared_ptr<const ControllerDecl>>& all_controllers() {
    static const auto controllers = [] {
        std::vector<std::shared_ptr<const ControllerDecl>> out;
        out.reserve(resource_table().size());
// Expanded once per list entry, so the vector keeps the list's order.
#define TOVREL_DECLARE(resource, ...) \
    out.push_back(std::make_shared<const ControllerDecl>(::Controller::resource::T##resource##Controller::Declare()));
        TOVREL_CONTROLLERS(TOVREL_DECLARE)
#undef TOVREL_DECLARE
        return out;
    }();
    return controllers;
}

}  // namespace tovrel::controllers
