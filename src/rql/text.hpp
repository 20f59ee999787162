#pragma once
// Text helpers of the RQL layer for UTF-8 texts.
#include <cstddef>
#include <string>
#include <string_view>

#include "platform/text/ascii.hpp"
#include "platform/text/utf8.hpp"

namespace tovrel::rql::text {

// Lower case by the Unicode simple case mapping; bytes that are not valid UTF-8
// pass through unchanged.
std::string lower(std::string_view utf8);

// ASCII letters compared without regard to case, everything else exactly.
using ::tovrel::text::iequals_ascii;
using ::tovrel::text::istarts_with_ascii;

// RQL error columns are counted in UTF-16 units.
using ::tovrel::text::utf16_length;
using ::tovrel::text::utf16_prefix;

}  // namespace tovrel::rql::text
