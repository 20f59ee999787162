#pragma once
// Integer texts: one reader for every layer, and the one message for a text that is no
// integer ("'%s' is not a valid integer value").
//
//   text::parse_integer<std::int32_t>("  -42", {.hexadecimal = true})   // -42
//   text::to_integer<std::int32_t>("12a")                              // throws EConvertError
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "platform/base/errors.hpp"
#include "platform/text/ascii.hpp"

namespace tovrel::text {

// What may stand around the digits. Every form takes an optional sign, then decimal
// digits, and nothing after them.
struct IntegerSyntax {
    // Characters skipped before the sign.
    std::string_view leading_blanks = " ";
    // "$" or "0x" introduces hexadecimal digits, which may spell every bit pattern of the
    // width, read as two's complement ("$FFFFFFFF" is -1 in 32 bits).
    bool hexadecimal = false;
};

// Spaces, a sign, then decimal digits or hexadecimal ones after "$" or "0x": the integer
// parameters of routes and of the environment.
inline constexpr IntegerSyntax decimal_or_hex{.hexadecimal = true};

// The value, or nothing when the text is not of the syntax or its value does not fit Int.
template <class Int>
constexpr std::optional<Int> parse_integer(std::string_view s, IntegerSyntax syntax = {}) noexcept {
    static_assert(std::is_integral_v<Int> && std::is_signed_v<Int>);
    using U = std::make_unsigned_t<Int>;
    std::size_t i = 0;
    while (i < s.size() && syntax.leading_blanks.find(s[i]) != std::string_view::npos) ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
    int base = 10;
    if (syntax.hexadecimal && i < s.size() && s[i] == '$') {
        base = 16;
        ++i;
    } else if (syntax.hexadecimal && i + 1 < s.size() && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X')) {
        base = 16;
        i += 2;
    }
    if (i >= s.size()) return std::nullopt;
    const U limit = base == 16 ? std::numeric_limits<U>::max()
                               : static_cast<U>(std::numeric_limits<Int>::max()) + (negative ? 1u : 0u);
    U value = 0;
    for (; i < s.size(); ++i) {
        const int digit = hex_digit(s[i]);
        if (digit < 0 || digit >= base) return std::nullopt;
        if (value > (limit - static_cast<U>(digit)) / static_cast<U>(base)) return std::nullopt;
        value = static_cast<U>(value * static_cast<U>(base) + static_cast<U>(digit));
    }
    if (base == 16) {
        // The bit pattern's value; its negation must fit too ("-$80000000" does not).
        const Int pattern = static_cast<Int>(value);
        if (!negative) return pattern;
        if (pattern == std::numeric_limits<Int>::min()) return std::nullopt;
        return static_cast<Int>(-pattern);
    }
    return static_cast<Int>(negative ? static_cast<U>(U{0} - value) : value);
}

// "'<text>' is not a valid integer value".
inline std::string not_an_integer(std::string_view text) {
    return "'" + std::string(text) + "' is not a valid integer value";
}

// parse_integer, or EConvertError with not_an_integer's message.
template <class Int>
Int to_integer(std::string_view text, IntegerSyntax syntax = {}) {
    if (const auto value = parse_integer<Int>(text, syntax)) return *value;
    throw base::EConvertError(not_an_integer(text));
}

}  // namespace tovrel::text
