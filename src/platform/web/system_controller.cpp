// The framework's system controller: three descriptions of the running server for
// callers on this machine only (decided on the socket's remote address).
#include <sys/utsname.h>
#include <unistd.h>

#include <thread>

#include "platform/web/engine.hpp"
#include "platform/web/json_text.hpp"

namespace tovrel::web {
namespace {

// Guards the three actions in one place: the handlers below do no check of their own and rely on
// this hook having run first.
class TMVCSystemController final : public TMVCController {
public:
    void OnBeforeAction(std::string_view, bool& handled) override {
        if (!is_local_address(ClientIp())) {
            ResponseStatus(403);
            handled = true;
        }
    }
};

// Builds the JSON by hand from the engine's registered controllers, in their order.
// append_json_string has to supply the quotes as well as the escaping, since the literals here add
// none around values.
void describe_server(TMVCController& c, ActionArgs&) {
    std::string out = "{\"controllers\":[";
    bool first_controller = true;
    for (const auto& decl : c.Context().Engine()->Controllers()) {
        if (!first_controller) out += ',';
        first_controller = false;
        out += "{\"class\":";
        append_json_string(out, decl->qualified_name());
        out += ",\"resource\":";
        append_json_string(out, decl->mount);
        out += ",\"actions\":[";
        // Starts again for each controller, so that its first action gets no leading comma.
        bool first_action = true;
        for (const auto& a : decl->actions) {
            if (!first_action) out += ',';
            first_action = false;
            out += "{\"action\":";
            append_json_string(out, a.name);
            out += ",\"httpmethod\":";
            append_json_string(out, http_method_name(a.method));
            out += ",\"path\":";
            // Shows the full route as declared, placeholders included: mount "/system" and path
            // "/describeserver.info" give "/system/describeserver.info".
            append_json_string(out, decl->mount + a.path);
            out += '}';
        }
        out += "]}";
    }
    out += "]}";
    c.Render(out);
}

void describe_platform(TMVCController& c, ActionArgs&) {
    // Zeroed first, so the fields read as empty strings should uname fail.
    utsname u{};
    uname(&u);
    std::string out = "{\"os\":";
    append_json_string(out, std::string(u.sysname) + " " + u.release);
    out += ",\"cpu_architecture\":";
    append_json_string(out, u.machine);
    // Written as a bare number; the standard library gives 0 when the count cannot be determined.
    out += ",\"cpu_count\":" + std::to_string(std::thread::hardware_concurrency());
    out += ",\"computer_name\":";
    append_json_string(out, u.nodename);
    out += ",\"pid\":" + std::to_string(getpid());
    out += ",\"framework_version\":";
    append_json_string(out, framework_version);
    out += '}';
    c.Render(out);
}

void server_config(TMVCController& c, ActionArgs&) {
    std::string out = "{";
    bool first = true;
    // Writes out the whole configuration table in its own order; values go through
    // append_json_string, so a number appears as a JSON string.
    for (const auto& [key, value] : c.Context().Config().Table()) {
        if (!first) out += ',';
        first = false;
        append_json_string(out, key);
        out += ':';
        append_json_string(out, value);
    }
    out += '}';
    c.Render(out);
}

}  // namespace

// The declaration is built on the first call, which the language makes thread-safe for a local
// static, and the same pointer is returned ever after. compile_controller caches by that address,
// so engines registering this controller can share one set of compiled routes. The handlers are
// plain functions that receive the controller made by create, which is where the address check
// lives.
std::shared_ptr<const ControllerDecl> system_controller() {
    static const auto decl = std::make_shared<const ControllerDecl>(ControllerDecl{
        .unit = "MVCFramework.SystemControllers",
        .class_name = "TMVCSystemController",
        .mount = "/system",
        .actions = {{.name = "DescribeServer", .method = httpGET, .path = "/describeserver.info", .handler = describe_server},
                    {.name = "DescribePlatform", .method = httpGET, .path = "/describeplatform.info", .handler = describe_platform},
                    {.name = "ServerConfig", .method = httpGET, .path = "/serverconfig.info", .handler = server_config}},
        .create = [] { return std::make_unique<TMVCSystemController>(); }});
    return decl;
}

}  // namespace tovrel::web
