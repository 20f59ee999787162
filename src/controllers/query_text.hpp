#pragma once
// Reading request texts the way the hand-built lists and the commands read them:
// query parameters (present only when non-empty, names without letter case, first
// occurrence wins) and the integer / decimal conversions of their values.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/text/ascii.hpp"
#include "platform/text/integers.hpp"

namespace tovrel::controllers {

// The query string of one request, as decoded name/value pairs in request order.
class QueryParameters {
public:
    QueryParameters() = default;
    explicit QueryParameters(std::vector<std::pair<std::string, std::string>> pairs) : pairs_(std::move(pairs)) {}

    // The value of the first occurrence of `name` (ASCII letters compared without case),
    // or nothing when the name is absent or that occurrence is empty.
    std::optional<std::string_view> get(std::string_view name) const;
    bool given(std::string_view name) const { return get(name).has_value(); }

private:
    std::vector<std::pair<std::string, std::string>> pairs_;
};

// Optional leading blanks and tabs, an optional sign, decimal digits and nothing after
// them, within the width; anything else gives nothing.
inline constexpr text::IntegerSyntax query_integer{.leading_blanks = " \t"};
inline std::optional<std::int32_t> parse_int32(std::string_view text) {
    return text::parse_integer<std::int32_t>(text, query_integer);
}
inline std::optional<std::int64_t> parse_int64(std::string_view text) {
    return text::parse_integer<std::int64_t>(text, query_integer);
}
using text::not_an_integer;
// A decimal number written with a point as the decimal separator (optional exponent),
// optional blanks around it; locale-independent.
std::optional<double> parse_decimal_number(std::string_view text);

using text::iequals_ascii;

}  // namespace tovrel::controllers
