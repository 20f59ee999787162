#pragma once
// One HTTP request and its answer as the server hands them to the web layer.
// Plain data: no network types leak out of the server.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tovrel::http {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

struct Request {
    std::string method;           // as handled: the override header's verb on a POST, upper case
    std::string original_method;  // as it came on the request line
    std::string target;           // raw request target: path and query, percent-encoded
    std::string path;             // raw path part of the target
    std::string query;            // raw query part, without "?"
    HeaderList headers;
    std::string body;
    std::optional<std::uint64_t> content_length;
    bool body_too_large = false;  // the body exceeded the server's limit while being read
    std::string client_address;   // remote address of the socket: "127.0.0.1", "::1", ...
    std::uint16_t client_port = 0;
    std::string server_address;  // local address the request came in on
    std::uint16_t server_port = 0;
    unsigned version = 11;  // 10 or 11
    bool keep_alive = true;
    // Authorization as the server parsed it: "Basic" decoded, "bearer" passed on undecoded.
    std::string auth_scheme;
    std::string auth_user;
    std::string auth_password;

    // First header of that name (case-insensitive), empty when absent.
    std::string_view header(std::string_view name) const noexcept;
    bool has_header(std::string_view name) const noexcept;
};

struct Response {
    int status = 200;
    std::string reason;  // empty: the standard phrase of the status
    HeaderList headers;
    std::string body;
    bool close = false;  // close the connection after this answer

    // Replaces every header of that name (case-insensitive) by one with this value.
    void set_header(std::string_view name, std::string_view value);
    void remove_header(std::string_view name);
    std::string_view header(std::string_view name) const noexcept;
    bool has_header(std::string_view name) const noexcept;
};

// The standard reason phrase of an HTTP status ("Not Found"); empty for unknown codes.
std::string_view reason_phrase(int status) noexcept;

}  // namespace tovrel::http
