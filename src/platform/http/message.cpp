#include "platform/http/message.hpp"

#include <algorithm>

#include "platform/text/ascii.hpp"

namespace tovrel::http {
namespace {
template <class List>
auto find_header(List& headers, std::string_view name) noexcept {
    return std::find_if(headers.begin(), headers.end(), [&](const auto& h) { return text::iequals_ascii(h.first, name); });
}
}  // namespace

std::string_view Request::header(std::string_view name) const noexcept {
    auto it = find_header(headers, name);
    return it == headers.end() ? std::string_view{} : std::string_view(it->second);
}
bool Request::has_header(std::string_view name) const noexcept { return find_header(headers, name) != headers.end(); }

void Response::set_header(std::string_view name, std::string_view value) {
    // Most names are set once: only a name already there costs a second pass.
    if (find_header(headers, name) != headers.end()) remove_header(name);
    headers.emplace_back(name, value);
}
void Response::remove_header(std::string_view name) {
    std::erase_if(headers, [&](const auto& h) { return text::iequals_ascii(h.first, name); });
}
std::string_view Response::header(std::string_view name) const noexcept {
    auto it = find_header(headers, name);
    return it == headers.end() ? std::string_view{} : std::string_view(it->second);
}
bool Response::has_header(std::string_view name) const noexcept { return find_header(headers, name) != headers.end(); }

std::string_view reason_phrase(int status) noexcept {
    switch (status) {
        case 100: return "Continue";
        case 101: return "Switching Protocols";
        case 200: return "OK";
        case 201: return "Created";
        case 202: return "Accepted";
        case 203: return "Non-Authoritative Information";
        case 204: return "No Content";
        case 205: return "Reset Content";
        case 206: return "Partial Content";
        case 300: return "Multiple Choices";
        case 301: return "Moved Permanently";
        case 302: return "Found";
        case 303: return "See Other";
        case 304: return "Not Modified";
        case 307: return "Temporary Redirect";
        case 308: return "Permanent Redirect";
        case 400: return "Bad Request";
        case 401: return "Unauthorized";
        case 403: return "Forbidden";
        case 404: return "Not Found";
        case 405: return "Method Not Allowed";
        case 406: return "Not Acceptable";
        case 408: return "Request Timeout";
        case 409: return "Conflict";
        case 410: return "Gone";
        case 411: return "Length Required";
        case 412: return "Precondition Failed";
        case 413: return "Payload Too Large";
        case 414: return "URI Too Long";
        case 415: return "Unsupported Media Type";
        case 417: return "Expectation Failed";
        case 422: return "Unprocessable Entity";
        case 429: return "Too Many Requests";
        case 431: return "Request Header Fields Too Large";
        case 500: return "Internal Server Error";
        case 501: return "Not Implemented";
        case 502: return "Bad Gateway";
        case 503: return "Service Unavailable";
        case 504: return "Gateway Timeout";
        case 505: return "HTTP Version Not Supported";
        default: return {};
    }
}

}  // namespace tovrel::http
