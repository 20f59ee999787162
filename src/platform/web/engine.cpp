/*
 * Takes a request from size check to finished response: middlewares, route, action, then
 * middlewares again. The constructor runs the configuration callback, freezes the table and copies
 * the values needed per request into Impl. Execute builds a TWebContext on the stack, and
 * run_action binds the parameters and calls the handler. Exceptions travel up to Execute, which
 * answers with the JSON error object once a route was chosen and by the Accept header before that.
 * No lock guards the controller and middleware lists, so registration must end before requests run
 * on other threads.
 */
#include "platform/web/engine.hpp"

#include <fmt/format.h>

#include <charconv>
#include <ctime>

#include "platform/web/exceptions.hpp"
#include "platform/web/json_text.hpp"
#include "platform/web/log.hpp"
#include "platform/web/router.hpp"
#include "platform/text/ascii.hpp"
#include "platform/text/integers.hpp"

namespace tovrel::web {
namespace {

// The Date header's value, formatted once per second per thread.
std::string_view http_date() {
    // Thread-local, so no lock is needed. The returned view points into this buffer, whose text
    // changes when the same thread calls in a later second. The -1 makes the first call format.
    static thread_local std::time_t cached = -1;
    static thread_local char buffer[64];
    static thread_local std::size_t length = 0;
    const std::time_t now = std::time(nullptr);
    if (now != cached) {
        std::tm tm{};
        gmtime_r(&now, &tm);
        length = std::strftime(buffer, sizeof buffer, "%a, %d %b %Y %H:%M:%S GMT", &tm);
        cached = now;
    }
    return {buffer, length};
}

// The request as the log names it: method, path and query.
std::string path_info_of(const http::Request& r) {
    std::string s = r.method + " " + r.path;
    if (!r.query.empty()) s += "?" + r.query;
    return s;
}

// Binds one declared parameter; failures answer 400.
void bind_param(const ParamDecl& p, const ActionDecl& action, TMVCController& controller, ActionArgs& args) {
    const TWebContext& ctx = controller.Context();
    std::string text;
    switch (p.source) {
        case ParamSource::path: {
            auto v = ctx.PathParam(p.name);
            // A declared name that matches no placeholder of the route, even if they differ in
            // letter case alone, ends up here.
            if (!v)
                throw EMVCException(fmt::format("Invalid parameter {} for action {} (Hint: Here parameters names are "
                                                "case-sensitive)",
                                                p.name, action.name),
                                    400);
            text.assign(*v);
            break;
        }
        case ParamSource::query: {
            // An absent query parameter leaves the text empty and is still bound as text, so
            // Text() finds it.
            if (auto v = ctx.QueryParam(p.query_name)) text.assign(*v);
            break;
        }
    }
    try {
        switch (p.type) {
            case ParamType::int32: args.Add(p.name, text::to_integer<std::int32_t>(text, text::decimal_or_hex)); return;
            case ParamType::text: args.Add(p.name, std::move(text)); return;
        }
    } catch (const EConvertError& e) {
        throw EMVCException(fmt::format("Invalid Integer value for param [{}] - [CLASS: {}][MSG: {}]", p.name,
                                        e.ClassName(), e.Message()),
                            400);
    }
}

}  // namespace

bool is_local_address(std::string_view address) noexcept {
    return address == "::1" || address == "127.0.0.1" || address == "0:0:0:0:0:0:0:1" ||
           text::iequals_ascii(address, "localhost");
}

std::string error_object_json(std::string_view class_name, std::string_view message, std::string_view detailed,
                              int app_error_code) {
    std::string out = "{\"classname\":";
    append_json_string(out, class_name);
    out += ",\"detailedmessage\":";
    append_json_string(out, detailed);
    out += ",\"apperrorcode\":" + std::to_string(app_error_code);
    out += ",\"items\":[],\"message\":";
    append_json_string(out, message);
    out += ",\"data\":null,\"objectdictionary\":null}";
    return out;
}

struct TMVCEngine::Impl {
    std::vector<std::shared_ptr<const ControllerDecl>> declarations;
    std::vector<std::shared_ptr<const CompiledController>> controllers;
    std::vector<std::shared_ptr<IMVCMiddleware>> middlewares;
    // Values read per request, cached once the configuration is frozen.
    std::uint64_t max_request_size = 0;
    std::string server_name, powered_by, content_type, path_prefix;
    bool server_signature = true, allow_unhandled_action = false;

