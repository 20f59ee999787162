/*
 * Reads integers of both widths through one template, parse, which collects the magnitude in the
 * unsigned type and applies the sign at the end. Malformed and out-of-range text both give
 * nullopt, which str_to_int turns into an exception.
 */
#include "platform/web/convert.hpp"

#include <limits>
#include <string>

#include "platform/web/exceptions.hpp"

namespace tovrel::web {
namespace {

int digit_value(char c, int base) noexcept {
    int v = -1;
    if (c >= '0' && c <= '9') v = c - '0';
    else if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
    // Rejects letters in decimal text: "a" is 10, not below base 10, so -1.
    return v < base ? v : -1;
}

// Decimal values must fit the signed range; hexadecimal ones the unsigned range of
// the same width, read as two's complement (so "$FFFFFFFF" is -1).
template <class Int>
std::optional<Int> parse(std::string_view s) noexcept {
    using U = std::make_unsigned_t<Int>;
    std::size_t i = 0;
    while (i < s.size() && s[i] == ' ') ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
    int base = 10;
    if (i < s.size() && s[i] == '$') { base = 16; ++i; }
    else if (i + 1 < s.size() && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X')) { base = 16; i += 2; }
    // Nothing is left after the sign or prefix, as in "", "-" or "0x".
    if (i >= s.size()) return std::nullopt;
    const U limit = base == 16 ? std::numeric_limits<U>::max()
                               : static_cast<U>(std::numeric_limits<Int>::max()) + (negative ? 1u : 0u);
    U value = 0;
    for (; i < s.size(); ++i) {
        int d = digit_value(s[i], base);
        if (d < 0) return std::nullopt;
        // Tested before multiplying, so value cannot wrap. For int32 "2147483648", value is
        // 214748364 and d is 8: (2147483647 - 8) / 10 = 214748363, so it fails. With "-" the limit
        // is one higher and it passes.
        if (value > (limit - static_cast<U>(d)) / static_cast<U>(base)) return std::nullopt;
        value = value * static_cast<U>(base) + static_cast<U>(d);
    }
    // Unsigned negation also works for the lowest value, whose magnitude the signed type cannot
    // hold.
    if (negative) value = static_cast<U>(U{0} - value);
    return static_cast<Int>(value);
}

}  // namespace

std::optional<std::int32_t> try_str_to_int(std::string_view text) noexcept { return parse<std::int32_t>(text); }
std::optional<std::int64_t> try_str_to_int64(std::string_view text) noexcept { return parse<std::int64_t>(text); }

std::int32_t str_to_int(std::string_view text) {
    if (auto v = try_str_to_int(text)) return *v;
    throw EConvertError("'" + std::string(text) + "' is not a valid integer value");
}

}  // namespace tovrel::web
