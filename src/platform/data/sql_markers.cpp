#include "platform/data/sql_markers.hpp"

#include <algorithm>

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

namespace {

// Words that make a text more than a read: those that write, run other code, change the
// session or the server, or start a statement of their own (T-SQL needs no ';' between
// two). SQL Server's functions cannot write; a procedure can, and runs only through
// EXEC. A few of PostgreSQL's own, as the tests' server speaks it.
constexpr std::string_view writing_words[] = {
    "INSERT",         "UPDATE",      "DELETE",       "MERGE",     "INTO",    "TRUNCATE", "UPDATETEXT", "WRITETEXT",
    "EXEC",           "EXECUTE",     "CREATE",       "ALTER",     "DROP",    "ENABLE",   "DISABLE",    "GRANT",
    "REVOKE",         "DENY",        "SET",          "DECLARE",   "OPEN",    "CLOSE",    "DEALLOCATE", "BEGIN",
    "COMMIT",         "ROLLBACK",    "SAVE",         "USE",       "SETUSER", "REVERT",   "WAITFOR",    "SEND",
    "RECEIVE",        "MOVE",        "CONVERSATION", "BULK",      "DBCC",    "BACKUP",   "RESTORE",    "KILL",
    "SHUTDOWN",       "RECONFIGURE", "CHECKPOINT",   "RAISERROR", "THROW",   "PRINT",    "OPENQUERY",  "OPENROWSET",
    "OPENDATASOURCE", "CALL",        "DO",           "COPY",      "LOCK",    "NOTIFY",   "VACUUM",     "ANALYZE",
};

bool word_byte(unsigned char c) { return is_name_byte(c) || c == '@' || c == '#' || c == '$'; }

}  // namespace

bool reads_only(std::string_view sql) {
    // The text's code, each literal, quoted name or comment a blank.
    std::string code;
    std::size_t next = 0;
    for_each_code_byte(sql, [&](std::size_t i) -> std::size_t {
        if (i != next) code += ' ';
        code += sql[i];
        next = i + 1;
        return next;
    });
    // A byte past ASCII in the code itself is nothing this reader knows (a server may read
    // U+3000 as a blank between two statements).
    if (std::any_of(code.begin(), code.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; }))
        return false;
    std::string_view rest = text::trim_controls(code);
    while (!rest.empty() && rest.back() == ';') rest = text::trim_controls(rest.substr(0, rest.size() - 1));
    if (rest.find(';') != std::string_view::npos) return false;
    std::string_view previous;
    bool first = true;
    for (std::size_t i = 0; i < rest.size();) {
        if (!word_byte(static_cast<unsigned char>(rest[i]))) {
            ++i;
            continue;
        }
        std::size_t end = i;
        while (end < rest.size() && word_byte(static_cast<unsigned char>(rest[end]))) ++end;
        const std::string_view word = rest.substr(i, end - i);
        if (first && !text::iequals_ascii(word, "SELECT") && !text::iequals_ascii(word, "WITH")) return false;
        first = false;
        for (const std::string_view writing : writing_words)
            if (text::iequals_ascii(word, writing)) return false;
        if (text::iequals_ascii(previous, "NEXT") && text::iequals_ascii(word, "VALUE")) return false;  // a sequence
        previous = word;
        i = end;
    }
    return !first;
}

}  // namespace tovrel::data
