#include "platform/data/sql_markers.hpp"

#include "platform/text/ascii.hpp"

namespace tovrel::data {
namespace {

bool is_name_byte(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c >= 0x80;
}

// Calls on_code(i) for every byte outside literals, quoted names and comments.
template <class F>
void for_each_code_byte(std::string_view s, F&& on_code) {
    const std::size_t n = s.size();
    std::size_t i = 0;
    auto skip_quoted = [&](char close) {  // i is on the opening quote; a doubled close escapes
        for (++i; i < n; ++i) {
            if (s[i] != close) continue;
            if (i + 1 < n && s[i + 1] == close) {
                ++i;
                continue;
            }
            ++i;
            return;
        }
    };
    while (i < n) {
        const char c = s[i];
        if (c == '\'') {
            skip_quoted('\'');
            continue;
        }
        if (c == '"') {
            skip_quoted('"');
            continue;
        }
        if (c == '[') {
            skip_quoted(']');
            continue;
        }
        if (c == '-' && i + 1 < n && s[i + 1] == '-') {
            while (i < n && s[i] != '\n') ++i;
            continue;
        }
        if (c == '/' && i + 1 < n && s[i + 1] == '*') {
            int depth = 0;
            while (i < n) {
                if (s[i] == '/' && i + 1 < n && s[i + 1] == '*') {
                    ++depth;
                    i += 2;
                    continue;
                }
                if (s[i] == '*' && i + 1 < n && s[i + 1] == '/') {
                    i += 2;
                    if (--depth == 0) break;
                    continue;
                }
                ++i;
            }
            continue;
        }
        i = on_code(i);
    }
}

}  // namespace

std::vector<SqlMarker> scan_param_markers(std::string_view sql) {
    std::vector<SqlMarker> markers;
    for_each_code_byte(sql, [&](std::size_t i) -> std::size_t {
        if (sql[i] != ':') return i + 1;
        if (i + 1 < sql.size() && sql[i + 1] == ':') return i + 2;  // "::" is no marker
        std::size_t end = i + 1;
        while (end < sql.size() && is_name_byte(static_cast<unsigned char>(sql[end]))) ++end;
        if (end > i + 1) markers.push_back({i, end - i, sql.substr(i + 1, end - i - 1)});
        return end;
    });
    return markers;
}

std::vector<std::string_view> split_statements(std::string_view sql) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for_each_code_byte(sql, [&](std::size_t i) -> std::size_t {
        if (sql[i] == ';') {
            if (auto part = text::trim_controls(sql.substr(start, i - start)); !part.empty()) parts.push_back(part);
            start = i + 1;
        }
        return i + 1;
    });
    if (start < sql.size())
        if (auto part = text::trim_controls(sql.substr(start)); !part.empty()) parts.push_back(part);
    return parts;
}

}  // namespace tovrel::data