    // Answers a failure that happened before a controller was chosen, by Accept.
    void send_raw_status(TWebContext& ctx, int status, const std::string& reason, std::string_view class_name) const {
        auto& response = ctx.Response();
        response.status = status;
        response.reason = reason;
        auto accept = ctx.Request().header("Accept");
        if (text::istarts_with_ascii(accept, "text/html")) {
            response.set_header("Content-Type", "text/html;charset=utf-8");
            std::string escaped;
            for (char c : reason) {
                if (c == '<') escaped += "&lt;";
                else if (c == '>') escaped += "&gt;";
                else if (c == '&') escaped += "&amp;";
                else escaped.push_back(c);
            }
            response.body = fmt::format(
                "<html><head><style>body {{font-family: Verdana, Geneva, sans-serif;}}</style></head>"
                "<body><h1>{}: Error Raised</h1><pre>HTTP {}: {}</pre></body></html>",
                server_name, status, escaped);
        } else if (text::istarts_with_ascii(accept, "application/json")) {
            response.set_header("Content-Type", content_type);
            response.body = error_object_json(class_name, reason);
        } else {
            response.set_header("Content-Type", "text/plain;charset=utf-8");
            response.body = fmt::format("{}\r\nHTTP {}: {}", server_name, status, reason);
        }
    }

    // Answers an error that left an action: its status and the error object.
    void render_error(TWebContext& ctx, const std::exception& e) const {
        auto& response = ctx.Response();
        response.status = http_status_of(e);
        // Drops a reason the action may have set for its own status, which would not fit this one.
        response.reason.clear();
        response.set_header("Content-Type", content_type);
        // Exceptions of other types answer with an empty detail and code 0.
        const auto* mvc = dynamic_cast<const EMVCException*>(&e);
        response.body = error_object_json(class_name_of(e), errors::message_of(e),
                                          mvc ? mvc->DetailedMessage() : std::string_view{},
                                          mvc ? mvc->ApplicationErrorCode() : 0);
    }

    static void log_error(const http::Request& r, const std::exception& e, std::string_view custom) {
        log::Error(fmt::format("[{}] {} [PathInfo \"{}\"] (Custom message: \"{}\")", class_name_of(e),
                               errors::message_of(e), path_info_of(r), custom));
    }

    // "<method> <path> [<client>] -> <target> - <status> <reason>", assembled in a buffer
    // the thread keeps.
    static void log_completed(TWebContext& ctx, std::string_view target) {
        const auto& r = ctx.Request();
        const auto& response = ctx.Response();
        std::string_view reason = response.reason.empty() ? http::reason_phrase(response.status) : response.reason;
        static thread_local std::string line;
        // 16 characters hold any 32-bit int with its sign, 11 at most. to_chars writes no
        // terminator, so the end pointer bounds the append.
        char status[16];
        const auto status_end = std::to_chars(status, status + sizeof status, response.status).ptr;
        line.assign(r.method).append(" ").append(r.path).append(" [").append(r.client_address).append("] -> ");
        line.append(target).append(" - ").append(status, status_end).append(" ").append(reason);
        log::Info(line);
    }

