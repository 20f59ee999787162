/*
 * Adapts resource actions, which map an ActionRequest to an Answer, to the web layer's handlers.
 * action declares the parameters and wraps the handler; on each call the wrapper fills the
 * request, runs the handler and passes the answer to render. Exceptions are not caught here and
 * travel on to the engine.
 */
#include "controllers/controller.hpp"

namespace tovrel::controllers {

namespace {

// Names compare without regard to ASCII case and the first match wins. The view points into
// answer, or is empty when the header is missing.
std::string_view header(const Answer& answer, std::string_view name) {
    for (const auto& [key, value] : answer.headers)
        if (iequals_ascii(key, name)) return value;
    return {};
}

void render(Answer&& answer, web::TMVCController& c) {
    switch (answer.status) {
        // Only the location is passed on; the answer's body and other headers are not used for
        // 201, nor for 204 below.
        case 201: c.Render201Created(header(answer, "location")); return;
        case 204: c.Render204NoContent(); return;
        default: break;
    }
    if (answer.status != 200) c.ResponseStatus(answer.status);
    for (const auto& [key, value] : answer.headers) c.SetResponseHeader(key, value);
    // An empty 200 is an action that renders nothing.
    if (!answer.body.empty()) c.Render(std::move(answer.body));
}

}  // namespace

ActionDecl action(web::TMVCHTTPMethodType method, std::string path, std::string name, ActionHandler handler,
                  std::uint8_t params) {
    ActionDecl decl{.name = std::move(name), .method = method, .path = std::move(path), .params = {}, .handler = {}};
    // The same bits decide what is declared here and what the handler reads below, so an argument
    // is fetched only if it was declared. takes_id | takes_rql declares both.
    if (params & takes_rql) decl.params.push_back(web::param::query("RQLFilter", "rql"));
    if (params & takes_id) decl.params.push_back(web::param::path_int("ID"));
    // Only the verbs that carry a body read it, so a body in a charset the service cannot
    // decode fails those actions alone.
    const bool reads_body = method == web::httpPOST || method == web::httpPUT;
    // The lambda owns the handler and copies the flags, since it outlives this call.
    decl.handler = [handler = std::move(handler), params, reads_body](web::TMVCController& c, web::ActionArgs& args) {
        ActionRequest request;
        request.route = {c.Context().controller_qualified_class_name, c.Context().action_name};
        if (params & takes_id) request.id = args.Int("ID");
        if (params & takes_rql) request.rql = args.Text("RQLFilter");
        request.query = QueryParameters(c.Context().QueryParams());
        if (reads_body) request.body = c.Body();
        render(handler(request), c);
    };
    return decl;
}

// Binds no ID; a GET on "/($ID)" that needs one has to call action with takes_id.
ActionDecl get_action(std::string path, std::string name, ActionHandler handler) {
    return action(web::httpGET, std::move(path), std::move(name), std::move(handler), takes_rql);
}

ActionDecl post_action(std::string path, std::string name, ActionHandler handler) {
    return action(web::httpPOST, std::move(path), std::move(name), std::move(handler));
}

ControllerDecl controller_of(std::string_view resource, std::string_view mount) {
    ControllerDecl c;
    c.unit = "Controller." + std::string(resource);
    c.class_name = "T" + std::string(resource) + "Controller";
    c.mount = mount;
    return c;
}

}  // namespace tovrel::controllers
