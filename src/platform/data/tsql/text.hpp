#pragma once
// Text rules of the collation Latin1_General_CI_AI: case and accent folding of UTF-8 text.
#include <cstdint>
#include <string>
#include <string_view>

namespace tovrel::tsql {

// Decodes one code point at s[i] and advances i; invalid bytes read as themselves.
char32_t next_code_point(std::string_view s, std::size_t& i);
void append_utf8(std::string& out, char32_t cp);

char32_t to_lower(char32_t cp);
char32_t to_upper(char32_t cp);
// Lower case without accents: the key by which the collation compares one character.
char32_t fold(char32_t cp);

std::string lower_utf8(std::string_view s);
std::string upper_utf8(std::string_view s);
// The whole text folded; equal keys mean equal under the collation (trailing blanks kept).
std::string fold_utf8(std::string_view s);

// Collation order: case- and accent-insensitive, trailing blanks ignored; <0, 0, >0.
int collate_ci_ai(std::string_view a, std::string_view b);

// Names compared without letter case (accents kept) and without letter case nor accents.
bool same_name(std::string_view a, std::string_view b);
bool same_name_folded(std::string_view a, std::string_view b);

// SQL Server LIKE under the collation: % _ [abc] [a-z] [^..] and an optional escape character.
bool like_match(std::string_view pattern, std::string_view text, char32_t escape = 0);

}  // namespace tovrel::tsql
