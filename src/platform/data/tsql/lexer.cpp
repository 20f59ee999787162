/*
 * Splits T-SQL text into a flat list of tokens in one forward pass with at most two bytes of
 * lookahead. Each turn of the loop skips white space or a comment, or builds one token whose kind
 * follows from its first byte. The keyword test is shared with the parser, and the reserved flag
 * is worked out here once per word so that the parser can tell an alias from the start of the next
 * clause. The list ends with an end token, and errors carry 1-based byte positions.
 */
#include "platform/data/tsql/lexer.hpp"

#include "platform/text/ascii.hpp"

namespace tovrel::tsql {
namespace {

// Bytes from 0x80 up count as letters, so a UTF-8 name stays in one piece without being decoded.
bool is_word_start(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == '@' || c == '#' || c >= 0x80;
}
bool is_word_char(unsigned char c) { return is_word_start(c) || (c >= '0' && c <= '9') || c == '$'; }
bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }

using namespace std::string_view_literals;
constexpr std::string_view reserved_words[] = {
    "FROM"sv,    "WHERE"sv,    "GROUP"sv,  "HAVING"sv,  "ORDER"sv,   "UNION"sv,    "INNER"sv,      "LEFT"sv,
    "RIGHT"sv,   "FULL"sv,     "CROSS"sv,  "JOIN"sv,    "ON"sv,      "OFFSET"sv,   "FETCH"sv,      "INSERT"sv,
    "UPDATE"sv,  "DELETE"sv,   "SELECT"sv, "SET"sv,     "IF"sv,      "AS"sv,       "WHEN"sv,       "THEN"sv,
    "ELSE"sv,    "END"sv,      "AND"sv,    "OR"sv,      "NOT"sv,     "IS"sv,       "IN"sv,         "LIKE"sv,
    "BETWEEN"sv, "OUTER"sv,    "GO"sv,     "VALUES"sv,  "INTO"sv,    "ESCAPE"sv,   "EXISTS"sv,     "CREATE"sv,
    "DROP"sv,    "ALTER"sv,    "WITH"sv,   "BY"sv,      "ASC"sv,     "DESC"sv,     "DISTINCT"sv,   "TOP"sv,
    "ALL"sv,     "CASE"sv,     "NULL"sv,   "ROWS"sv,    "ONLY"sv,    "EXCEPT"sv,   "INTERSECT"sv,  "OPTION"sv,
    "FOR"sv,     "GOTO"sv,     "WHILE"sv,  "BEGIN"sv,   "RETURN"sv,  "DECLARE"sv,  "EXEC"sv,       "EXECUTE"sv,
    "MERGE"sv,   "TRUNCATE"sv, "USE"sv,    "PRIMARY"sv, "DEFAULT"sv, "IDENTITY"sv, "CONSTRAINT"sv, "COLLATE"sv,
    "APPLY"sv};

// The longest entry, CONSTRAINT, has 10 letters, so longer words skip the scan. A longer entry in
// the table needs this bound raised too, or it would never match.
bool is_reserved(const Token& t) {
    if (t.text.size() > 10) return false;
    for (std::string_view w : reserved_words)
        if (is_keyword(t, w)) return true;
    return false;
}

}  // namespace

// The kind check keeps [FROM] and "from" usable as names: a quoted token never matches a keyword.
bool is_keyword(const Token& t, std::string_view keyword) {
    return t.kind == TokenKind::word && text::iequals_ascii(t.text, keyword);
}

