#pragma once
// Letter case of Unicode characters by the simple case mapping, the one used by every
// layer that compares or lowers text beyond ASCII.
#include <string>
#include <string_view>

namespace tovrel::text {

// The lower and upper case of one code point; a character without one, or any character
// when the system has no Unicode case tables, maps to itself.
char32_t lower_code_point(char32_t cp);
char32_t upper_code_point(char32_t cp);

// The text with every character lowered; bytes that are not valid UTF-8 pass through
// unchanged.
std::string lower_utf8(std::string_view utf8);

}  // namespace tovrel::text
