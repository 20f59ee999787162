#pragma once
// The router: each action's path pattern compiled once with PCRE2 (caseless, dot-all,
// UTF, newline-any); "($NAME)" stands for one path segment. Compiled patterns are
// immutable and each match has its own match data, so matching needs no lock.
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/web/controller.hpp"

namespace tovrel::web {

class CompiledController;

// Compiled once per declaration and shared by every engine that registers it.
std::shared_ptr<const CompiledController> compile_controller(const std::shared_ptr<const ControllerDecl>& decl);

struct RouteRequest {
    std::string_view path;  // raw (percent-encoded) path, path prefix removed
    std::optional<TMVCHTTPMethodType> method;
};

struct RouteMatch {
    const ControllerDecl* controller = nullptr;
    const ActionDecl* action = nullptr;
    NameValueList path_params;  // decoded values, by placeholder name
    // "Controller.Bancos.TBancosController" and "Controller.Bancos.TBancosController.GetBancosByID",
    // kept with the compiled controller.
    std::string_view qualified_class_name;
    std::string_view qualified_action_name;
};

std::optional<RouteMatch> find_route(const std::vector<std::shared_ptr<const CompiledController>>& controllers,
                                     const RouteRequest& request);

// The regular expression a route path becomes ("/api/bancos/($ID)" -> "^/api/bancos/([ ...]*)$")
// and the placeholder names in order.
std::string route_pattern(std::string_view path, std::vector<std::string>* names = nullptr);

}  // namespace tovrel::web
