#pragma once
// Text helpers of the RQL layer for UTF-8 texts.
#include <cstddef>
#include <string>
#include <string_view>

#include "platform/text/ascii.hpp"

namespace tovrel::rql::text {

// Lower case by the Unicode simple case mapping; bytes that are not valid UTF-8
// pass through unchanged.
std::string lower(std::string_view utf8);

// ASCII letters compared without regard to case, everything else exactly.
using ::tovrel::text::iequals_ascii;
using ::tovrel::text::istarts_with_ascii;

// Length in UTF-16 code units, the unit in which RQL error columns are counted;
// a byte that does not begin a valid sequence counts as one unit.
std::size_t utf16_length(std::string_view utf8);

// The longest prefix of at most `units` UTF-16 code units that does not split a character.
std::string_view utf16_prefix(std::string_view utf8, std::size_t units);

}  // namespace tovrel::rql::text
