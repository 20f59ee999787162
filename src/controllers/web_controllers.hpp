#pragma once
// The 65 resource controllers as the web engine registers them, in registration order.
#include <memory>
#include <vector>

namespace tovrel::web {
struct ControllerDecl;
}

namespace tovrel::controllers {

struct ControllerDecl;

// One controller as the engine takes it: each route becomes an action whose parameters
// are ID (from the path) and RQLFilter (from "rql") where the route has them.
std::shared_ptr<const web::ControllerDecl> to_web(const ControllerDecl& controller);

// All 65, built once and shared by every engine.
const std::vector<std::shared_ptr<const web::ControllerDecl>>& web_controllers();

}  // namespace tovrel::controllers
