// Controller of the resource Estrutura10, mounted on "/api/estrutura10".
#include "controllers/controller_classes.hpp"
#include "controllers/standard_actions.hpp"

namespace Controller::Estrutura10 {

// No standard action: the structure is read through its own list.
tovrel::controllers::ControllerDecl TEstrutura10Controller::Declare() {
    const auto& entry = tovrel::controllers::resource_entry("Estrutura10");
    return {tovrel::controllers::controller_class_name(entry.resource), std::string(entry.mount), {}};
}

}  // namespace Controller::Estrutura10
