/*
 * Finds request parameters by a linear scan over the decoded pairs and converts decimal text
 * strictly, with an empty optional as the answer to unusable input.
 */
#include "controllers/query_text.hpp"

#include <charconv>
#include <cmath>

namespace tovrel::controllers {

std::optional<std::string_view> QueryParameters::get(std::string_view name) const {
    for (const auto& [key, value] : pairs_) {
        if (!iequals_ascii(key, name)) continue;
        if (value.empty()) return std::nullopt;
        // The view points into pairs_, so it must not outlive this object.
        return std::string_view(value);
    }
    return std::nullopt;
}

std::optional<double> parse_decimal_number(std::string_view text) {
    text = text::trim(text, " \t");
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    // from_chars also takes "inf" and "nan", which are no decimal numbers.
    for (char c : text)
        if (!((c >= '0' && c <= '9') || c == '.' || c == '-' || c == '+' || c == 'e' || c == 'E')) return std::nullopt;
    double value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // For 1.2.3 from_chars stops after 1.2, so end falls short and the whole text is refused.
    if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) return std::nullopt;
    return value;
}

}  // namespace tovrel::controllers
