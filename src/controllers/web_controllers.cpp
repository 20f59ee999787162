/*
 * Turns the controllers' own route declarations into the action declarations the web engine runs.
 * to_web gives each route its method, path and parameters, and web_handler wraps its handler: at
 * request time the wrapper fills an ActionRequest from the engine's arguments, query and body,
 * calls the handler and has apply write the Answer to the response.
 */
#include "controllers/web_controllers.hpp"

#include "controllers/controller.hpp"
#include "platform/web/controller.hpp"
#include "platform/web/exceptions.hpp"

namespace tovrel::controllers {

namespace {

web::TMVCHTTPMethodType method_of(Verb verb) {
    switch (verb) {
    case Verb::GET: return web::TMVCHTTPMethodType::httpGET;
    case Verb::PUT: return web::TMVCHTTPMethodType::httpPUT;
    case Verb::POST: return web::TMVCHTTPMethodType::httpPOST;
    case Verb::DELETE: return web::TMVCHTTPMethodType::httpDELETE;
    }
    return web::TMVCHTTPMethodType::httpGET;
}

// Finds the first header of that name, ignoring ASCII case; empty when there is none. The view
// points into `answer`, which must outlive it.
std::string_view header(const Answer& answer, std::string_view name) {
    for (const auto& [key, value] : answer.headers)
        if (iequals_ascii(key, name)) return value;
    return {};
}

// A 201 or 204 ends in its own render call, which takes nothing from the Answer except the
// location of a 201. Other statuses pass on their headers and body.
void apply(const Answer& answer, web::TMVCController& c) {
    switch (answer.status) {
    case 201: c.Render201Created(header(answer, "location")); return;
    case 204: c.Render204NoContent(); return;
    default: break;
    }
    if (answer.status != 200) c.ResponseStatus(answer.status);
    for (const auto& [key, value] : answer.headers) c.SetResponseHeader(key, value);
    // An empty 200 is an action that renders nothing.
    if (!answer.body.empty()) c.Render(answer.body);
}

web::ActionHandler web_handler(const RouteDecl& route) {
    // Only the verbs that carry a body read it, so a body in a charset the service cannot
    // decode fails those actions alone.
    const bool reads_body = route.verb == Verb::POST || route.verb == Verb::PUT;
    // The route's fields are captured by value, so the handler does not depend on the RouteDecl
    // staying alive.
    return [handler = route.handler, takes_id = route.takes_id, takes_rql = route.takes_rql, reads_body](
               web::TMVCController& c, web::ActionArgs& args) {
        ActionRequest request;
        // "ID" and "RQLFilter" must match the parameter names that to_web declares, under the same
        // two flags.
        if (takes_id) request.id = args.Int("ID");
        if (takes_rql) request.rql = args.Text("RQLFilter");
        request.query = QueryParameters(c.Context().QueryParams());
        if (reads_body) request.body = c.Body();
        apply(handler(request), c);
    };
}

}  // namespace

std::shared_ptr<const web::ControllerDecl> to_web(const ControllerDecl& controller) {
    auto decl = std::make_shared<web::ControllerDecl>();
    // Drops the leading "T" and the trailing "Controller", 1 + 10 = 11 characters:
    // "TUnidadesController" gives "Controller.Unidades". The class name must have that form.
    decl->unit = "Controller." + controller.class_name.substr(1, controller.class_name.size() - 11);
    decl->class_name = controller.class_name;
    decl->mount = controller.mount;
    for (const auto& route : controller.routes) {
        web::ActionDecl action;
        action.name = route.action;
        action.method = method_of(route.verb);
        action.path = route.path;
        if (route.takes_rql) action.params.push_back(web::param::query("RQLFilter", "rql"));
        if (route.takes_id) action.params.push_back(web::param::path_int("ID"));
        action.handler = web_handler(route);
        decl->actions.push_back(std::move(action));
    }
    return decl;
}

const std::vector<std::shared_ptr<const web::ControllerDecl>>& web_controllers() {
    // Built on the first call; initialization of a local static is thread-safe, so callers
    // arriving together still get one set.
    static const auto controllers = [] {
        std::vector<std::shared_ptr<const web::ControllerDecl>> out;
        for (const auto& c : all_controllers()) out.push_back(to_web(c));
        return out;
    }();
    return controllers;
}

}  // namespace tovrel::controllers
