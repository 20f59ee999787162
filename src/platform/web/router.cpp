/*
 * Turns declared route paths into compiled patterns and finds the first action that fits a
 * request. compile_controller joins each action's path to its controller's mount, has
 * route_pattern translate the result, and keeps the compiled form in a cache shared across
 * threads. find_route then walks the controllers and their actions in the order given, so where
 * two routes overlap the earlier one wins. The names gathered by route_pattern line up with the
 * pattern's capture groups, which is how matched values get their names.
 */
#include "platform/web/router.hpp"

// Must come before pcre2.h: it selects the 8-bit functions, which take the bytes of a std::string
// as they are.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <map>
#include <mutex>

#include "platform/text/ascii.hpp"
#include "platform/web/exceptions.hpp"

namespace tovrel::web {
namespace {

// One path segment: blanks, letters, digits and the punctuation a key may carry.
constexpr std::string_view segment_class = R"(([ @\._,%\w\d\-:]*))";

struct CodeDeleter {
    void operator()(pcre2_code* c) const noexcept { pcre2_code_free(c); }
};
using Code = std::unique_ptr<pcre2_code, CodeDeleter>;

Code compile(const std::string& pattern) {
    std::unique_ptr<pcre2_compile_context, decltype(&pcre2_compile_context_free)> ctx(
        pcre2_compile_context_create(nullptr), &pcre2_compile_context_free);
    pcre2_set_newline(ctx.get(), PCRE2_NEWLINE_ANY);
    int error = 0;
    PCRE2_SIZE offset = 0;
    // PCRE2_MATCH_INVALID_UTF lets a path with broken UTF-8 simply fail to match at the bad bytes
    // instead of making pcre2_match report an error.
    pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(),
                                     PCRE2_CASELESS | PCRE2_DOTALL | PCRE2_UTF | PCRE2_MATCH_INVALID_UTF, &error,
                                     &offset, ctx.get());
    if (!code) {
        PCRE2_UCHAR text[256];
        pcre2_get_error_message(error, text, sizeof text);
        throw EMVCException("Error in regular expression at offset " + std::to_string(offset) + ": " +
                            reinterpret_cast<const char*>(text));
    }
    pcre2_jit_compile(code, PCRE2_JIT_COMPLETE);  // best effort; the interpreter is the fallback
    return Code(code);
}

bool is_regex_special(char c) noexcept {
    return std::string_view(R"(\^$.|?*+()[]{})").find(c) != std::string_view::npos;
}

}  // namespace

class CompiledController {
public:
    struct Action {
        // Points into the actions of the controller's decl, which the shared_ptr below keeps
        // alive.
        const ActionDecl* decl;
        Code code;
        std::vector<std::string> names;
        std::string qualified_name;  // the controller's, "." and the action's
    };
    std::shared_ptr<const ControllerDecl> decl;
    std::string mount;  // in lower case, beside the rest: routing compares it first
    std::string qualified_name;
    std::vector<Action> actions;
};

// Copies literal text with its special characters escaped and puts one capture group in place of
// each placeholder: "/a.b/($ID)" becomes "^/a\.b/", the group and "$", with "ID" added to names. A
// "($" without a closing ")" is taken as literal text. The group may match nothing, so
// "/api/bancos/" fits "/api/bancos/($ID)" with an empty ID.
std::string route_pattern(std::string_view path, std::vector<std::string>* names) {
    std::string out = "^";
    for (std::size_t i = 0; i < path.size();) {
        if (path.compare(i, 2, "($") == 0) {
            auto close = path.find(')', i);
            if (close != std::string_view::npos) {
                if (names) names->emplace_back(path.substr(i + 2, close - i - 2));
                out += segment_class;
                i = close + 1;
                continue;
            }
        }
        if (is_regex_special(path[i])) out.push_back('\\');
        out.push_back(path[i++]);
    }
    out += "$";
    return out;
}

std::shared_ptr<const CompiledController> compile_controller(const std::shared_ptr<const ControllerDecl>& decl) {
    static std::mutex cache_lock;
    static std::map<const ControllerDecl*, std::weak_ptr<const CompiledController>> cache;
    std::lock_guard guard(cache_lock);
    // Keyed by address, which is sound because a live entry holds its declaration and so the
    // address cannot be reused meanwhile. Once the last engine lets go, the weak pointer expires
    // and the next call compiles afresh. The lock is held throughout, so two engines starting
    // together do not compile the same controller twice.
    auto& slot = cache[decl.get()];
    if (auto existing = slot.lock()) return existing;
    auto compiled = std::make_shared<CompiledController>();
    compiled->decl = decl;
    compiled->mount = text::to_lower_ascii(decl->mount);
    compiled->qualified_name = decl->qualified_name();
    for (const auto& action : decl->actions) {
        CompiledController::Action a{&action, nullptr, {}, compiled->qualified_name + "." + action.name};
        // The mount is part of the pattern too, so the prefix test in find_route merely saves work
        // and the pattern decides.
        a.code = compile(route_pattern(decl->mount + action.path, &a.names));
        compiled->actions.push_back(std::move(a));
    }
    slot = compiled;
    return compiled;
}

std::optional<RouteMatch> find_route(const std::vector<std::shared_ptr<const CompiledController>>& controllers,
                                     const RouteRequest& request) {
    if (!request.method) return std::nullopt;
    // Match data is scratch space: one per thread serves every match it makes.
    static thread_local const std::unique_ptr<pcre2_match_data, decltype(&pcre2_match_data_free)> match(
        pcre2_match_data_create(16, nullptr), &pcre2_match_data_free);
    for (const auto& controller : controllers) {
        // Mount points share their beginning ("/api/"): their last character tells most apart.
        const std::string& mount = controller->mount;
        // This length check must come first, since the next test reads the path at the mount's
        // last position: index 6 for "/system".
        if (mount.size() > request.path.size()) continue;
        if (!mount.empty() && (mount.back() != text::lower_ascii(request.path[mount.size() - 1]) ||
                               !text::istarts_with_ascii(request.path, mount)))
            continue;
        const auto& decl = *controller->decl;
        for (const auto& action : controller->actions) {
            const ActionDecl& a = *action.decl;
            if (a.method != *request.method) continue;
            int rc = pcre2_match(action.code.get(), reinterpret_cast<PCRE2_SPTR>(request.path.data()),
                                 request.path.size(), 0, 0, match.get(), nullptr);
            if (rc < 0) continue;
            RouteMatch result{&decl, &a, {}, controller->qualified_name, action.qualified_name};
            const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(match.get());
            for (std::size_t i = 0; i < action.names.size(); ++i) {
                // Pair 0 is the whole match, so placeholder i is group i + 1: the second name
                // takes its bounds from ovector[4] and ovector[5].
                auto begin = ovector[2 * (i + 1)], end = ovector[2 * (i + 1) + 1];
                std::string_view raw = begin == PCRE2_UNSET ? std::string_view{} : request.path.substr(begin, end - begin);
                // Decoding waits until after the match, so an encoded slash (%2F) stays inside its
                // segment instead of splitting the path.
                result.path_params.emplace_back(action.names[i], url_decode(raw, false));
            }
            return result;
        }
    }
    return std::nullopt;
}

}  // namespace tovrel::web
