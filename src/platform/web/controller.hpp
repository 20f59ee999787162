#pragma once
// Controllers and how they declare their routes as data.
//
// A controller is a mount point and a list of actions; an action is a verb, a path
// relative to the mount point ("/($ID)" binds one path segment to the parameter ID),
// its parameters and a handler. Actions are tried in declaration order.
//
//   auto bancos = std::make_shared<ControllerDecl>(ControllerDecl{
//       .unit = "Controller.Bancos", .class_name = "TBancosController", .mount = "/api/bancos",
//       .actions = {
//           {.name = "GetBancos", .method = httpGET, .path = "",
//            .params = {param::query("RQLFilter", "rql")},
//            .handler = [](TMVCController& c, ActionArgs& a) { c.RenderData(list_json(a.Text("RQLFilter"))); }},
//           {.name = "GetBancosByID", .method = httpGET, .path = "/($ID)",
//            .params = {param::path_int("ID")},
//            .handler = [](TMVCController& c, ActionArgs& a) { ... a.Int("ID") ... }},
//       }});
//   engine.AddController(bancos);
//
// A new controller instance (ControllerDecl::create, a plain TMVCController when
// empty) serves each routed request and is freed after it.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <typeinfo>
#include <variant>
#include <vector>

#include <boost/container/small_vector.hpp>

#include "platform/web/context.hpp"

namespace tovrel::web {

class TMVCController;
class ActionArgs;

using enum TMVCHTTPMethodType;

// The two kinds of parameter the routes bind: an integer path segment and a query text.
// Actions read anything else (the body, other headers) from the controller themselves.
enum class ParamSource : unsigned char { path, query };
enum class ParamType : unsigned char { text, int32 };

struct ParamDecl {
    ParamSource source = ParamSource::path;
    std::string name;  // the action's parameter name ("ID", "RQLFilter")
    ParamType type = ParamType::text;
    std::string query_name;  // query parameter read ("rql"); absent: empty text
};

namespace param {
// A path parameter read as an integer; the name is compared with letter case against
// the route's placeholders.
ParamDecl path_int(std::string name);
// A query parameter read as text (names compared without letter case).
ParamDecl query(std::string name, std::string query_name);
}  // namespace param

// The bound values of an action's parameters, by parameter name.
class ActionArgs {
public:
    using Value = std::variant<std::string, std::int32_t>;

    std::int32_t Int(std::string_view name) const;
    const std::string& Text(std::string_view name) const;
    bool Has(std::string_view name) const noexcept;
    std::size_t size() const noexcept { return values_.size(); }

    void Add(std::string name, Value value) { values_.emplace_back(std::move(name), std::move(value)); }

private:
    const Value& find(std::string_view name) const;
    // Routes bind two parameters at most: those stay in place, with no allocation.
    boost::container::small_vector<std::pair<std::string, Value>, 2> values_;
};

using ActionHandler = std::function<void(TMVCController&, ActionArgs&)>;

// A handler that calls a member function of a controller class derived from TMVCController.
template <class C>
ActionHandler member(void (C::*method)(ActionArgs&)) {
    return [method](TMVCController& c, ActionArgs& a) { (static_cast<C&>(c).*method)(a); };
}

struct ActionDecl {
    std::string name;  // "GetBancosByID"
    TMVCHTTPMethodType method = httpGET;
    std::string path;  // relative to the mount point: "", "/($ID)", "/deletar/($ID)", "/_bulk"
    std::vector<ParamDecl> params;
    ActionHandler handler;
};

struct ControllerDecl {
    std::string unit;        // "Controller.Bancos"
    std::string class_name;  // "TBancosController"
    std::string mount;       // "/api/bancos"
    std::vector<ActionDecl> actions;
    std::function<std::unique_ptr<TMVCController>()> create;  // empty: a plain TMVCController

    std::string qualified_name() const { return unit + "." + class_name; }

    // Adds an action. A GET on a fixed path goes ahead of the first GET with a
    // placeholder, which would match that path too and, tried first, win.
    ControllerDecl& add(ActionDecl action);
    // Puts the actions in the order of `names`, which names every action once: for
    // controllers whose declaration interleaves actions built in different places. A
    // list that names an unknown action or misses one is a declaration error
    // (std::logic_error) and leaves the actions as they were.
    ControllerDecl& arrange(const std::vector<std::string_view>& names);
};

// True when every fixed GET path of the controller stands before its first GET with a
// placeholder.
bool fixed_get_paths_come_first(const ControllerDecl& controller);

class TMVCController {
public:
    TMVCController() = default;
    virtual ~TMVCController() = default;
    TMVCController(const TMVCController&) = delete;
    TMVCController& operator=(const TMVCController&) = delete;

    // Called by the engine before and after the action; setting `handled` in
    // OnBeforeAction skips the action.
    virtual void OnBeforeAction(std::string_view action_name, bool& handled) {}
    virtual void OnAfterAction(std::string_view action_name) {}

    // --- request -------------------------------------------------------------
    TWebContext& Context() const { return *context_; }
    // The body as UTF-8 text (TWebContext::Body).
    const std::string& Body() const;
    std::string RequestContentType() const { return Context().RequestContentType(); }
    std::string_view PathInfo() const { return Context().PathInfo(); }
    std::string_view ClientIp() const { return Context().ClientIp(); }
    std::optional<std::string_view> QueryParam(std::string_view name) const { return Context().QueryParam(name); }
    bool QueryStringParamExists(std::string_view name) const { return Context().QueryStringParamExists(name); }
    std::string Params(std::string_view name) const { return Context().Params(name); }
    std::optional<std::string_view> PathParam(std::string_view name) const { return Context().PathParam(name); }

    // --- response ------------------------------------------------------------
    // Writes a body (JSON or plain text) under the content type set, by default
    // "application/json;charset=utf-8"; the status stays as set (200 unless changed).
    void Render(std::string_view text);
    void Render(std::string&& text);  // takes the text over instead of copying it
    void Render(const char* text) { Render(std::string_view(text)); }
    void Render(int status, std::string_view text);
    // {"data":<json>}: the envelope of reads.
    void RenderData(std::string_view json);
    // 201 / 204 without a body; "location" only when given.
    void Render201Created(std::string_view location = {}, std::string_view reason = {});
    void Render204NoContent(std::string_view location = {}, std::string_view reason = {});
    // A status outside 100..599 fails with "Invalid HTTP_STATUS [%d]".
    void ResponseStatus(int status, std::string_view reason = {});
    void SetResponseHeader(std::string_view name, std::string_view value);
    void SetContentType(std::string_view content_type);
    bool Rendered() const noexcept { return rendered_; }

    // Engine use: binds the controller to the request before the action runs.
    void Attach(TWebContext& context) noexcept { context_ = &context; }

private:
    void set_default_content_type();

    TWebContext* context_ = nullptr;
    bool rendered_ = false;
};

}  // namespace tovrel::web
