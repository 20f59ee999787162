/*
 * Builds requests from a method and target, an engine holding the items controller, and passes one
 * through the other by direct calls. A test calls make_engine with its middlewares, then run for
 * each request; the engine is reused between runs while each run returns a fresh response. Several
 * handlers echo what they were given, so the response body shows what the engine parsed and bound.
 */
#pragma once
// An engine with small test controllers, and requests run straight through it.
#include <memory>
#include <string>

#include "platform/web/engine.hpp"
#include "platform/web/exceptions.hpp"
#include "platform/web/middlewares.hpp"

namespace tovrel::web::test {

inline http::Request make_request(const std::string& method, const std::string& target, http::HeaderList headers = {},
                                  std::string body = {}, std::string client = "127.0.0.1") {
    http::Request r;
    r.method = method;
    r.original_method = method;
    r.target = target;
    // Without a '?', find gives npos and substr(0, npos) takes the whole target as the path.
    // Nothing is percent-decoded here: the path of /api/items/%20-4 keeps its %20, and decoding is
    // left to the engine.
    auto q = target.find('?');
    r.path = target.substr(0, q);
    if (q != std::string::npos) r.query = target.substr(q + 1);
    r.headers = std::move(headers);
    r.body = std::move(body);
    // An empty body leaves content_length as constructed; the size tests set or reset it
    // themselves.
    if (!r.body.empty()) r.content_length = r.body.size();
    r.client_address = std::move(client);
    return r;
}

// "/api/items": the six standard shapes plus a few special actions.
inline std::shared_ptr<const ControllerDecl> items_controller() {
    auto echo_id = [](TMVCController& c, ActionArgs& a) { c.Render("{\"id\":" + std::to_string(a.Int("ID")) + "}"); };
    // Some actions are shaped for one test. WrongName's route says ($id) while its parameter is
    // ID, so binding fails with a 400. /npages stands before /($ID), whose pattern fits it too.
    // UpdateItemsByID renders the body it read, and Text reads its path segment without declaring
    // a parameter.
    return std::make_shared<const ControllerDecl>(ControllerDecl{
        .unit = "Controller.Items",
        .class_name = "TItemsController",
        .mount = "/api/items",
        .actions = {
            {.name = "GetItems",
             .method = httpGET,
             .path = "",
             .params = {param::query("RQLFilter", "rql")},
             .handler = [](TMVCController& c, ActionArgs& a) { c.RenderData("[\"" + a.Text("RQLFilter") + "\"]"); }},
            {.name = "GetItemsNPages",
             .method = httpGET,
             .path = "/npages",
             .handler = [](TMVCController& c, ActionArgs&) { c.RenderData("[{\"npages\":3}]"); }},
            {.name = "GetItemsByID", .method = httpGET, .path = "/($ID)", .params = {param::path_int("ID")}, .handler = echo_id},
            {.name = "UpdateItemsByID",
             .method = httpPUT,
             .path = "/($ID)",
             .params = {param::path_int("ID")},
             .handler = [](TMVCController& c, ActionArgs& a) { c.Render(c.Body()); }},
            {.name = "DeleteItems",
             .method = httpDELETE,
             .path = "/deletar/($ID)",
             .params = {param::path_int("ID")},
             .handler = [](TMVCController& c, ActionArgs&) { c.Render204NoContent(); }},
            {.name = "CreateItems",
             .method = httpPOST,
             .path = "",
             .handler = [](TMVCController& c, ActionArgs&) { c.Render201Created("/api/items/9"); }},
            {.name = "WrongName", .method = httpGET, .path = "/wrong/($id)", .params = {param::path_int("ID")}, .handler = echo_id},
            {.name = "Big",
             .method = httpPOST,
             .path = "/big",
             .handler = [](TMVCController& c, ActionArgs&) { c.Render(std::string(std::stoul(c.Params("n")), 'x')); }},
            {.name = "Fail",
             .method = httpPOST,
             .path = "/fail",
             .handler = [](TMVCController&, ActionArgs&) { throw EMVCException("No data found", 404, "detail", 7); }},
            {.name = "Crash",
             .method = httpPOST,
             .path = "/crash",
             .handler = [](TMVCController&, ActionArgs&) { throw std::runtime_error("boom"); }},
            {.name = "Silent", .method = httpPOST, .path = "/silent", .handler = [](TMVCController&, ActionArgs&) {}},
            {.name = "Text",
             .method = httpGET,
             .path = "/text/($Name)",
             .handler = [](TMVCController& c,
                           ActionArgs&) { c.Render("[" + std::string(c.PathParam("Name").value_or("?")) + "]"); }},
        }});
}

inline std::unique_ptr<TMVCEngine> make_engine(const std::vector<std::shared_ptr<IMVCMiddleware>>& middlewares = {}) {
    // 5242880 is 5 * 1024 * 1024, the 5120 KiB that the size tests expect in the refusal text.
    auto engine = std::make_unique<TMVCEngine>([](TMVCConfig& c) { c.Set(config_key::MaxRequestSize, "5242880"); });
    engine->AddController(items_controller());
    // Hooks run in the order middlewares are added, so the order of the caller's list matters.
    for (const auto& m : middlewares) engine->AddMiddleware(m);
    return engine;
}

inline http::Response run(TMVCEngine& engine, http::Request r) {
    http::Response response;
    // A refused request already has its answer in response, so Execute is skipped.
    if (engine.CheckRequestSize(r, response)) engine.Execute(r, response);
    return response;
}

}  // namespace tovrel::web::test
