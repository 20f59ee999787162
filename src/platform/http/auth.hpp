#pragma once
// The Authorization header as the server treats it: "Basic" is decoded into user
// and password, "bearer" (any letter case) passes undecoded with no user, and any
// other scheme is refused with 401.
#include <optional>
#include <string>
#include <string_view>

namespace tovrel::http {

struct Authorization {
    std::string scheme;    // as sent
    std::string user;      // Basic only
    std::string password;  // Basic only
};

// nullopt: refuse with 401. An absent or empty header is accepted with an empty scheme.
std::optional<Authorization> parse_authorization(std::string_view header_value);

std::optional<std::string> base64_decode(std::string_view text);

}  // namespace tovrel::http
