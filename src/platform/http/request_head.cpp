#include "platform/http/request_head.hpp"

#include <algorithm>

#include "platform/http/auth.hpp"
#include "platform/text/ascii.hpp"

namespace tovrel::http {

namespace {

// The headers that name a POST's method, in the order they are looked for (the first
// present wins), and what a refusal of each says.
struct OverrideHeader {
    std::string_view name, refusal;
};
constexpr OverrideHeader override_headers[] = {
    {"X-HTTP-Method-Override", "the X-HTTP-Method-Override header names no HTTP method"},
    {"X-HTTP-Method", "the X-HTTP-Method header names no HTTP method"},
    {"X-METHOD-OVERRIDE", "the X-METHOD-OVERRIDE header names no HTTP method"},
};

// A method is a token (RFC 9110): letters, digits and !#$%&'*+-.^_`|~.
constexpr bool is_token_char(char c) noexcept {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

std::string_view trim_blanks(std::string_view s) noexcept { return text::trim(s, " \t"); }

// The body's length must be certain, or the bytes after it would be read as the next
// request. The one transfer coding the server decodes is a lone "chunked" on HTTP/1.1,
// and never beside a Content-Length (the parser itself refuses a Content-Length after
// it, conflicting lengths and malformed ones).
bool framing_is_certain(const RequestParser& parser) {
    const auto& h = parser.get();
    auto codings = h.equal_range(boost::beast::http::field::transfer_encoding);
    if (codings.first == codings.second) return true;
    if (std::next(codings.first) != codings.second) return false;
    return text::iequals_ascii(trim_blanks(codings.first->value()), "chunked") && h.version() == 11 &&
           h.find(boost::beast::http::field::content_length) == h.end();
}

}  // namespace

HeadRefusal read_request_head(const RequestParser& parser, Request& request) {
    const auto& h = parser.get();
    if (!framing_is_certain(parser)) return {400};
    // A proxy in front and this server must agree on the target's host (RFC 9112 3.2):
    // HTTP/1.1 names it in one Host field; no request may name it twice.
    const std::size_t hosts = h.count(boost::beast::http::field::host);
    if (hosts > 1) return {400, "a request names its host in one Host header"};
    if (hosts == 0 && h.version() >= 11) return {400, "an HTTP/1.1 request names its host in a Host header"};
    // Every field of the head is assigned: a server reuses one Request per connection,
    // and its strings keep their room from one request to the next.
    request.original_method.assign(h.method_string());
    request.method = request.original_method;
    request.target.assign(h.target());
    const auto q = request.target.find('?');
    request.path.assign(request.target, 0, q);
    if (q != std::string::npos) request.query.assign(request.target, q + 1);
    else request.query.clear();
    std::size_t count = 0;
    for (const auto& field : h) {
        if (count == request.headers.size()) request.headers.emplace_back();
        request.headers[count].first.assign(field.name_string());
        request.headers[count].second.assign(field.value());
        ++count;
    }
    request.headers.resize(count);
    request.content_length.reset();
    request.body.clear();
    request.body_too_large = false;
    if (auto len = parser.content_length()) request.content_length = *len;
    request.version = h.version();
    request.keep_alive = h.keep_alive();

    if (request.method == "POST") {
        for (const auto& header : override_headers) {
            if (!request.has_header(header.name)) continue;
            // The verb starts the log line and picks the route: anything but one token
            // (a blank, a comma, a control character, text past ASCII) is refused whole.
            const std::string_view verb = request.header(header.name);
            if (!std::all_of(verb.begin(), verb.end(), is_token_char)) return {400, header.refusal};
            if (!verb.empty()) request.method = text::to_upper_ascii(verb);
            break;
        }
    }
    auto auth = parse_authorization(request.header("Authorization"));
    if (!auth) return {401};
    request.auth_scheme = auth->scheme;
    request.auth_user = auth->user;
    request.auth_password = auth->password;
    return {};
}

}  // namespace tovrel::http
