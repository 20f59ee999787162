#pragma once
// Text-to-number conversion with the rules of the service's integer parameters:
// leading blanks, an optional sign, decimal digits, or hexadecimal digits after "$"
// or "0x"; anything else fails with EConvertError "'%s' is not a valid integer value".
#include <cstdint>
#include <optional>
#include <string_view>

namespace tovrel::web {

std::optional<std::int32_t> try_str_to_int(std::string_view text) noexcept;
std::optional<std::int64_t> try_str_to_int64(std::string_view text) noexcept;
std::int32_t str_to_int(std::string_view text);  // throws EConvertError

}  // namespace tovrel::web
