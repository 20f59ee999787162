// The request path through the web engine: verb, target, headers and body from the
// input, through size checks, middlewares, routing, parameter binding and the answers.
// Input: lines "VERB TARGET", then "Name: value" header lines, an empty line, the body.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/web/engine.hpp"
#include "platform/web/middlewares.hpp"

using namespace tovrel;
using namespace tovrel::web;

namespace {

// The engine is built on the first call and kept for the whole run, so any state it holds carries
// over from one input to the next.
TMVCEngine& engine() {
    static auto e = [] {
        auto engine = std::make_unique<TMVCEngine>([](TMVCConfig& c) { c.Set(config_key::MaxRequestSize, "65536"); });
        // Both actions share this handler. It puts the bound ID, the bound filter, a parameter
        // looked up by name and the body into the answer, so a routed request uses each of these
        // sources.
        auto echo = [](TMVCController& c, ActionArgs& a) {
            c.Render(std::to_string(a.Int("ID")) + a.Text("RQLFilter") + c.Params("fetch") + c.Body());
        };
        engine->AddController(std::make_shared<const ControllerDecl>(
            ControllerDecl{.unit = "Controller.Fuzz",
                           .class_name = "TFuzzController",
                           .mount = "/api/fuzz",
                           .actions = {{.name = "Get",
                                        .method = httpGET,
                                        .path = "/($ID)",
                                        .params = {param::path_int("ID"), param::query("RQLFilter", "rql")},
                                        .handler = echo},
                                       {.name = "Put",
                                        .method = httpPUT,
                                        .path = "/x/($ID)/($Name)",
                                        .params = {param::path_int("ID"), param::query("RQLFilter", "rql")},
                                        .handler = echo}}}));
        engine->AddMiddleware(std::make_shared<TMVCCORSMiddleware>());
        engine->AddMiddleware(std::make_shared<TMVCCompressionMiddleware>(64));
        return engine;
    }();
    return *e;
}

// Takes one line off the front of the input. Without a newline the rest is the line and the input
// becomes empty, so further calls return empty lines.
std::string_view next_line(std::string_view& in) {
    auto nl = in.find('\n');
    auto line = in.substr(0, nl);
    in = nl == std::string_view::npos ? std::string_view{} : in.substr(nl + 1);
    // CRLF and LF endings read alike, and a lone CR counts as the empty line that ends the
    // headers.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return line;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view in(reinterpret_cast<const char*>(data), size);
    http::Request r;
    auto first = next_line(in);
    auto blank = first.find(' ');
    r.method = std::string(first.substr(0, blank));
    // Only the first space splits: "GET /a b" has target "/a b", and a line without a space gets
    // "/".
    r.target = blank == std::string_view::npos ? "/" : std::string(first.substr(blank + 1));
    auto q = r.target.find('?');
    // "/api/fuzz/7?rql=x" gives path "/api/fuzz/7" and query "rql=x"; without a question mark the
    // whole target is the path.
    r.path = r.target.substr(0, q);
    if (q != std::string::npos) r.query = r.target.substr(q + 1);
    for (auto line = next_line(in); !line.empty(); line = next_line(in)) {
        auto colon = line.find(':');
        // A line without a colon is dropped, not treated as the end of the headers.
        if (colon == std::string_view::npos) continue;
        r.headers.emplace_back(std::string(line.substr(0, colon)), std::string(line.substr(colon + 1)));
    }
    r.body = std::string(in);
    // The length comes from the bytes really present, whatever a Content-Length line in the input
    // claims.
    r.content_length = r.body.size();
    r.client_address = size % 2 ? "127.0.0.1" : "10.0.0.1";
    http::Response response;
    if (engine().CheckRequestSize(r, response)) engine().Execute(r, response);
    return 0;
}