    void run_action(TWebContext& ctx, RouteMatch& route, bool& handled);
};

// Runs one matched action. On a normal return handled is true; an exception skips the remaining
// hooks and leaves the answer to Execute. The route's path parameters are moved out, but its names
// stay readable for the log line afterwards.
void TMVCEngine::Impl::run_action(TWebContext& ctx, RouteMatch& route, bool& handled) {
    const ControllerDecl& decl = *route.controller;
    const ActionDecl& action = *route.action;
    ctx.PathParams() = std::move(route.path_params);
    ctx.controller_qualified_class_name = route.qualified_class_name;
    ctx.action_name = action.name;

    // A plain controller, which nearly every route has, lives on the stack.
    TMVCController plain;
    const std::unique_ptr<TMVCController> custom = decl.create ? decl.create() : nullptr;
    TMVCController* controller = custom ? custom.get() : &plain;
    controller->Attach(ctx);
    ActionArgs args;
    // Needs the path parameters in ctx and the controller attached, since bind_param reads both.
    // It runs ahead of the middlewares, so a bad parameter answers 400 before their controller
    // hooks are called.
    for (const auto& p : action.params) bind_param(p, action, *controller, args);

    for (auto& m : middlewares) {
        m->OnBeforeControllerAction(ctx, ctx.controller_qualified_class_name, action.name, handled);
        // A middleware that sets handled has taken over: the remaining ones, the action,
        // OnAfterAction and the after hooks are all skipped.
        if (handled) break;
    }
    if (!handled) {
        bool skip = false;
        // skip is separate from handled: it leaves out the handler alone, and the after hooks
        // still run.
        controller->OnBeforeAction(action.name, skip);
        if (!skip) {
            action.handler(*controller, args);
            // Covers handlers that fill the response directly or not at all.
            if (!controller->Rendered() && !ctx.Response().has_header("Content-Type"))
                ctx.Response().set_header("Content-Type", content_type);
        }
        controller->OnAfterAction(action.name);
        for (auto& m : middlewares)
            m->OnAfterControllerAction(ctx, ctx.controller_qualified_class_name, action.name, handled);
    }
    handled = true;
}

TMVCEngine::TMVCEngine(const ConfigProc& configure) : impl_(std::make_unique<Impl>()) {
    log::Info("ENTER: Config default values");
    log::Info("EXIT: Config default values");
    if (configure) {
        log::Info("Custom configuration method called");
        configure(config_);
    }
    // Freezing comes before the copies below, so the cached values cannot drift from the table.
    config_.Freeze();
    auto& i = *impl_;
    const auto& max_size = config_[config_key::MaxRequestSize];
    // Text that is no number gives 0, and a negative such as "-5" is raised to 0. With 0, any
    // non-empty body is refused.
    i.max_request_size = static_cast<std::uint64_t>(
        std::max<std::int64_t>(0, text::parse_integer<std::int64_t>(max_size, text::decimal_or_hex).value_or(0)));
    i.server_name = config_[config_key::ServerName];
    i.powered_by = config_[config_key::ExposeXPoweredBy] == "true" ? "KMVCFramework " + std::string(framework_version) : "";
    i.server_signature = config_[config_key::ServerSignature] == "true";
    i.allow_unhandled_action = config_[config_key::AllowUnhandledAction] == "true";
    i.content_type = config_.ContentTypeHeader();
    i.path_prefix = config_[config_key::PathPrefix];
    if (config_[config_key::LoadSystemControllers] == "true") {
        log::Info("ENTER: LoadSystemControllers");
        AddController(system_controller());
        log::Info("EXIT: LoadSystemControllers");
    }
}

TMVCEngine::~TMVCEngine() = default;

TMVCEngine& TMVCEngine::AddController(std::shared_ptr<const ControllerDecl> controller) {
    // Compiling comes first: if it throws, both lists stay as they were. It also needs the pointer
    // before the next line moves it away.
    impl_->controllers.push_back(compile_controller(controller));
    impl_->declarations.push_back(std::move(controller));
    return *this;
}

TMVCEngine& TMVCEngine::AddMiddleware(std::shared_ptr<IMVCMiddleware> middleware) {
    // Hooks run in the order of adding, and the after hooks are not reversed.
    impl_->middlewares.push_back(std::move(middleware));
    return *this;
}

const std::string& TMVCEngine::DefaultContentType() const noexcept { return impl_->content_type; }

const std::vector<std::shared_ptr<const ControllerDecl>>& TMVCEngine::Controllers() const noexcept {
    return impl_->declarations;
}

namespace {
void answer_too_large(http::Response& response, std::uint64_t max_size, int form) {
    // The division rounds down: 5000000 bytes shows as 4882 KiB. form tells a refusal by declared
    // length (1) from one by the received body (2).
    EMVCException error(fmt::format("Request size exceeded the max allowed size [{} KiB] ({})", max_size / 1024, form),
                        413);
    log::Error(fmt::format("[{}] {}", error.ClassName(), error.what()));
    response.status = 413;
    response.reason.clear();
    response.headers.clear();
    response.set_header("Content-Type", "text/plain;charset=utf-8");
    response.body = error.what();
    response.close = true;
}
}  // namespace

// Judges the declared length alone, so it can run before the body is read. A length equal to the
// limit passes, and a request without one is left to Execute's own check.
bool TMVCEngine::CheckRequestSize(const http::Request& request, http::Response& response) const {
    if (request.content_length && *request.content_length > impl_->max_request_size) {
        answer_too_large(response, impl_->max_request_size, 1);
        return false;
    }
    return true;
}

void TMVCEngine::Execute(http::Request& request, http::Response& response) {
    auto& i = *impl_;
    // Checked before the context exists, so no middleware hook runs for an oversized request.
    if (request.body_too_large || request.body.size() > i.max_request_size) {
        answer_too_large(response, i.max_request_size, 2);
        return;
    }
    TWebContext ctx(request, response, config_);
    ctx.SetEngine(this);
    // Room for the engine's, the middlewares' and the action's headers at once.
    response.headers.reserve(response.headers.size() + 10);
    if (i.server_signature) response.set_header("Server", i.server_name);
    if (!i.powered_by.empty()) response.set_header("X-Powered-By", i.powered_by);
    response.set_header("Date", http_date());

    bool handled = false;
    bool routed = false;
    try {
        for (auto& m : i.middlewares) {
            m->OnBeforeRouting(ctx, handled);
            if (handled) break;
        }
        if (!handled) {
            // Routing takes the path as received, not the decoded PathInfo(), and without the
            // prefix: with prefix "/app", "/app/api/x" is matched as "/api/x". A path that lacks
            // the prefix is matched whole.
            std::string_view path = request.path;
            if (!i.path_prefix.empty() && text::istarts_with_ascii(path, i.path_prefix))
                path.remove_prefix(i.path_prefix.size());
            auto route = find_route(i.controllers, {path, ctx.HTTPMethod()});
            if (route) {
                // Set before the action runs, so that its exceptions answer with the JSON error
                // object.
                routed = true;
                i.run_action(ctx, *route, handled);
                // Logged ahead of the OnAfterRouting hooks, so it shows the status before they
                // run. When the action throws, the error line is logged instead.
                Impl::log_completed(ctx, route->qualified_action_name);
            } else if (!i.allow_unhandled_action) {
                // With allow_unhandled_action on, nothing is answered here and the after hooks see
                // handled as false.
                EMVCException not_found("Not Found", 404);
                i.send_raw_status(ctx, 404, fmt::format("[{}] {}", not_found.ClassName(), not_found.what()),
                                  not_found.ClassName());
                Impl::log_completed(ctx, "{NOT FOUND}");
            }
        }
    } catch (const std::exception& e) {
        Impl::log_error(request, e, "");
        // Clears what a half-finished action left behind: the error body is not encoded and
        // belongs to no new location.
        response.body.clear();
        response.remove_header("Content-Encoding");
        response.remove_header("location");
        if (routed) i.render_error(ctx, e);
        else
            i.send_raw_status(ctx, http_status_of(e), fmt::format("[{}] {}", class_name_of(e), errors::message_of(e)),
                              class_name_of(e));
    }

    try {
        // Runs after failures and handled requests alike. The first hook to throw ends the loop.
        for (auto& m : i.middlewares) m->OnAfterRouting(ctx, handled);
    } catch (const std::exception& e) {
        Impl::log_error(request, e, "After Routing Exception Handler");
        response.remove_header("Content-Encoding");
        i.render_error(ctx, e);
        // Overrides the status render_error took from the exception: a hook that throws an
        // EMVCException with 404 still answers 500.
        response.status = 500;
    }
}

}  // namespace tovrel::web
