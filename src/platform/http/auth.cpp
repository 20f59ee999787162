/*
 * Splits an Authorization value into scheme and credentials, and for Basic decodes these into user
 * and password. An undecodable credential and an unknown scheme both end in an empty optional.
 */
#include "platform/http/auth.hpp"

#include "platform/http/message.hpp"
#include "platform/text/ascii.hpp"

namespace tovrel::http {

std::optional<std::string> base64_decode(std::string_view text) {
    auto value = [](char c) -> int {
        if (c >= 'A' && c <= 'Z') return c - 'A';
        if (c >= 'a' && c <= 'z') return c - 'a' + 26;
        if (c >= '0' && c <= '9') return c - '0' + 52;
        if (c == '+') return 62;
        if (c == '/') return 63;
        return -1;
    };
    while (!text.empty() && text.back() == '=') text.remove_suffix(1);
    std::string out;
    out.reserve(text.size() * 3 / 4);
    unsigned buffer = 0;
    int bits = 0;
    for (char c : text) {
        int v = value(c);
        if (v < 0) return std::nullopt;
        buffer = (buffer << 6) | static_cast<unsigned>(v);
        bits += 6;
        // Four characters carry three bytes; a byte is taken as soon as eight bits are there.
        // "TWE=" brings 18 bits, yields "Ma" and leaves two bits over, which are dropped. Older
        // bits shifted out of the buffer have already been written.
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<char>((buffer >> bits) & 0xFF));
        }
    }
    if (bits >= 6) return std::nullopt;  // a lone trailing character carries no byte
    return out;
}

std::optional<Authorization> parse_authorization(std::string_view value) {
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
    Authorization auth;
    if (value.empty()) return auth;
    // Without a blank the whole value is the scheme and the credentials are empty.
    auto blank = value.find(' ');
    auth.scheme = std::string(value.substr(0, blank));
    std::string_view credentials = blank == std::string_view::npos ? std::string_view{} : value.substr(blank + 1);
    while (!credentials.empty() && credentials.front() == ' ') credentials.remove_prefix(1);
    if (text::iequals_ascii(auth.scheme, "bearer")) return auth;  // passes undecoded, no user
    if (!text::iequals_ascii(auth.scheme, "basic")) return std::nullopt;
    auto decoded = base64_decode(credentials);
    if (!decoded) return std::nullopt;
    // Only the first colon separates, so "a:b:c" gives user "a" and password "b:c". With no colon
    // the whole text becomes the user and the password stays empty.
    auto colon = decoded->find(':');
    auth.user = decoded->substr(0, colon);
    if (colon != std::string::npos) auth.password = decoded->substr(colon + 1);
    return auth;
}

}  // namespace tovrel::http
