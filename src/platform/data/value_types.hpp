#pragma once
// Value types shared by the data-access layer, the active record and the JSON form.
#include <array>
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace tovrel {

// Fixed point with four decimal places, held as value * 10000.
struct Currency {
    std::int64_t scaled = 0;
    static constexpr std::int64_t scale = 10000;
    constexpr double to_double() const { return static_cast<double>(scaled) / scale; }
    static Currency from_double(double v);  // v must lie within the range: see currency_from_double
    auto operator<=>(const Currency&) const = default;
};

// OLE Automation date: days since 1899-12-30, time of day as the fraction; 0 = no date.
struct TDateTime {
    double days = 0.0;
    auto operator<=>(const TDateTime&) const = default;
};

// A GUID in its canonical field layout (written "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}").
struct TGUID {
    std::uint32_t d1 = 0;
    std::uint16_t d2 = 0;
    std::uint16_t d3 = 0;
    std::array<std::uint8_t, 8> d4{};
    bool is_empty() const { return d1 == 0 && d2 == 0 && d3 == 0 && d4 == std::array<std::uint8_t, 8>{}; }
    auto operator<=>(const TGUID&) const = default;
};

// A value plus a has-value flag; empty ones are JSON null and a typed SQL NULL.
template <class T>
struct Nullable {
    T value{};
    bool has_value = false;
    constexpr Nullable() = default;
    constexpr Nullable(T v) : value(v), has_value(true) {}
    constexpr bool HasValue() const { return has_value; }
    constexpr void Clear() {
        value = T{};
        has_value = false;
    }
    friend constexpr bool operator==(const Nullable& a, const Nullable& b) {
        return a.has_value == b.has_value && (!a.has_value || a.value == b.value);
    }
};
using NullableInt32 = Nullable<std::int32_t>;

// Calendar form of a TDateTime (local time; no zone is attached).
struct DateTimeParts {
    int year = 1899, month = 12, day = 30, hour = 0, minute = 0, second = 0, millisecond = 0;
    friend bool operator==(const DateTimeParts&, const DateTimeParts&) = default;
};
// Days and milliseconds as the OLE date counts them (before 1899-12-30 the fraction
// still counts forward from midnight). Parts out of range are not checked here.
TDateTime encode_date_time(const DateTimeParts& parts);
DateTimeParts decode_date_time(TDateTime value);  // rounded to the millisecond

// The date-times a SQL Server datetime column holds; every date-time the service binds
// or reads from a request must lie within them, whichever database serves. The zero
// date-time (1899-12-30 00:00) lies within them.
inline constexpr std::string_view sql_datetime_range = "1753-01-01 00:00:00.000 to 9999-12-31 23:59:59.997";
bool fits_sql_datetime(TDateTime value);  // to the millisecond, as the value is bound

// The text form the embedded database stores: "YYYY-MM-DD HH:MM:SS.SSS".
std::string format_sql_datetime(TDateTime value);
// Reads "YYYY-MM-DD", optionally followed by ' ' or 'T' and "HH:MM", ":SS" and a
// fraction of up to 9 digits; nothing after. Empty when it is not such a text or
// names no real date or time.
std::optional<TDateTime> parse_sql_datetime(std::string_view text);

// Exact: "-123.4567" (sign, digits, optional point and fraction); digits past the
// fourth decimal round half away from zero. Empty when the text is not such a number
// or lies outside Currency's range.
std::optional<Currency> parse_currency(std::string_view text);
// Rounded to four decimals as from_double does; empty outside Currency's range (or NaN).
std::optional<Currency> currency_from_double(double v);

// "XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX" in upper case, in braces when asked.
std::string guid_to_string(const TGUID& guid, bool braces = true);
// Reads a GUID with or without braces, hex digits in either case.
std::optional<TGUID> parse_guid(std::string_view text);

namespace data {
// The value of a parameter, a field or a caller's statement value. Text, memo and blob
// content are std::string (UTF-8 text, raw bytes for blobs); all integer types are
// int64; float types double. One type from a controller to the database, so a rule
// about values is written once.
using DataValue = std::variant<std::monostate, std::string, std::int64_t, double, Currency, bool, TDateTime, TGUID>;
}  // namespace data

inline Currency Currency::from_double(double v) {
    const double s = v * scale;
    return Currency{static_cast<std::int64_t>(s < 0 ? s - 0.5 : s + 0.5)};
}

}  // namespace tovrel
