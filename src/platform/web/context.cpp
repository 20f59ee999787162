/*
 * Turns raw request text into the decoded names and values that actions look up. The splitting
 * functions cut a query string or Cookie header into pairs, and TWebContext calls them the first
 * time a lookup needs them, keeping the result in mutable optionals for the rest of the request.
 * No lock guards those caches, so a context must stay on one thread. A filled cache is not
 * rebuilt, so later changes to the request's path or query go unseen by the lookups that use it.
 */
#include "platform/web/context.hpp"

#include <array>

#include <fmt/format.h>

#include "platform/text/ascii.hpp"
#include "platform/text/charsets.hpp"
#include "platform/text/utf8.hpp"
#include "platform/web/config.hpp"
#include "platform/web/exceptions.hpp"

namespace tovrel::web {
namespace {
// Indexed by the enum's numeric value, so the order must match TMVCHTTPMethodType: PATCH is 6 in
// both.
constexpr std::array<std::string_view, 8> method_names = {"GET",  "POST",    "PUT",   "DELETE",
                                                          "HEAD", "OPTIONS", "PATCH", "TRACE"};

std::string_view trim(std::string_view s) noexcept { return text::trim(s, " \t"); }

NameValueList parse_cookies(std::string_view header) {
    NameValueList out;
    while (!header.empty()) {
        auto semi = header.find(';');
        auto item = trim(header.substr(0, semi));
        header = semi == std::string_view::npos ? std::string_view{} : header.substr(semi + 1);
        if (item.empty()) continue;
        // Splits at the first "=", so a value may contain more of them: "t=x=y" gives {t, "x=y"}.
        auto eq = item.find('=');
        // Cookies are not percent-decoded, but are request text all the same.
        if (eq == std::string_view::npos) out.emplace_back(text::make_valid_utf8(item), std::string());
        else
            out.emplace_back(text::make_valid_utf8(trim(item.substr(0, eq))),
                             text::make_valid_utf8(trim(item.substr(eq + 1))));
    }
    return out;
}

// Returns a pointer into the list, good until the list changes. An empty value counts as a miss,
// and the scan goes on to a later entry of the same name.
const std::string* first_non_empty(const NameValueList& list, std::string_view name, bool ignore_case) {
    for (const auto& [n, v] : list)
        if ((ignore_case ? text::iequals_ascii(n, name) : n == name) && !v.empty()) return &v;
    return nullptr;
}
}  // namespace

// Compares with letter case, so "get" gives nullopt.
std::optional<TMVCHTTPMethodType> parse_http_method(std::string_view verb) noexcept {
    for (std::size_t i = 0; i < method_names.size(); ++i)
        if (method_names[i] == verb) return static_cast<TMVCHTTPMethodType>(i);
    return std::nullopt;
}

std::string_view http_method_name(TMVCHTTPMethodType m) noexcept { return method_names[static_cast<std::size_t>(m)]; }

// Request text is made valid UTF-8 here, where it enters: whatever reads it later (RQL,
// statements, answers, the log) sees each invalid byte as U+FFFD, never as a character
// a lax decoder could make of it.
std::string url_decode(std::string_view text, bool plus_is_blank) {
    // Nearly every path and value has nothing to decode.
    if (text.find('%') == std::string_view::npos && (!plus_is_blank || text.find('+') == std::string_view::npos)) {
        std::string out(text);
        text::repair_utf8(out);
        return out;
    }
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        // A "%" without two hex digits after it is kept as text: "%4" and "%zz" come out
        // unchanged, while "%41" becomes 4 * 16 + 1 = 65, "A".
        if (c == '%' && i + 2 < text.size()) {
            int hi = text::hex_digit(text[i + 1]), lo = text::hex_digit(text[i + 2]);
            if (hi >= 0 && lo >= 0) {
                out.push_back(static_cast<char>(hi * 16 + lo));
                i += 2;
                continue;
            }
        }
        out.push_back(plus_is_blank && c == '+' ? ' ' : c);
    }
    // Repair has to follow decoding, since one character may arrive as several escapes: "%C3%A9"
    // is valid only once both bytes stand together.
    text::repair_utf8(out);
    return out;
}

