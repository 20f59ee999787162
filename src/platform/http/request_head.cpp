#include "platform/http/request_head.hpp"

#include <cctype>

#include "platform/http/auth.hpp"

namespace tovrel::http {

namespace {

constexpr std::string_view override_headers[] = {"X-HTTP-Method-Override", "X-HTTP-Method", "X-METHOD-OVERRIDE"};

}  // namespace

int read_request_head(const RequestParser& parser, Request& request) {
    const auto& h = parser.get();
    request.original_method = std::string(h.method_string());
    request.method = request.original_method;
    request.target = std::string(h.target());
    auto q = request.target.find('?');
    request.path = request.target.substr(0, q);
    if (q != std::string::npos) request.query = request.target.substr(q + 1);
    for (const auto& field : h) request.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
    if (auto len = parser.content_length()) request.content_length = *len;
    request.version = h.version();
    request.keep_alive = h.keep_alive();

    if (request.method == "POST") {
        for (auto name : override_headers) {
            if (request.has_header(name)) {
                std::string verb(request.header(name));
                for (auto& c : verb) {
                    if (c == '\r' || c == '\n' || c == '\0') c = ' ';
                    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
                }
                if (!verb.empty()) request.method = verb;
                break;
            }
        }
    }
    auto auth = parse_authorization(request.header("Authorization"));
    if (!auth) return 401;
    request.auth_scheme = auth->scheme;
    request.auth_user = auth->user;
    request.auth_password = auth->password;
    return 0;
}

}  // namespace tovrel::http
