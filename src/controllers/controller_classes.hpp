#pragma once
// The controller classes, one per resource module (src/controllers/<resource>.cpp):
// `Controller::Bancos::TBancosController` and so on, each declaring its routes.
#include "controllers/controller.hpp"
#include "controllers/controller_list.hpp"

#define TOVREL_CONTROLLER_CLASS(resource, ...)                  \
    namespace Controller::resource {                            \
    struct T##resource##Controller {                            \
        static ::tovrel::controllers::ControllerDecl Declare(); \
    };                                                          \
    }
TOVREL_CONTROLLERS(TOVREL_CONTROLLER_CLASS)
#undef TOVREL_CONTROLLER_CLASS

// The whole module of a controller that has only standard actions over `Entity`.
#define TOVREL_STANDARD_CONTROLLER(resource, Entity)                                                        \
    ::tovrel::controllers::ControllerDecl Controller::resource::T##resource##Controller::Declare() {        \
        return ::tovrel::controllers::standard_controller(::tovrel::controllers::resource_entry(#resource), \
                                                          ::tovrel::controllers::table_of<Entity>());       \
    }