NameValueList parse_query_string(std::string_view query) {
    NameValueList out;
    while (!query.empty()) {
        // Items are cut before decoding, so an escaped "%26" or "%3D" stays inside its name or
        // value.
        auto amp = query.find('&');
        auto item = query.substr(0, amp);
        query = amp == std::string_view::npos ? std::string_view{} : query.substr(amp + 1);
        if (item.empty()) continue;
        auto eq = item.find('=');
        if (eq == std::string_view::npos) out.emplace_back(url_decode(item, true), std::string());
        else out.emplace_back(url_decode(item.substr(0, eq), true), url_decode(item.substr(eq + 1), true));
    }
    return out;
}

TWebContext::TWebContext(http::Request& request, http::Response& response, const TMVCConfig& config)
    : request_(request), response_(response), config_(config), method_(parse_http_method(request.method)) {}

const std::string& TWebContext::PathInfo() const {
    if (!path_info_) path_info_ = url_decode(request_.path, false);
    return *path_info_;
}

std::string TWebContext::RequestContentType() const {
    auto ct = request_.header("Content-Type");
    return text::to_lower_ascii(trim(ct.substr(0, ct.find(';'))));
}

std::string_view TWebContext::RequestCharset() const {
    std::string_view parameters = request_.header("Content-Type");
    // Walks the parameters after the media type until one is named charset; the first wins. The
    // result is a view into the header, without surrounding quotes.
    for (auto semi = parameters.find(';'); semi != std::string_view::npos; semi = parameters.find(';')) {
        parameters.remove_prefix(semi + 1);
        const auto parameter = trim(parameters.substr(0, parameters.find(';')));
        const auto eq = parameter.find('=');
        if (eq == std::string_view::npos || !text::iequals_ascii(trim(parameter.substr(0, eq)), "charset")) continue;
        auto value = trim(parameter.substr(eq + 1));
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
        return value;
    }
    return {};
}

const std::string& TWebContext::Body() const {
    if (decoded_body_) return *decoded_body_;
    const std::string_view name = RequestCharset();
    // These cases, and UTF-8 below, return the request's own string without a copy. A failed
    // decode stores nothing, so the next call fails again.
    if (name.empty() || request_.body.empty()) return request_.body;
    const auto charset = charsets::find_charset(name);
    if (!charset)
        throw EMVCDeserializationException(fmt::format("Unsupported charset [{}] in the request's Content-Type", name));
    if (*charset == charsets::Charset::utf8) return request_.body;
    std::string text;
    std::size_t bad_byte = 0;
    if (!charsets::decode_to_utf8(*charset, request_.body, text, bad_byte))
        throw EMVCDeserializationException(fmt::format("The request body is not valid {} text (byte {})", name, bad_byte));
    return decoded_body_.emplace(std::move(text));
}

const NameValueList& TWebContext::QueryParams() const {
    if (!query_params_) query_params_ = parse_query_string(request_.query);
    return *query_params_;
}

// The view points into the cached list, so it stays good as long as the context lives.
std::optional<std::string_view> TWebContext::QueryParam(std::string_view name) const {
    for (const auto& [n, v] : QueryParams())
        if (text::iequals_ascii(n, name)) return std::string_view(v);
    return std::nullopt;
}

bool TWebContext::QueryStringParamExists(std::string_view name) const {
    auto v = QueryParam(name);
    return v && !v->empty();
}

std::optional<std::string_view> TWebContext::PathParam(std::string_view name) const {
    for (const auto& [n, v] : path_params_)
        if (n == name) return std::string_view(v);
    return std::nullopt;
}

// Path, form and query names match without letter case, cookie names exactly. An empty value falls
// through to the next source: an empty path id with "?id=9" and no form field gives "9". Cookies
// are parsed only when the other three sources have nothing.
std::string TWebContext::Params(std::string_view name) const {
    if (auto* v = first_non_empty(path_params_, name, true)) return *v;
    if (!form_fields_) {
        // Another content type stores an empty list, so this check is made once.
        form_fields_ = RequestContentType() == "application/x-www-form-urlencoded" ? parse_query_string(request_.body)
                                                                                   : NameValueList{};
    }
    if (auto* v = first_non_empty(*form_fields_, name, true)) return *v;
    if (auto* v = first_non_empty(QueryParams(), name, true)) return *v;
    if (!cookies_) cookies_ = parse_cookies(request_.header("Cookie"));
    if (auto* v = first_non_empty(*cookies_, name, false)) return *v;
    return {};
}

}  // namespace tovrel::web
