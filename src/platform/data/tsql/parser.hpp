#pragma once
// Parser of the T-SQL subset into the syntax tree of ast.hpp.
#include <string_view>
#include <vector>

#include "platform/data/tsql/ast.hpp"
#include "platform/data/tsql/lexer.hpp"

namespace tovrel::tsql {

// Nesting allowed before a statement is refused (counted per parsing level: one pair of
// parentheses around an expression takes three), so that no input exhausts the stack.
inline constexpr int max_nesting = 200;

// Parses a batch: statements separated by ";" or by GO lines. Throws TranslateError.
std::vector<StatementPtr> parse_batch(std::string_view sql);

}  // namespace tovrel::tsql
