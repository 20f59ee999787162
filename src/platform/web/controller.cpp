/*
 * Keeps route declarations in an order that can be tried front to back, gives handlers typed
 * access to their bound parameters, and writes their answers into the response. ControllerDecl's
 * functions work on declarations, while ActionArgs and TMVCController serve a single request.
 * Attach must come before any response method, because Context() dereferences the pointer it sets.
 * The render methods also set rendered_, which the engine reads after the handler to decide on a
 * default content type.
 */
#include "platform/web/controller.hpp"

#include <algorithm>
#include <stdexcept>

#include "platform/web/config.hpp"
#include "platform/web/engine.hpp"
#include "platform/web/exceptions.hpp"

namespace tovrel::web {

namespace param {
ParamDecl path_int(std::string name) { return {ParamSource::path, std::move(name), ParamType::int32}; }
ParamDecl query(std::string name, std::string query_name) {
    return {ParamSource::query, std::move(name), ParamType::text, std::move(query_name)};
}
}  // namespace param

// Names match with letter case. A missing one means that the handler asks for a parameter its
// action did not declare, a programming mistake, hence logic_error.
const ActionArgs::Value& ActionArgs::find(std::string_view name) const {
    for (const auto& [n, v] : values_)
        if (n == name) return v;
    throw std::logic_error("no action parameter named " + std::string(name));
}
bool ActionArgs::Has(std::string_view name) const noexcept {
    for (const auto& [n, v] : values_)
        if (n == name) return true;
    return false;
}
// std::get throws std::bad_variant_access when the parameter was bound as text; nothing is
// converted here.
std::int32_t ActionArgs::Int(std::string_view name) const { return std::get<std::int32_t>(find(name)); }
const std::string& ActionArgs::Text(std::string_view name) const { return std::get<std::string>(find(name)); }

namespace {
bool has_placeholder(const ActionDecl& action) { return action.path.find("($") != std::string::npos; }
bool is_fixed_get(const ActionDecl& action) { return action.method == httpGET && !has_placeholder(action); }
}  // namespace

ControllerDecl& ControllerDecl::add(ActionDecl action) {
    if (is_fixed_get(action)) {
        // Without a placeholder GET, find_if gives end() and the insert is an append. Adding GET
        // "/all" to [GET "/($ID)", POST ""] gives [GET "/all", GET "/($ID)", POST ""]. Fixed GETs
        // keep their own order.
        const auto placeholder_get = std::find_if(actions.begin(), actions.end(), [](const ActionDecl& a) {
            return a.method == httpGET && has_placeholder(a);
        });
        actions.insert(placeholder_get, std::move(action));
    } else {
        actions.push_back(std::move(action));
    }
    return *this;
}

ControllerDecl& ControllerDecl::arrange(const std::vector<std::string_view>& names) {
    // Positions first, so that a declaration mistake leaves the actions as they were.
    std::vector<std::size_t> order;
    order.reserve(actions.size());
    for (const auto name : names) {
        const auto it = std::find_if(actions.begin(), actions.end(), [&](const ActionDecl& a) { return a.name == name; });
        const auto position = static_cast<std::size_t>(it - actions.begin());
        if (it == actions.end() || std::find(order.begin(), order.end(), position) != order.end())
            throw std::logic_error(class_name + " declares no action " + std::string(name) + ", or names it twice");
        order.push_back(position);
    }
    // The positions are distinct and valid, so equal sizes prove a full permutation and the moves
    // below lose no action. For actions A, B, C and names C, A, B, order is 2, 0, 1.
    if (order.size() != actions.size())
        throw std::logic_error(class_name + ": arrange must name each of its actions once");
    std::vector<ActionDecl> arranged;
    arranged.reserve(actions.size());
    for (const auto i : order) arranged.push_back(std::move(actions[i]));
    actions = std::move(arranged);
    return *this;
}

bool fixed_get_paths_come_first(const ControllerDecl& controller) {
    bool placeholder_seen = false;
    for (const auto& a : controller.actions) {
        if (a.method != httpGET) continue;
        if (has_placeholder(a)) placeholder_seen = true;
        else if (placeholder_seen) return false;
    }
    return true;
}

const std::string& TMVCController::Body() const { return Context().Body(); }

void TMVCController::SetContentType(std::string_view content_type) {
    Context().Response().set_header("Content-Type", content_type);
}

void TMVCController::set_default_content_type() {
    // A type set earlier wins, so a handler may call SetContentType before Render.
    if (Context().Response().has_header("Content-Type")) return;
    // The engine keeps it worked out; a context without one (tests) works it out.
    if (const TMVCEngine* engine = Context().Engine()) return SetContentType(engine->DefaultContentType());
    SetContentType(Context().Config().ContentTypeHeader());
}

void TMVCController::Render(std::string_view text) {
    set_default_content_type();
    Context().Response().body.assign(text);
    rendered_ = true;
}

void TMVCController::Render(std::string&& text) {
    set_default_content_type();
    Context().Response().body = std::move(text);
    rendered_ = true;
}

void TMVCController::Render(int status, std::string_view text) {
    // The status goes first, so a bad one throws before the body changes.
    ResponseStatus(status);
    Render(text);
}

void TMVCController::RenderData(std::string_view json) {
    std::string envelope;
    // 9 is the 8 characters of the opening text plus the closing brace. The json goes in as is, so
    // it must be one complete value.
    envelope.reserve(json.size() + 9);
    envelope.append("{\"data\":").append(json).push_back('}');
    Render(std::move(envelope));
}

void TMVCController::Render201Created(std::string_view location, std::string_view reason) {
    if (!location.empty()) SetResponseHeader("location", location);
    ResponseStatus(201, reason);
    Context().Response().body.clear();
    // Counts as rendered although the body is empty, so the engine adds no default content type.
    rendered_ = true;
}

void TMVCController::Render204NoContent(std::string_view location, std::string_view reason) {
    if (!location.empty()) SetResponseHeader("location", location);
    ResponseStatus(204, reason);
    Context().Response().body.clear();
    rendered_ = true;
}

void TMVCController::ResponseStatus(int status, std::string_view reason) {
    check_http_status(status);
    auto& response = Context().Response();
    response.status = status;
    // An empty reason replaces an earlier one; the log line of the completed request then uses the
    // standard phrase.
    response.reason.assign(reason);
}

void TMVCController::SetResponseHeader(std::string_view name, std::string_view value) {
    Context().Response().set_header(name, value);
}

}  // namespace tovrel::web