std::vector<Token> tokenize(std::string_view sql) {
    std::vector<Token> out;
    std::size_t i = 0;
    const std::size_t n = sql.size();
    bool line_start = true;
    // Reading past the end gives 0, which belongs to no token class, so lookahead needs no bounds
    // checks of its own.
    auto at = [&](std::size_t k) -> unsigned char { return k < n ? static_cast<unsigned char>(sql[k]) : 0; };
    while (i < n) {
        const unsigned char c = at(i);
        if (c == '\n') {
            line_start = true;
            ++i;
            continue;
        }
        if (c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v') {
            ++i;
            continue;
        }
        // Stops in front of the newline, so the main loop still sees it and marks the next token
        // as starting a line.
        if (c == '-' && at(i + 1) == '-') {
            while (i < n && sql[i] != '\n') ++i;
            continue;
        }
        if (c == '/' && at(i + 1) == '*') {
            // T-SQL block comments nest.
            const std::size_t start = i;
            int depth = 0;
            do {
                if (at(i) == '/' && at(i + 1) == '*') {
                    ++depth;
                    i += 2;
                } else if (at(i) == '*' && at(i + 1) == '/') {
                    --depth;
                    i += 2;
                } else if (i >= n) throw TranslateError("unterminated comment", start + 1);
                else ++i;
            } while (depth > 0);
            continue;
        }
        Token t;
        // Taken before an N prefix is skipped, so the position of N'x' is that of the N.
        t.position = i + 1;
        t.starts_line = line_start;
        line_start = false;
        if ((c == 'N' || c == 'n') && at(i + 1) == '\'') {
            t.national = true;
            ++i;
        }
        const unsigned char d = at(i);
        if (d == '\'') {
            t.kind = TokenKind::string;
            ++i;
            for (;;) {
                if (i >= n) throw TranslateError("unterminated string literal", t.position);
                if (sql[i] == '\'') {
                    // A doubled quote stands for one quote inside the text: 'it''s' yields it's.
                    if (at(i + 1) == '\'') {
                        t.text += '\'';
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                t.text += sql[i++];
            }
        } else if (d == '[' || d == '"') {
            // The closing mark is escaped by doubling, so [a]]b] yields the name a]b.
            const char close = d == '[' ? ']' : '"';
            t.kind = TokenKind::quoted;
            ++i;
            for (;;) {
                if (i >= n) throw TranslateError("unterminated quoted name", t.position);
                if (sql[i] == close) {
                    if (at(i + 1) == static_cast<unsigned char>(close)) {
                        t.text += close;
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                t.text += sql[i++];
            }
            if (t.text.empty()) throw TranslateError("empty quoted name", t.position);
        } else if (is_digit(d) || (d == '.' && is_digit(at(i + 1)))) {
            // Takes forms such as 12, 1.5, .5 and 2e+3. A leading sign is not part of the number;
            // it becomes a symbol of its own.
            t.kind = TokenKind::number;
            const std::size_t start = i;
            while (is_digit(at(i))) ++i;
            if (at(i) == '.') {
                ++i;
                while (is_digit(at(i))) ++i;
            }
            if ((at(i) == 'e' || at(i) == 'E') &&
                (is_digit(at(i + 1)) || ((at(i + 1) == '+' || at(i + 1) == '-') && is_digit(at(i + 2))))) {
                // Steps over the e and either the sign or the first digit; the loop after it takes
                // the remaining digits.
                i += 2;
                while (is_digit(at(i))) ++i;
            }
            // Rejects 12abc, and 2e without an exponent, which would otherwise split into a number
            // and a word that reads as an alias.
            if (is_word_start(at(i))) throw TranslateError("malformed number", t.position);
            t.text.assign(sql.substr(start, i - start));
        } else if (d == ':' && is_word_start(at(i + 1))) {
            t.kind = TokenKind::parameter;
            const std::size_t start = ++i;
            while (is_word_char(at(i))) ++i;
            t.text.assign(sql.substr(start, i - start));
        } else if (is_word_start(d)) {
            t.kind = TokenKind::word;
            const std::size_t start = i;
            while (is_word_char(at(i))) ++i;
            t.text.assign(sql.substr(start, i - start));
            t.reserved = is_reserved(t);
        } else {
            t.kind = TokenKind::symbol;
            // Two-character operators are tried first; otherwise <= would come out as < followed
            // by =.
            const unsigned char e = at(i + 1);
            if ((d == '<' && (e == '>' || e == '=')) || (d == '>' && e == '=') ||
                (d == '!' && (e == '=' || e == '<' || e == '>'))) {
                t.text.assign(sql.substr(i, 2));
                i += 2;
            } else if (d == '(' || d == ')' || d == ',' || d == '.' || d == ';' || d == '=' || d == '<' || d == '>' ||
                       d == '+' || d == '-' || d == '*' || d == '/' || d == '%') {
                t.text.assign(1, static_cast<char>(d));
                ++i;
            } else {
                throw TranslateError(std::string("unexpected character '") + static_cast<char>(d) + "'", t.position);
            }
        }
        out.push_back(std::move(t));
    }
    // Gives the parser a token to look at after the last real one, placed one past the final byte.
    Token end;
    end.position = n + 1;
    out.push_back(end);
    return out;
}

}  // namespace tovrel::tsql
