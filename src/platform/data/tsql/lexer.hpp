#pragma once
// Tokenizer of the T-SQL subset the system sends.
#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/error_message.hpp"

namespace tovrel::tsql {

// A statement the translator cannot take: names the construct and its byte position (1-based).
class TranslateError : public errors::MessageError {
public:
    TranslateError(const std::string& what, std::size_t position)
        : errors::MessageError(what + " at position " + std::to_string(position)), position_(position) {}
    std::size_t position() const { return position_; }

private:
    std::size_t position_;
};

enum class TokenKind {
    word,       // bare identifier or keyword
    quoted,     // [name] or "name"
    string,     // 'text' or N'text' (text holds the value, quotes undone)
    number,     // 12, 1.5, 2e3
    parameter,  // :Name (text holds Name)
    symbol,     // ( ) , . ; = <> != < > <= >= + - * / %
    end,
};

struct Token {
    TokenKind kind = TokenKind::end;
    std::string text;
    std::size_t position = 0;  // 1-based byte offset in the statement
    bool national = false;     // N'..'
    bool starts_line = false;  // first token of its line (GO separators)
    bool reserved = false;     // a keyword that ends an expression or a name list, never an alias
};

// Splits a statement into tokens; comments are dropped. Throws TranslateError on an
// unterminated literal, quoted name or comment, or a character outside the subset.
std::vector<Token> tokenize(std::string_view sql);

// ASCII case-insensitive comparison of a word token with a keyword.
bool is_keyword(const Token& t, std::string_view keyword);

}  // namespace tovrel::tsql
