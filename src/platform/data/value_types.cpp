/*
 * Converts dates, money and GUIDs between their in-memory values and their calendar, text or
 * numeric forms. Date values pass through a day number plus the milliseconds of that day, which is
 * also the form the range check works on. The parsers and currency_from_double report unusable
 * input as an empty optional, and the functions share no state.
 */
#include "platform/data/value_types.hpp"

#include "platform/base/calendar.hpp"
#include "platform/text/ascii.hpp"

#include <cmath>
#include <cstdio>
#include <cstdint>

namespace tovrel {

TDateTime encode_date_time(const DateTimeParts& p) {
    const std::int64_t day = calendar::days_from_civil(p.year, static_cast<unsigned>(p.month),
                                                       static_cast<unsigned>(p.day));
    // Computed in int before it is widened; 23:59:59.999 gives 86,399,999, which fits easily.
    const std::int64_t ms = ((p.hour * 60 + p.minute) * 60 + p.second) * 1000 + p.millisecond;
    return TDateTime{calendar::ole_days_of({day, ms})};
}

DateTimeParts decode_date_time(TDateTime value) {
    const calendar::DayTime t = calendar::day_time_of_ole(value.days);
    const calendar::CivilDate c = calendar::civil_from_days(t.day);
    DateTimeParts p;
    p.year = static_cast<int>(c.year);
    p.month = static_cast<int>(c.month);
    p.day = static_cast<int>(c.day);
    // Each unit is cut from the same millisecond count: 45,296,789 gives 789 ms, 56 s, 34 min and
    // 12 h.
    p.millisecond = static_cast<int>(t.ms % 1000);
    p.second = static_cast<int>(t.ms / 1000 % 60);
    p.minute = static_cast<int>(t.ms / 60000 % 60);
    p.hour = static_cast<int>(t.ms / 3600000);
    return p;
}

bool fits_sql_datetime(TDateTime value) {
    constexpr std::int64_t first_day = calendar::days_from_civil(1753, 1, 1);
    constexpr std::int64_t last_day = calendar::days_from_civil(9999, 12, 31);
    constexpr double past_range = 4e6;  // days, beyond either end; keeps the rounding below in range
    if (!(std::fabs(value.days) < past_range)) return false;  // NaN included
    // The limits are tested after rounding to the millisecond, so the answer holds for the value
    // as it is bound, not for the raw double.
    const calendar::DayTime t = calendar::day_time_of_ole(value.days);
    // SQL Server counts time in 1/300 s: .997 is the last millisecond that stays on its day.
    return t.day >= first_day && (t.day < last_day || (t.day == last_day && t.ms <= calendar::ms_per_day - 3));
}

std::string format_sql_datetime(TDateTime value) {
    return calendar::format_sql_date_time(calendar::day_time_of_ole(value.days));
}

std::optional<TDateTime> parse_sql_datetime(std::string_view s) {
    const std::optional<calendar::DayTime> t = calendar::parse_sql_date_time(s);
    if (!t) return std::nullopt;
    return TDateTime{calendar::ole_days_of(*t)};
}

// Works in integers throughout, so no decimal digit passes through a double. Digits build up a
// negative count of ten-thousandths, which is padded to four decimals, rounded, and negated last
// when there was no minus sign.
std::optional<Currency> parse_currency(std::string_view s) {
    std::size_t i = 0;
    const bool negative = i < s.size() && s[i] == '-';
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) ++i;
    // Accumulated as a negative number: its range reaches one further than the positive.
    constexpr std::int64_t lowest = INT64_MIN;
    std::int64_t scaled = 0;
    int decimals = 0;
    bool any_digit = false, point = false, past_scale = false, round_away = false;
    auto push_digit = [&](int d) {
        // Tests before multiplying, because signed overflow is undefined. The division truncates
        // towards zero: at -922337203685477580 a further 8 still fits and lands exactly on the
        // lowest value, while a 9 is refused.
        if (scaled < (lowest + d) / 10) return false;
        scaled = scaled * 10 - d;
        return true;
    };
    for (; i < s.size(); ++i) {
        const char c = s[i];
        if (c == '.' && !point) {
            point = true;
            continue;
        }
        if (c < '0' || c > '9') return std::nullopt;
        any_digit = true;
        if (decimals == 4) {  // past the scale: the first such digit decides the rounding
            // "1.23455" stops at -12345 and the last 5 sets the flag, giving 1.2346. Later digits
            // no longer count but must still be digits.
            if (!past_scale) round_away = c >= '5';
            past_scale = true;
            continue;
        }
        if (!push_digit(c - '0')) return std::nullopt;
        if (point) ++decimals;
    }
    // Refuses "", "-" and "."; "5." and ".5" both pass.
    if (!any_digit) return std::nullopt;
    // "1.5" arrives here as -15 with one decimal and leaves as -15000.
    for (; decimals < 4; ++decimals)
        if (!push_digit(0)) return std::nullopt;
    if (round_away) {
        if (scaled == lowest) return std::nullopt;
        --scaled;
    }
    if (!negative) {
        // The lowest value has no positive counterpart, so -922337203685477.5808 parses but the
        // same number without its sign does not.
        if (scaled == lowest) return std::nullopt;
        scaled = -scaled;
    }
    return Currency{scaled};
}

std::optional<Currency> currency_from_double(double v) {
    const double s = v * Currency::scale;
    // Adding half away from zero and then truncating takes a scaled -2.5 to -3 and 2.5 to 3.
    const double rounded = std::trunc(s < 0 ? s - 0.5 : s + 0.5);
    // 2^63 is exact as a double; within [-2^63, 2^63) the cast is defined.
    if (!(rounded >= -0x1p63 && rounded < 0x1p63)) return std::nullopt;
    return Currency{static_cast<std::int64_t>(rounded)};
}

std::string guid_to_string(const TGUID& g, bool braces) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X", g.d1, g.d2, g.d3, g.d4[0],
                  g.d4[1], g.d4[2], g.d4[3], g.d4[4], g.d4[5], g.d4[6], g.d4[7]);
    return braces ? "{" + std::string(buf) + "}" : std::string(buf);
}

std::optional<TGUID> parse_guid(std::string_view s) {
    // Braces are removed only as a pair; a single one fails the length check below.
    if (s.size() == 38 && s.front() == '{' && s.back() == '}') s = s.substr(1, 36);
    if (s.size() != 36 || s[8] != '-' || s[13] != '-' || s[18] != '-' || s[23] != '-') return std::nullopt;
    std::uint8_t bytes[16];
    std::size_t b = 0;
    for (std::size_t i = 0; i < s.size();) {
        if (s[i] == '-') {
            ++i;
            continue;
        }
        const int hi = text::hex_digit(s[i]), lo = i + 1 < s.size() ? text::hex_digit(s[i + 1]) : -1;
        if (hi < 0 || lo < 0 || b == 16) return std::nullopt;
        bytes[b++] = static_cast<std::uint8_t>(hi * 16 + lo);
        i += 2;
    }
    TGUID g;
    // The bytes stand in text order, so the first one is the most significant whatever the
    // machine's byte order: "01020304" gives 0x01020304.
    g.d1 = (std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) | (std::uint32_t{bytes[2]} << 8) | bytes[3];
    g.d2 = static_cast<std::uint16_t>((bytes[4] << 8) | bytes[5]);
    g.d3 = static_cast<std::uint16_t>((bytes[6] << 8) | bytes[7]);
    for (int k = 0; k < 8; ++k) g.d4[k] = bytes[8 + k];
    return g;
}

}  // namespace tovrel
