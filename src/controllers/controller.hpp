#pragma once
// A resource action takes the request values it needs and returns its answer; failures
// travel as exceptions to the engine. Its route is the web layer's ActionDecl, and a
// resource controller the web layer's ControllerDecl: the helpers below declare them
// with the parameters a resource action binds, in declaration order (which is routing
// order).
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "controllers/answered_failure.hpp"
#include "controllers/query_text.hpp"
#include "controllers/resources.hpp"
#include "platform/web/controller.hpp"

namespace tovrel::controllers {

using web::ActionDecl;
using web::ControllerDecl;

// What an action may read of its request.
struct ActionRequest {
    std::int32_t id = 0;    // the path's ($ID), bound by the engine
    std::string_view rql;   // the query parameter "rql" as bound, empty by default
    QueryParameters query;  // the whole query string
    std::string_view body;  // the body as text, alive for the call
    ActionRoute route;      // for the log records of failures the action answers itself
};

// What an action answers. An empty body with status 200 is "renders nothing".
struct Answer {
    int status = 200;
    std::string body;  // always under the default JSON content type when not empty
    std::vector<std::pair<std::string, std::string>> headers;
};

using ActionHandler = std::function<Answer(const ActionRequest&)>;

// The parameters an action binds before it runs: ID from the path and RQLFilter from
// the query parameter "rql".
enum ActionParams : std::uint8_t { no_params = 0, takes_id = 1u << 0, takes_rql = 1u << 1 };

// The route of `handler`: `method` on `path` relative to the mount point ("", "/($ID)",
// "/npages"), named `name` ("GetBancos").
ActionDecl action(web::TMVCHTTPMethodType method, std::string path, std::string name, ActionHandler handler,
                  std::uint8_t params = no_params);
// A GET, which declares "rql" as every list and look-up does.
ActionDecl get_action(std::string path, std::string name, ActionHandler handler);
// A POST without parameters.
ActionDecl post_action(std::string path, std::string name, ActionHandler handler);

// An empty controller of `resource` ("Bancos": unit "Controller.Bancos", class
// "TBancosController") on `mount`.
ControllerDecl controller_of(std::string_view resource, std::string_view mount);

// All 65 controllers in registration order, declared once and shared by every engine.
const std::vector<std::shared_ptr<const ControllerDecl>>& all_controllers();

}  // namespace tovrel::controllers
