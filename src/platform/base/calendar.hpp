#pragma once
// Proleptic Gregorian calendar arithmetic on day counts from 1970-01-01, shared by the
// date-time conversions of the data layer, the T-SQL functions and the JSON form, with
// the one codec of the OLE Automation date (`TDateTime`).
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

namespace tovrel::calendar {

struct CivilDate {
    std::int64_t year;
    unsigned month, day;
};

// Days from 1970-01-01 to the given civil date.
constexpr std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d) {
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

// The civil date of a day count from 1970-01-01.
constexpr CivilDate civil_from_days(std::int64_t z) {
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned d = doy - (153 * mp + 2) / 5 + 1;
    const unsigned m = mp < 10 ? mp + 3 : mp - 9;
    return {static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2), m, d};
}

constexpr bool is_leap_year(std::int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// Days of month m (1..12) of year y.
constexpr unsigned days_in_month(std::int64_t y, unsigned m) {
    constexpr unsigned days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && is_leap_year(y) ? 29 : days[m - 1];
}

// Day 0 of the OLE Automation date (1899-12-30) from 1970-01-01.
inline constexpr std::int64_t ole_epoch_days = days_from_civil(1899, 12, 30);
static_assert(ole_epoch_days == -25569);

inline constexpr std::int64_t ms_per_day = 86'400'000;

// A wall-clock instant split into its day and its time of day.
struct DayTime {
    std::int64_t day = 0;  // days since 1970-01-01
    std::int64_t ms = 0;   // milliseconds into the day
};

// OLE days count whole days from 1899-12-30 and carry the time of day as the magnitude
// of the fraction, also before that epoch: -1.25 is 1899-12-29 06:00.
inline double ole_days_of(DayTime t) {
    const double day = static_cast<double>(t.day - ole_epoch_days);
    const double fraction = static_cast<double>(t.ms) / ms_per_day;
    return day < 0 ? day - fraction : day + fraction;
}

// The day and time of day of an OLE date, to the nearest millisecond.
inline DayTime day_time_of_ole(double days) {
    const double whole = std::trunc(days);
    DayTime t{static_cast<std::int64_t>(whole) + ole_epoch_days, std::llround(std::fabs(days - whole) * ms_per_day)};
    if (t.ms >= ms_per_day) {  // rounding reached the midnight that starts the next day
        t.ms -= ms_per_day;
        ++t.day;  // also before the epoch: -1.99999999 rounds to 1899-12-30, day 0
    }
    return t;
}

// The day and time of day of a count of milliseconds from 1970-01-01 00:00.
constexpr DayTime day_time_of_ms(std::int64_t ms) {
    DayTime t{ms / ms_per_day, ms % ms_per_day};
    if (t.ms < 0) {
        t.ms += ms_per_day;
        --t.day;
    }
    return t;
}

// The one text form of a SQL date-time, read by the embedded database's functions and
// by the data layer alike: "YYYY-MM-DD" or "YYYYMMDD", then optionally (after ' ', or
// 'T' for the first form) "HH:MM", ":SS" and a fraction of 1 to 9 digits, of which the
// milliseconds are kept and the rest cut. Nothing before or after. Empty when the text
// is not such a form or names no real date or time.
inline std::optional<DayTime> parse_sql_date_time(std::string_view s) {
    std::size_t i = 0;
    const auto digits = [&](std::size_t n, int& out) {
        if (i + n > s.size()) return false;
        out = 0;
        for (std::size_t k = 0; k < n; ++k) {
            const char c = s[i + k];
            if (c < '0' || c > '9') return false;
            out = out * 10 + (c - '0');
        }
        i += n;
        return true;
    };
    const auto expect = [&](char c) { return i < s.size() && s[i] == c ? (++i, true) : false; };
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, ms = 0;
    if (!digits(4, year)) return std::nullopt;
    const bool dashed = expect('-');
    if (!digits(2, month) || (dashed && !expect('-')) || !digits(2, day)) return std::nullopt;
    if (month < 1 || month > 12 || day < 1 ||
        static_cast<unsigned>(day) > days_in_month(year, static_cast<unsigned>(month)))
        return std::nullopt;
    if (i < s.size()) {
        if (s[i] != ' ' && (s[i] != 'T' || !dashed)) return std::nullopt;
        ++i;
        if (!digits(2, hour) || !expect(':') || !digits(2, minute)) return std::nullopt;
        if (expect(':')) {
            if (!digits(2, second)) return std::nullopt;
            if (expect('.')) {
                std::size_t n = 0;
                for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i, ++n)
                    if (n < 3) ms = ms * 10 + (s[i] - '0');
                if (n == 0 || n > 9) return std::nullopt;
                for (; n < 3; ++n) ms *= 10;
            }
        }
        if (i != s.size() || hour > 23 || minute > 59 || second > 59) return std::nullopt;
    }
    return DayTime{days_from_civil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)),
                   ((hour * 60LL + minute) * 60 + second) * 1000 + ms};
}

// "YYYY-MM-DD HH:MM:SS.mmm".
inline std::string format_sql_date_time(DayTime t) {
    const CivilDate c = civil_from_days(t.day);
    char buf[80];
    std::snprintf(buf, sizeof buf, "%04lld-%02u-%02u %02lld:%02lld:%02lld.%03lld", static_cast<long long>(c.year),
                  c.month, c.day, static_cast<long long>(t.ms / 3600000), static_cast<long long>(t.ms / 60000 % 60),
                  static_cast<long long>(t.ms / 1000 % 60), static_cast<long long>(t.ms % 1000));
    return buf;
}

}  // namespace tovrel::calendar
