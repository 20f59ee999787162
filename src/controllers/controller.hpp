#pragma once
// A resource controller as data: its class name, mount point and routes in declaration
// order (which is routing order). An action takes the request values it needs and
// returns its answer; failures travel as exceptions to the engine.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "controllers/query_text.hpp"
#include "controllers/resources.hpp"

namespace tovrel::controllers {

enum class Verb : std::uint8_t { GET, PUT, POST, DELETE };

// What an action may read of its request.
struct ActionRequest {
    std::int32_t id = 0;     // the path's ($ID), bound by the engine
    std::string rql;         // the query parameter "rql", empty by default
    QueryParameters query;   // the whole query string
    std::string_view body;   // the body as text, alive for the call
};

// What an action answers. An empty body with status 200 is "renders nothing".
struct Answer {
    int status = 200;
    std::string body;  // always under the default JSON content type when not empty
    std::vector<std::pair<std::string, std::string>> headers;
};

using ActionHandler = std::function<Answer(const ActionRequest&)>;

struct RouteDecl {
    Verb verb;
    std::string path;    // relative to the mount point: "", "/($ID)", "/npages"
    std::string action;  // "GetBancos"
    ActionHandler handler;
    bool takes_id = false;   // the action has the integer parameter ID from the path
    bool takes_rql = false;  // the action has the string parameter bound to "rql"
};

struct ControllerDecl {
    std::string class_name;  // "TBancosController"
    std::string mount;       // "/api/bancos"
    std::vector<RouteDecl> routes;

    // Adds a route. A fixed GET path goes ahead of GET "/($ID)", which would match it too.
    ControllerDecl& add(RouteDecl route);
    ControllerDecl& get(std::string path, std::string action, ActionHandler handler);
    ControllerDecl& post(std::string path, std::string action, ActionHandler handler);
    // Puts the routes in the order of `actions`, which names every route's action once:
    // for controllers whose declaration interleaves hand-built and standard actions.
    // A list that names an unknown action or misses one is a declaration error.
    ControllerDecl& arrange(const std::vector<std::string_view>& actions);
};

// True when every fixed GET path of the controller stands before its GET "/($ID)".
bool fixed_get_paths_come_first(const ControllerDecl& controller);

// All 65 controllers in registration order.
std::vector<ControllerDecl> all_controllers();

}  // namespace tovrel::controllers
