/*
 * Gives SQLite the functions and the collation through which translated statements follow SQL
 * Server's rules for conversion, arithmetic, LIKE, text length, row counts and the clock.
 * register_functions installs them on one connection; from then on SQLite calls them back with raw
 * values while a statement runs, and they answer through the call's context. Conversions go from
 * fn_to, which classifies the type names, to convert, which leans on the small parsers and
 * formatters near the top. Failures go through result_error, and error_message must be called on
 * the thread that ran the statement to recover a text containing a NUL. The fixed clock is shared
 * by the whole process under a mutex, while the raised message, the type cache and the random
 * generator belong to each thread.
 */
#include "platform/data/tsql/functions.hpp"

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <limits>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <string_view>
#include <unordered_map>

#include "platform/base/bounded_cache.hpp"
#include "platform/base/calendar.hpp"
#include "platform/data/tsql/catalogue.hpp"
#include "platform/data/tsql/text.hpp"
#include "platform/text/ascii.hpp"

namespace tovrel::tsql {

namespace {

// ---- clock ------------------------------------------------------------------------

std::mutex clock_mutex;
// Empty means the real clock is used. Read and written only under clock_mutex.
std::optional<std::chrono::system_clock::time_point> fixed_now;

// Returns a copy made while the lock is held, so set_fixed_clock can change the value at once
// afterwards.
std::chrono::system_clock::time_point now() {
    std::lock_guard lock(clock_mutex);
    return fixed_now ? *fixed_now : std::chrono::system_clock::now();
}

// ---- small helpers ----------------------------------------------------------------

std::string_view value_text(sqlite3_value* v) {
    // The text must be fetched before its size: sqlite3_value_text may convert the value, and
    // sqlite3_value_bytes then measures the converted form. The view points into SQLite's memory,
    // so it must not outlive the call or a later conversion of the same value. NULL gives an empty
    // view, and NULs inside the text are kept because the length is explicit.
    const auto* p = reinterpret_cast<const char*>(sqlite3_value_text(v));
    return p ? std::string_view(p, static_cast<std::size_t>(sqlite3_value_bytes(v))) : std::string_view();
}

// The view returned still points into the caller's text; nothing is copied.
std::string_view trim_blanks(std::string_view s) { return text::trim(s, " \t\n\r"); }

// The last message a function raised on this thread, whole (see error_message).
thread_local std::string raised_message;

void result_error(sqlite3_context* ctx, const std::string& message) {
    // A message can quote a user's value, and that value may hold a NUL at which SQLite's own
    // message ends. Only such messages are kept aside; the others reach the caller whole through
    // SQLite.
    if (message.find('\0') != std::string::npos) raised_message = message;
    sqlite3_result_error(ctx, message.c_str(), static_cast<int>(message.size()));
}

// Text of a value as SQL Server's implicit conversion to nvarchar writes it.
std::string text_of(sqlite3_value* v) {
    // SQLite would write the float 3.0 as "3.0", while float_to_text writes "3".
    if (sqlite3_value_type(v) == SQLITE_FLOAT) return float_to_text(sqlite3_value_double(v));
    return std::string(value_text(v));
}

// Parses an integer the way SQL Server converts nvarchar to int: blanks around, a sign, digits.
enum class Parse { ok, syntax, overflow };
// Leaves out untouched unless the result is ok. The first problem met decides the result: "12x" is
// a syntax error, but twenty nines followed by x are an overflow, since the scan stops before it
// reaches the letter.
Parse parse_integer(std::string_view s, std::int64_t& out) {
    s = trim_blanks(s);
    // Empty or blank text converts to 0, not to an error.
    if (s.empty()) {
        out = 0;
        return Parse::ok;
    }
    bool negative = false;
    if (s.front() == '+' || s.front() == '-') {
        negative = s.front() == '-';
        s.remove_prefix(1);
    }
    // A sign with nothing after it is no number. A blank between the sign and the digits fails in
    // the loop below.
    if (s.empty()) return Parse::syntax;
    unsigned long long acc = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return Parse::syntax;
        // Checked before multiplying, so that acc * 10 + 9 can never wrap around and pass for a
        // small number.
        if (acc > (std::numeric_limits<unsigned long long>::max() - 9) / 10) return Parse::overflow;
        acc = acc * 10 + static_cast<unsigned>(c - '0');
    }
    // The negative side reaches one further: 9223372036854775808 is accepted after a minus sign
    // and refused without one.
    if (acc > static_cast<unsigned long long>(std::numeric_limits<std::int64_t>::max()) + (negative ? 1 : 0))
        return Parse::overflow;
    // Negated while still unsigned, because the magnitude of the lowest value does not fit in a
    // signed 64-bit integer.
    out = negative ? static_cast<std::int64_t>(0 - acc) : static_cast<std::int64_t>(acc);
    return Parse::ok;
}

// Returns false unless the whole text is one finite number. As in parse_integer, blank text gives
// 0, so callers that must refuse it have to test for it themselves.
bool parse_float(std::string_view s, double& out) {
    s = trim_blanks(s);
    if (s.empty()) {
        out = 0;
        return true;
    }
    // Keeps out forms that strtod takes but this conversion does not: "inf", "nan" and hexadecimal
    // such as "0x10".
    for (char c : s)
        if (!((c >= '0' && c <= '9') || c == '.' || c == '+' || c == '-' || c == 'e' || c == 'E')) return false;
    // strtod needs a terminating NUL, which a view does not promise.
    const std::string copy(s);
    char* end = nullptr;
    errno = 0;
    out = std::strtod(copy.c_str(), &end);
    // The end check refuses leftovers such as the second point in "1.2.3", and also a lone sign,
    // where strtod consumes nothing. ERANGE refuses values too large for a double, such as
    // "1e400".
    return end == copy.c_str() + copy.size() && errno != ERANGE && std::isfinite(out);
}

using calendar::days_from_civil;
// Adapts the calendar's result to the separate int and unsigned variables that datetime_style0
// works with.
void civil_from_days(std::int64_t z, int& y, unsigned& m, unsigned& d) {
    const calendar::CivilDate c = calendar::civil_from_days(z);
    y = static_cast<int>(c.year);
    m = c.month;
    d = c.day;
}
constexpr std::int64_t days_1900 = -25567;  // 1900-01-01 from 1970-01-01

// A date-time text (calendar::parse_sql_date_time, blanks around ignored) as milliseconds
// since 1900-01-01; false when the text is no date.
bool parse_datetime(std::string_view s, std::int64_t& ms_since_1900) {
    const std::optional<calendar::DayTime> t = calendar::parse_sql_date_time(trim_blanks(s));
    if (!t) return false;
    // The calendar counts days from 1970, so taking away the negative days_1900 moves the origin
    // back. For 1970-01-01 at midnight this is 25567 * 86400000 = 2208988800000.
    ms_since_1900 = (t->day - days_1900) * calendar::ms_per_day + t->ms;
    return true;
}

// The inverse of parse_datetime: the day offset removed there is added back before formatting.
std::string format_ms_since_1900(std::int64_t ms) {
    calendar::DayTime t = calendar::day_time_of_ms(ms);
    t.day += days_1900;
    return calendar::format_sql_date_time(t);
}

// CAST(datetime AS nvarchar), style 0: "Jan  1 2020 12:00AM".
std::string datetime_style0(std::int64_t ms) {
    // Division truncates toward zero, so an instant before 1900 leaves a negative rest. For ms =
    // -1 the quotient is 0 and the rest -1; the correction makes them day -1 and 86399999, which
    // is Dec 31 1899 11:59PM.
    std::int64_t days = ms / 86400000, rest = ms % 86400000;
    if (rest < 0) {
        rest += 86400000;
        --days;
    }
    int y;
    unsigned m, d;
    civil_from_days(days + days_1900, y, m, d);
    static constexpr const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                             "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    // Seconds and milliseconds are dropped, not rounded. Hours 0 and 12 are both written as 12
    // below, told apart by AM and PM.
    const int hour = static_cast<int>(rest / 3600000), minute = static_cast<int>(rest / 60000 % 60);
    char buf[40];
    std::snprintf(buf, sizeof buf, "%s %2u %d %2d:%02d%s", months[m - 1], d, y, hour % 12 == 0 ? 12 : hour % 12, minute,
                  hour < 12 ? "AM" : "PM");
    return buf;
}

// Digits after the point, read from the type's text: "decimal(10,2)" gives 2, and a type without a
// comma, such as "decimal(10)", gives 0.
int decimal_scale(const SqlType& t) {
    if (t.cls == TypeClass::money) return 4;
    const std::size_t comma = t.name.find(',');
    if (comma == std::string::npos) return 0;
    return std::atoi(t.name.c_str() + comma + 1);
}
// Halves go away from zero: 1.25 at scale 1 becomes 12.5, then 13, then 1.3, and -1.25 becomes
// -1.3.
double round_to(double v, int scale) {
    const double f = std::pow(10.0, scale);
    return std::round(v * f) / f;
}
// The length in a type's parentheses, so "nvarchar(20)" gives 20. npos stands for no limit and is
// what truncate_chars expects for it.
std::size_t text_length_of(const SqlType& t) {
    const std::size_t paren = t.name.find('(');
    if (paren == std::string::npos) {
        // CAST(x AS nvarchar) without a length keeps 30 characters; text and ntext keep all.
        return (t.name == "text" || t.name == "ntext") ? std::string::npos : 30;
    }
    if (t.name.compare(paren + 1, 3, "max") == 0) return std::string::npos;
    return static_cast<std::size_t>(std::atol(t.name.c_str() + paren + 1));
}
// Counts code points, not bytes, and so cuts only between characters: keeping one character of
// "éa" keeps two bytes. A shorter text comes back unchanged, without padding.
std::string truncate_chars(std::string s, std::size_t n) {
    if (n == std::string::npos) return s;
    std::size_t i = 0, count = 0;
    while (i < s.size() && count < n) {
        next_code_point(s, i);
        ++count;
    }
    s.resize(i);
    return s;
}

std::string quote_for_message(std::string_view s) { return std::string(s); }

// tinyint is unsigned here. A name not listed, such as bigint, takes the whole 64-bit range, which
// the argument's type already ensures.
bool integer_in_range(const SqlType& t, std::int64_t v) {
    const std::string_view n = std::string_view(t.name).substr(0, t.name.find('('));
    if (n == "int") return v >= INT32_MIN && v <= INT32_MAX;
    if (n == "smallint") return v >= INT16_MIN && v <= INT16_MAX;
    if (n == "tinyint") return v >= 0 && v <= 255;
    return true;
}
std::string base_name(const SqlType& t) { return t.name.substr(0, t.name.find('(')); }

// ---- the conversion behind CAST, CONVERT and implicit conversions -----------------

void convert(sqlite3_context* ctx, sqlite3_value* v, const SqlType& to, const SqlType& from) {
    // The type SQLite stored the value with picks the way to read it, while `to` picks the result
    // and `from` refines a few cases: dates held as text, and the digits written for money and
    // decimal. Each path sets exactly one result or error on ctx before it returns.
    const int vt = sqlite3_value_type(v);
    if (vt == SQLITE_NULL) {
        sqlite3_result_null(ctx);
        return;
    }
    // Only for error messages: the declared text type when it is known, for example varchar,
    // otherwise nvarchar. It stays empty for values that are not text.
    const std::string source = vt == SQLITE_TEXT
                                   ? (from.cls == TypeClass::text && !from.name.empty() ? base_name(from) : "nvarchar")
                                   : "";
    switch (to.cls) {
        case TypeClass::integer: {
            std::int64_t i = 0;
            if (vt == SQLITE_INTEGER) {
                i = sqlite3_value_int64(v);
            } else if (vt == SQLITE_FLOAT) {
                // Fractions are cut toward zero: 3.9 gives 3 and -3.9 gives -3.
                const double d = std::trunc(sqlite3_value_double(v));
                // The limit lies a little inside the 64-bit range, because casting a double beyond
                // that range is undefined. Written as a negation so that NaN, which fails every
                // comparison, is refused too.
                if (!(d >= -9.2e18 && d <= 9.2e18)) {
                    result_error(ctx,
                                 "Arithmetic overflow error converting expression to data type " + base_name(to) + ".");
                    return;
                }
                i = static_cast<std::int64_t>(d);
            } else if (vt == SQLITE_TEXT) {
                const std::string_view s = value_text(v);
                const Parse p = parse_integer(s, i);
                if (p == Parse::syntax) {
                    result_error(ctx, "Conversion failed when converting the " + source + " value '" +
                                          quote_for_message(s) + "' to data type " + base_name(to) + ".");
                    return;
                }
                // The range is tested here as well as after the branches because text has its own
                // message: for tinyint, the text '300' is reported here and the number 300 by the
                // later test.
                if (p == Parse::overflow || !integer_in_range(to, i)) {
                    result_error(ctx, "The conversion of the " + source + " value '" + quote_for_message(s) +
                                          "' overflowed an " + base_name(to) + " column.");
                    return;
                }
            } else {
                result_error(ctx, "Explicit conversion from data type varbinary to " + base_name(to) + " is not allowed.");
                return;
            }
            if (!integer_in_range(to, i)) {
                result_error(ctx, "Arithmetic overflow error converting expression to data type " + base_name(to) + ".");
                return;
            }
            sqlite3_result_int64(ctx, i);
            return;
        }
        case TypeClass::bit: {
            if (vt == SQLITE_INTEGER) {
                sqlite3_result_int(ctx, sqlite3_value_int64(v) != 0);
                return;
            }
            if (vt == SQLITE_FLOAT) {
                sqlite3_result_int(ctx, sqlite3_value_double(v) != 0.0);
                return;
            }
            // Besides the words true and false, text is read as an integer and any value other
            // than 0 gives 1: '2' becomes 1, and blank text becomes 0.
            const std::string_view s = trim_blanks(value_text(v));
            if (same_name(s, "true")) {
                sqlite3_result_int(ctx, 1);
                return;
            }
            if (same_name(s, "false")) {
                sqlite3_result_int(ctx, 0);
                return;
            }
            std::int64_t i;
            if (parse_integer(s, i) == Parse::ok) {
                sqlite3_result_int(ctx, i != 0);
                return;
            }
            // Quotes the value as it was given, with its blanks, and not the trimmed form that was
            // compared.
            result_error(ctx, "Conversion failed when converting the " + source + " value '" +
                                  quote_for_message(value_text(v)) + "' to data type bit.");
            return;
        }
        case TypeClass::floating:
        case TypeClass::money:
        case TypeClass::decimal: {
            double d;
            if (vt == SQLITE_INTEGER) {
                d = static_cast<double>(sqlite3_value_int64(v));
            } else if (vt == SQLITE_FLOAT) {
                d = sqlite3_value_double(v);
            } else if (vt == SQLITE_TEXT && from.cls == TypeClass::datetime && to.cls == TypeClass::floating) {
                std::int64_t ms;
                // A date becomes days since 1900-01-01 with the time as a fraction: noon on
                // 1900-01-02 is 129600000 ms, which gives 1.5.
                if (!parse_datetime(value_text(v), ms)) {
                    result_error(ctx, "Conversion failed when converting date and/or time from character string.");
                    return;
                }
                d = static_cast<double>(ms) / 86400000.0;
            } else if (vt == SQLITE_TEXT && parse_float(value_text(v), d)) {
                // parse_float reads blank text as 0. That result is accepted for float only;
                // decimal and money raise an error.
                if (to.cls != TypeClass::floating && trim_blanks(value_text(v)).empty()) {
                    result_error(ctx, "Error converting data type " + source + " to numeric.");
                    return;
                }
            } else {
                // Reached by text that is no number and by binary values; for the latter source is
                // empty, so varbinary is named instead.
                result_error(
                    ctx, to.cls == TypeClass::money
                             ? std::string("Cannot convert a char value to money. The char value has incorrect syntax.")
                             : "Error converting data type " + (source.empty() ? std::string("varbinary") : source) +
                                   " to " + (to.cls == TypeClass::floating ? "float" : "numeric") + ".");
                return;
            }
            // Decimal and money are carried as doubles, so the declared scale is applied by
            // rounding: 1.239 as decimal(5,2) becomes 1.24.
            if (to.cls != TypeClass::floating) d = round_to(d, decimal_scale(to));
            sqlite3_result_double(ctx, d);
            return;
        }
        case TypeClass::text: {
            std::string s;
            if (vt == SQLITE_INTEGER) {
                s = std::to_string(sqlite3_value_int64(v));
            } else if (vt == SQLITE_FLOAT) {
                const double d = sqlite3_value_double(v);
                if (from.cls == TypeClass::money) {
                    char buf[64];
                    // Money is written with two decimals although its scale is 4: 1.2345 gives
                    // "1.23".
                    std::snprintf(buf, sizeof buf, "%.2f", d);
                    s = buf;
                } else if (from.cls == TypeClass::decimal) {
                    // Large enough for the 309 integer digits of the greatest double together with
                    // a sign, a point and a scale of up to 38 digits.
                    char buf[400];
                    std::snprintf(buf, sizeof buf, "%.*f", decimal_scale(from), d);
                    s = buf;
                } else {
                    s = float_to_text(d);
                }
            } else if (from.cls == TypeClass::datetime) {
                std::int64_t ms;
                // A text that does not parse as a date is passed on as it stands instead of
                // raising an error.
                s = parse_datetime(value_text(v), ms) ? datetime_style0(ms) : std::string(value_text(v));
            } else {
                s = std::string(value_text(v));
            }
            // Cutting is silent here: 'abcdef' as nvarchar(3) gives 'abc'. Storing into a column
            // is stricter, see fn_fit.
            s = truncate_chars(std::move(s), text_length_of(to));
            sqlite3_result_text(ctx, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
            return;
        }
        case TypeClass::datetime: {
            std::int64_t ms;
            if (vt == SQLITE_INTEGER || vt == SQLITE_FLOAT) {
                // A number counts days since 1900-01-01, the reverse of the conversion to float:
                // 1.5 is noon on 1900-01-02. Rounding to the nearest millisecond absorbs the error
                // of the binary fraction.
                ms = static_cast<std::int64_t>(std::llround(sqlite3_value_double(v) * 86400000.0));
            } else if (!parse_datetime(value_text(v), ms)) {
                result_error(ctx, "Conversion failed when converting date and/or time from character string.");
                return;
            }
            // Text input is written anew as well, so whatever accepted form a date came in, it
            // leaves in the one form of format_ms_since_1900.
            const std::string s = format_ms_since_1900(ms);
            sqlite3_result_text(ctx, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
            return;
        }
        case TypeClass::guid: {
            std::string s(trim_blanks(value_text(v)));
            // Braces are accepted only as a pair around exactly 36 characters.
            if (s.size() == 38 && s.front() == '{' && s.back() == '}') s = s.substr(1, 36);
            bool ok = s.size() == 36;
            // Wants hyphens at positions 8, 13, 18 and 23 and hexadecimal digits elsewhere, and
            // stops at the first mismatch. The letters are raised to upper case on the way, the
            // form that fn_newid produces too.
            for (std::size_t i = 0; ok && i < s.size(); ++i) {
                const char c = s[i];
                if (i == 8 || i == 13 || i == 18 || i == 23) ok = c == '-';
                else ok = std::isxdigit(static_cast<unsigned char>(c)) != 0;
                s[i] = text::upper_ascii(c);
            }
            if (!ok) {
                result_error(ctx, "Conversion failed when converting from a character string to uniqueidentifier.");
                return;
            }
            sqlite3_result_text(ctx, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
            return;
        }
        case TypeClass::binary:
        case TypeClass::unknown: sqlite3_result_value(ctx, v); return;
    }
}

// The type arguments of tsql_to are constants of the statement text, so their parsed
// form is kept per thread by their text. (Not as the call's auxiliary data: SQLite keeps
// that in one list per statement run and searches it on every call, so a statement of
// thousands of conversions, a long IN list, would cost the square of their number.)
SqlType classified(std::string_view text) {
    thread_local base::BoundedCache<SqlType> known(1024);  // type texts are few; bounded all the same
    // Returned as a copy, so the second lookup in fn_to cannot disturb the type obtained by the
    // first.
    if (const SqlType* found = known.find(text)) return *found;
    return *known.put(text, classify(text));
}

void fn_to(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    const SqlType to = classified(value_text(argv[1]));
    // The optional third argument is the source type, or one of the two markers tested below,
    // "implicit" and "assigned". With two arguments the source is a default SqlType.
    const SqlType from = argc > 2 ? classified(value_text(argv[2])) : SqlType{};
    // An implicit conversion of a value of unknown type (a parameter) converts text only:
    // a number keeps its own type, as a typed parameter does on SQL Server.
    if (from.name == "implicit" && sqlite3_value_type(argv[0]) != SQLITE_TEXT) {
        sqlite3_result_value(ctx, argv[0]);
        return;
    }
    // Stored into a column, a number of unknown type keeps its value unless the column is
    // an integer one that cannot hold it.
    if (from.name == "assigned" && sqlite3_value_type(argv[0]) != SQLITE_TEXT && to.cls != TypeClass::integer) {
        sqlite3_result_value(ctx, argv[0]);
        return;
    }
    // What arrives here under "assigned" is text, or a value bound for an integer column, where
    // convert cuts the fraction and checks the range.
    convert(ctx, argv[0], to, from);
}

// ---- arithmetic -------------------------------------------------------------------

// A text operand of arithmetic takes the type of the numeric operand, as SQL Server converts it.
bool numeric_operand(sqlite3_context* ctx, sqlite3_value* v, int other_type, sqlite3_int64& i, double& d, bool& is_int) {
    // Fills either i or d and says which through is_int. When it returns false the error is
    // already set on ctx, and the caller must simply return.
    const int t = sqlite3_value_type(v);
    if (t == SQLITE_INTEGER) {
        i = sqlite3_value_int64(v);
        is_int = true;
        return true;
    }
    if (t == SQLITE_FLOAT) {
        d = sqlite3_value_double(v);
        is_int = false;
        return true;
    }
    const std::string_view s = value_text(v);
    // Beside a float, text is read as a float. Beside anything else it must be an integer within
    // int's 32 bits: '2.5' works with 1.5 but fails with 1.
    if (other_type == SQLITE_FLOAT) {
        if (parse_float(s, d)) {
            is_int = false;
            return true;
        }
        result_error(ctx, "Error converting data type nvarchar to float.");
        return false;
    }
    std::int64_t parsed;
    if (parse_integer(s, parsed) == Parse::ok && parsed >= INT32_MIN && parsed <= INT32_MAX) {
        i = parsed;
        is_int = true;
        return true;
    }
    result_error(ctx, "Conversion failed when converting the nvarchar value '" + std::string(s) + "' to data type int.");
    return false;
}

// Shared frame of plus, division and modulo: NULL on either side gives NULL, two integers go to
// int_op, and any other pair goes to real_op as doubles. The operations set the result themselves,
// so that they can raise errors.
template <class IntOp, class RealOp>
void arithmetic(sqlite3_context* ctx, sqlite3_value** argv, IntOp int_op, RealOp real_op) {
    // Both types are read before any text is fetched, because SQLite does not define a value's
    // type once it has been converted.
    const int ta = sqlite3_value_type(argv[0]), tb = sqlite3_value_type(argv[1]);
    if (ta == SQLITE_NULL || tb == SQLITE_NULL) {
        sqlite3_result_null(ctx);
        return;
    }
    sqlite3_int64 ia = 0, ib = 0;
    double da = 0, db = 0;
    bool a_int = false, b_int = false;
    if (!numeric_operand(ctx, argv[0], tb, ia, da, a_int) || !numeric_operand(ctx, argv[1], ta, ib, db, b_int)) return;
    if (a_int && b_int) {
        int_op(ctx, ia, ib);
        return;
    }
    real_op(ctx, a_int ? static_cast<double>(ia) : da, b_int ? static_cast<double>(ib) : db);
}

void fn_plus(sqlite3_context* ctx, int, sqlite3_value** argv) {
    const int ta = sqlite3_value_type(argv[0]), tb = sqlite3_value_type(argv[1]);
    if (ta == SQLITE_NULL || tb == SQLITE_NULL) {
        sqlite3_result_null(ctx);
        return;
    }
    // Two texts are concatenated, so '1' + '2' is '12', while '1' + 2 goes on to arithmetic and
    // gives 3. The NULL test has to come first, since NULL joined to a text is NULL.
    if (ta == SQLITE_TEXT && tb == SQLITE_TEXT) {
        std::string s(value_text(argv[0]));
        s += value_text(argv[1]);
        sqlite3_result_text(ctx, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
        return;
    }
    arithmetic(
        ctx, argv,
        [](sqlite3_context* c, sqlite3_int64 a, sqlite3_int64 b) {
            sqlite3_int64 r;
            // Signed overflow is undefined in C++, so the sum is tested by the builtin instead of
            // being examined afterwards.
            if (__builtin_add_overflow(a, b, &r))
                result_error(c, "Arithmetic overflow error converting expression to data type bigint.");
            else sqlite3_result_int64(c, r);
        },
        [](sqlite3_context* c, double a, double b) { sqlite3_result_double(c, a + b); });
}

constexpr const char* divide_by_zero = "Divide by zero error encountered.";

// Integer division cuts toward zero: -7 / 2 gives -3. The lowest 64-bit value divided by -1 has no
// representable result and would trap on some processors, so it is caught before dividing.
void fn_div(sqlite3_context* ctx, int, sqlite3_value** argv) {
    arithmetic(
        ctx, argv,
        [](sqlite3_context* c, sqlite3_int64 a, sqlite3_int64 b) {
            if (b == 0) result_error(c, divide_by_zero);
            else if (a == std::numeric_limits<sqlite3_int64>::min() && b == -1)
                result_error(c, "Arithmetic overflow error converting expression to data type bigint.");
            else sqlite3_result_int64(c, a / b);
        },
        [](sqlite3_context* c, double a, double b) {
            if (b == 0.0) result_error(c, divide_by_zero);
            else sqlite3_result_double(c, a / b);
        });
}

// The sign follows the dividend: -7 % 3 gives -1. A divisor of -1 is answered with 0 directly,
// because the lowest 64-bit value % -1 is undefined in C++.
void fn_mod(sqlite3_context* ctx, int, sqlite3_value** argv) {
    arithmetic(
        ctx, argv,
        [](sqlite3_context* c, sqlite3_int64 a, sqlite3_int64 b) {
            if (b == 0) result_error(c, divide_by_zero);
            else if (b == -1) sqlite3_result_int64(c, 0);
            else sqlite3_result_int64(c, a % b);
        },
        [](sqlite3_context* c, double a, double b) {
            if (b == 0.0) result_error(c, divide_by_zero);
            else sqlite3_result_double(c, std::fmod(a, b));
        });
}

// ---- text ---------------------------------------------------------------------------

void fn_like(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    // SQLite turns x LIKE y into like(y, x), so the pattern is argument 0 and the tested value
    // argument 1.
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL || sqlite3_value_type(argv[1]) == SQLITE_NULL) {
        sqlite3_result_null(ctx);
        return;
    }
    // Remains 0 when the statement has no ESCAPE clause. The kept pattern is compared on it below,
    // because it is stored under the pattern argument alone and the escape could differ.
    char32_t escape = 0;
    if (argc == 3) {
        const std::string_view e = value_text(argv[2]);
        std::size_t i = 0;
        if (e.empty()) {
            result_error(ctx, "The invalid escape character \"\" was specified in a LIKE predicate.");
            return;
        }
        escape = next_code_point(e, i);
    }
    const std::string value = text_of(argv[1]);
    // A statement's pattern is the same on every row: compiled on the first and kept with
    // the statement, which drops it when the argument changes or the statement ends.
    if (const auto* kept = static_cast<const LikePattern*>(sqlite3_get_auxdata(ctx, 0)); kept && kept->escape() == escape) {
        sqlite3_result_int(ctx, kept->matches(value) ? 1 : 0);
        return;
    }
    auto compiled = std::make_unique<LikePattern>(text_of(argv[0]), escape);
    sqlite3_result_int(ctx, compiled->matches(value) ? 1 : 0);
    // Last: SQLite may destroy what it is given before the call returns.
    sqlite3_set_auxdata(ctx, 0, compiled.release(), [](void* p) { delete static_cast<LikePattern*>(p); });
}

// The range of integers whose text a LIKE pattern can match: the one number a pattern
// without wildcards spells in its plain form, else every integer. Integer columns of the
// embedded tables hold only integers, so the range never drops a row the LIKE keeps.
template <bool Highest>
void fn_like_integer_bound(sqlite3_context* ctx, int, sqlite3_value** argv) {
    // The lower and the upper bound are separate SQL functions from this one template. For '42'
    // both give 42; for '4%' or NULL they give the lowest and the highest 64-bit integer, which
    // excludes nothing.
    constexpr auto lowest = std::numeric_limits<sqlite3_int64>::min(), highest = std::numeric_limits<sqlite3_int64>::max();
    sqlite3_int64 number = Highest ? highest : lowest;
    if (sqlite3_value_type(argv[0]) != SQLITE_NULL) {
        const std::string_view pattern = value_text(argv[0]);
        const std::string_view digits = pattern.starts_with('-') ? pattern.substr(1) : pattern;
        // Only a spelling that an integer itself would produce counts: '007', '+7' and '-0' match
        // no integer's text exactly, so they keep the full range. Nineteen digits can still exceed
        // 64 bits; from_chars then reports an error and the full range stays.
        const bool plain = !digits.empty() && digits.size() <= 19 &&
                           std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }) &&
                           (digits.front() != '0' || pattern == "0");
        sqlite3_int64 value = 0;
        if (plain && std::from_chars(pattern.data(), pattern.data() + pattern.size(), value).ec == std::errc{})
            number = value;
    }
    sqlite3_result_int64(ctx, number);
}

// Map is a template parameter, so each mapping yields a plain function pointer of the kind SQLite
// takes. Numbers are mapped through their text form.
template <std::string (*Map)(std::string_view)>
void fn_case(sqlite3_context* ctx, int, sqlite3_value** argv) {
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL) {
        sqlite3_result_null(ctx);
        return;
    }
    const std::string s = Map(text_of(argv[0]));
    sqlite3_result_text(ctx, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
}

void fn_len(sqlite3_context* ctx, int, sqlite3_value** argv) {
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL) {
        sqlite3_result_null(ctx);
        return;
    }
    // Trailing blanks do not count, and characters are counted, not bytes: 'é  ' has length 1.
    std::string s = text_of(argv[0]);
    while (!s.empty() && s.back() == ' ') s.pop_back();
    std::size_t count = 0;
    for (std::size_t i = 0; i < s.size(); ++count) next_code_point(s, i);
    sqlite3_result_int64(ctx, static_cast<sqlite3_int64>(count));
}

// tsql_fit(x, length, unit): a value stored into a column of a declared length, which SQL
// Server refuses when it is longer. `unit` says what the length counts: 0 characters
// (varchar), 1 UTF-16 units (nvarchar: a character beyond the BMP takes two), 2 bytes
// (binary). Text longer only by trailing blanks loses them, as on SQL Server.
void fn_fit(sqlite3_context* ctx, int, sqlite3_value** argv) {
    const int t = sqlite3_value_type(argv[0]);
    if (t == SQLITE_NULL) {
        sqlite3_result_null(ctx);
        return;
    }
    const auto limit = static_cast<std::size_t>(sqlite3_value_int64(argv[1]));
    const int unit = sqlite3_value_int(argv[2]);
    static const std::string truncated = "String or binary data would be truncated.";
    // Binary values are measured in bytes whatever the unit says, and they are never shortened:
    // trailing blanks are forgiven in text only.
    if (t == SQLITE_BLOB || unit == 2) {
        if (static_cast<std::size_t>(sqlite3_value_bytes(argv[0])) <= limit) sqlite3_result_value(ctx, argv[0]);
        else result_error(ctx, truncated);
        return;
    }
    const auto bytes = static_cast<std::size_t>(sqlite3_value_bytes(argv[0]));
    if (bytes <= limit) {  // no text has more characters or UTF-16 units than UTF-8 bytes
        sqlite3_result_value(ctx, argv[0]);
        return;
    }
    // Holds the text of a number for as long as the view s needs it; for text the view points
    // straight at SQLite's memory.
    const std::string converted = t == SQLITE_TEXT ? std::string() : text_of(argv[0]);
    const std::string_view s = t == SQLITE_TEXT ? value_text(argv[0]) : std::string_view(converted);
    // Counted by lead bytes first: a text that fits is not decoded.
    std::size_t units = s.size();
    // Takes away each UTF-8 continuation byte, leaving one per character. A four-byte character
    // thus counts 1, and the loop for unit 1 adds the second UTF-16 unit.
    for (const char c : s) units -= (static_cast<unsigned char>(c) & 0xC0) == 0x80;
    if (unit == 1)
        for (const char c : s) units += static_cast<unsigned char>(c) >= 0xF0;  // two UTF-16 units
    if (units <= limit) {
        sqlite3_result_value(ctx, argv[0]);
        return;
    }
    // Finds where the limit is passed; at is the first byte of the character that no longer fits.
    // 'abc  ' with limit 4 stops at byte 4, finds only blanks from there and stores 'abc '. Were
    // any other character left, the value would be refused.
    std::size_t i = 0, count = 0;
    while (i < s.size()) {
        const std::size_t at = i;
        const char32_t cp = next_code_point(s, i);
        count += unit == 1 && cp > 0xFFFF ? 2 : 1;
        if (count > limit) {
            if (s.find_first_not_of(' ', at) != std::string::npos) {
                result_error(ctx, truncated);
                return;
            }
            sqlite3_result_text64(ctx, s.data(), at, SQLITE_TRANSIENT, SQLITE_UTF8);
            return;
        }
    }
    // Reached only if decoding counts fewer units than the scan of the bytes did.
    sqlite3_result_value(ctx, argv[0]);
}

// ISNUMERIC: 1 when the text converts to int, money, decimal or float.
bool is_numeric_text(std::string_view s) {
    s = trim_blanks(s);
    if (s.empty()) return false;
    // The currency symbol is accepted before the sign only: '$-5' passes and '-$5' does not.
    if (s.front() == '$') s.remove_prefix(1);
    if (!s.empty() && (s.front() == '+' || s.front() == '-')) s.remove_prefix(1);
    if (s.empty()) return true;  // a lone sign or currency symbol converts to money 0
    std::size_t i = 0;
    // Commas are skipped before the point and end the number after it: '1,234.5' passes and
    // '1.2,3' fails. A lone point passes, a lone comma does not.
    bool digits = false, point = false;
    for (; i < s.size(); ++i) {
        const char c = s[i];
        if (c >= '0' && c <= '9') digits = true;
        else if (c == '.' && !point) point = true;
        else if (c == ',' && !point) continue;
        else break;
    }
    if (i == s.size()) return digits || point;
    // An exponent needs a digit before it and at least one after its optional sign, so '1e5' and
    // '1d-3' pass while 'e5' and '1e' fail.
    if ((s[i] == 'e' || s[i] == 'E' || s[i] == 'd' || s[i] == 'D') && digits) {
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
        if (i == s.size()) return false;
        for (; i < s.size(); ++i)
            if (s[i] < '0' || s[i] > '9') return false;
        return true;
    }
    return false;
}

void fn_isnumeric(sqlite3_context* ctx, int, sqlite3_value** argv) {
    const int t = sqlite3_value_type(argv[0]);
    // NULL answers 0 here instead of passing through as NULL.
    if (t == SQLITE_NULL) {
        sqlite3_result_int(ctx, 0);
        return;
    }
    if (t == SQLITE_INTEGER || t == SQLITE_FLOAT) {
        sqlite3_result_int(ctx, 1);
        return;
    }
    sqlite3_result_int(ctx, is_numeric_text(value_text(argv[0])) ? 1 : 0);
}

template <double (*Round)(double)>
void fn_round_to_integer(sqlite3_context* ctx, int, sqlite3_value** argv) {
    const int t = sqlite3_value_type(argv[0]);
    if (t == SQLITE_NULL) {
        sqlite3_result_null(ctx);
        return;
    }
    // An integer is its own floor and ceiling, and returning it directly keeps its type and the
    // digits a double could not hold. Other input gives a float: the floor of -1.5 is -2 and its
    // ceiling -1.
    if (t == SQLITE_INTEGER) {
        sqlite3_result_int64(ctx, sqlite3_value_int64(argv[0]));
        return;
    }
    double d;
    if (t == SQLITE_FLOAT) d = sqlite3_value_double(argv[0]);
    else if (!parse_float(value_text(argv[0]), d)) {
        result_error(ctx, "Error converting data type nvarchar to float.");
        return;
    }
    sqlite3_result_double(ctx, Round(d));
}

void fn_now(sqlite3_context* ctx, int, sqlite3_value**) {
    const std::string s = format_local_datetime(now());
    sqlite3_result_text(ctx, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
}

void fn_newid(sqlite3_context* ctx, int, sqlite3_value**) {
    // One generator per thread, seeded on first use, so no lock is needed.
    thread_local std::mt19937_64 rng{std::random_device{}()};
    const std::uint64_t a = rng(), b = rng();
    char buf[40];
    // Builds a random (version 4) identifier in the 8-4-4-4-12 form. The literal 4 marks the
    // version, and 0x8000 with 14 random bits makes the fourth group begin with 8, 9, A or B. The
    // other 122 bits are random.
    std::snprintf(buf, sizeof buf, "%08X-%04X-4%03X-%04X-%012llX", static_cast<unsigned>(a >> 32),
                  static_cast<unsigned>((a >> 16) & 0xFFFF), static_cast<unsigned>(a & 0xFFF),
                  static_cast<unsigned>(0x8000 | ((b >> 48) & 0x3FFF)),
                  static_cast<unsigned long long>(b & 0xFFFFFFFFFFFFULL));
    sqlite3_result_text(ctx, buf, -1, SQLITE_TRANSIENT);
}

// ---- paging counts ------------------------------------------------------------------

template <bool (*Bad)(sqlite3_int64), const char* const* Message>
void fn_count_check(sqlite3_context* ctx, int, sqlite3_value** argv) {
    // Returns the count as an integer, or raises an error so that a bad count stops the statement.
    // Text must be a whole number, blank text counts as 0, a float loses its fraction, and NULL or
    // binary values raise the same message as a count out of range.
    sqlite3_int64 n;
    const int t = sqlite3_value_type(argv[0]);
    if (t == SQLITE_INTEGER) {
        n = sqlite3_value_int64(argv[0]);
    } else if (t == SQLITE_TEXT) {
        std::int64_t parsed;
        if (parse_integer(value_text(argv[0]), parsed) != Parse::ok) {
            result_error(ctx, "Conversion failed when converting the nvarchar value '" +
                                  std::string(value_text(argv[0])) + "' to data type bigint.");
            return;
        }
        n = parsed;
    } else if (t == SQLITE_FLOAT) {
        n = static_cast<sqlite3_int64>(sqlite3_value_double(argv[0]));
    } else {
        result_error(ctx, *Message);
        return;
    }
    if (Bad(n)) {
        result_error(ctx, *Message);
        return;
    }
    sqlite3_result_int64(ctx, n);
}
// Offset and TOP accept 0, so they use this test; FETCH needs at least one row and uses the next.
bool negative(sqlite3_int64 n) { return n < 0; }
bool not_positive(sqlite3_int64 n) { return n <= 0; }
// fn_count_check takes the addresses of these pointers as template arguments, which requires
// objects of static storage; a string literal cannot be passed that way.
const char* const offset_message = "The offset specified in a OFFSET clause may not be negative.";
const char* const fetch_message = "The number of rows provided for a FETCH clause must be greater then zero.";
const char* const top_message = "A TOP N or FETCH rows count value may not be negative.";

// SQLite passes lengths because the texts need not end in a NUL.
int collate(void*, int la, const void* a, int lb, const void* b) {
    return collate_ci_ai(std::string_view(static_cast<const char*>(a), static_cast<std::size_t>(la)),
                         std::string_view(static_cast<const char*>(b), static_cast<std::size_t>(lb)));
}

}  // namespace

std::string format_local_datetime(std::chrono::system_clock::time_point t) {
    // Floored, not truncated, so that an instant before 1970 also falls to the earlier
    // millisecond.
    const auto ms = std::chrono::floor<std::chrono::milliseconds>(t).time_since_epoch().count();
    const auto seconds = static_cast<std::time_t>(std::chrono::floor<std::chrono::seconds>(t).time_since_epoch().count());
    std::tm local{};
    const long offset = localtime_r(&seconds, &local) ? local.tm_gmtoff : 0;  // the zone's, at that instant
    // Shifts the instant by the zone's offset and formats the sum as if it were UTC: two hours
    // east adds 7200 * 1000 ms. Should localtime_r fail, the offset is 0 and the result is in UTC.
    return calendar::format_sql_date_time(calendar::day_time_of_ms(ms + offset * 1000));
}

// Writes at most six significant digits: 1234567 becomes "1.23457e+006" and 0.5 stays "0.5".
std::string float_to_text(double v) {
    // Covers negative zero too, which printf would write as "-0".
    if (v == 0) return "0";
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.6g", v);
    std::string s = buf;
    const std::size_t e = s.find('e');
    if (e != std::string::npos) {
        // C writes e+06; SQL Server writes e+006.
        std::string exponent = s.substr(e + 2);
        while (exponent.size() < 3) exponent.insert(0, "0");
        // Keeps everything up to the exponent's sign and replaces only its digits, which are
        // padded to three; an exponent that already has three stays as it is.
        s = s.substr(0, e + 2) + exponent;
    }
    return s;
}

// Applies to every thread and connection of the process from the next call of now(); an empty
// value brings the real clock back.
void set_fixed_clock(std::optional<std::chrono::system_clock::time_point> t) {
    std::lock_guard lock(clock_mutex);
    fixed_now = t;
}

// SQLite holds functions and collations per connection, so each connection needs this call before
// it runs translated statements. Throws std::runtime_error when a function or the collation cannot
// be registered.
void register_functions(sqlite3* db) {
    // Deterministic lets SQLite reuse a result for equal arguments, and so must not be given to
    // tsql_now and tsql_newid, whose answers change between calls.
    constexpr int det = SQLITE_UTF8 | SQLITE_DETERMINISTIC;
    // Innocuous functions may also be called from views, triggers and other schema parts when the
    // connection does not trust its schema.
    constexpr int inno = det | SQLITE_INNOCUOUS;
    struct Fn {
        const char* name;
        int args;
        int flags;
        void (*fn)(sqlite3_context*, int, sqlite3_value**);
    };
    // The entries like, lower and upper replace SQLite's built-in functions of those names, so the
    // LIKE operator itself runs fn_like. Names listed twice differ in their number of arguments,
    // which SQLite treats as separate functions.
    const Fn table[] = {
        {"like", 2, inno, fn_like},
        {"like", 3, inno, fn_like},
        {"tsql_like_lowest", 1, inno, fn_like_integer_bound<false>},
        {"tsql_like_highest", 1, inno, fn_like_integer_bound<true>},
        {"lower", 1, inno, fn_case<lower_utf8>},
        {"upper", 1, inno, fn_case<upper_utf8>},
        {"tsql_now", 0, SQLITE_UTF8, fn_now},
        {"tsql_newid", 0, SQLITE_UTF8, fn_newid},
        {"tsql_plus", 2, inno, fn_plus},
        {"tsql_div", 2, inno, fn_div},
        {"tsql_mod", 2, inno, fn_mod},
        {"tsql_to", 2, inno, fn_to},
        {"tsql_to", 3, inno, fn_to},
        {"tsql_isnumeric", 1, inno, fn_isnumeric},
        {"tsql_len", 1, inno, fn_len},
        {"tsql_fit", 3, inno, fn_fit},
        {"tsql_floor", 1, inno, fn_round_to_integer<std::floor>},
        {"tsql_ceiling", 1, inno, fn_round_to_integer<std::ceil>},
        {"tsql_offset", 1, inno, fn_count_check<negative, &offset_message>},
        {"tsql_fetch", 1, inno, fn_count_check<not_positive, &fetch_message>},
        {"tsql_top", 1, inno, fn_count_check<negative, &top_message>},
    };
    for (const Fn& f : table) {
        const int rc = sqlite3_create_function_v2(db, f.name, f.args, f.flags, nullptr, f.fn, nullptr, nullptr, nullptr);
        if (rc != SQLITE_OK) throw std::runtime_error(std::string("registering ") + f.name + ": " + sqlite3_errmsg(db));
    }
    // A double-quoted name is a name, never a string literal: an unknown column must fail.
    sqlite3_db_config(db, SQLITE_DBCONFIG_DQS_DML, 0, nullptr);
    sqlite3_db_config(db, SQLITE_DBCONFIG_DQS_DDL, 0, nullptr);
    // Registered under the catalogue's collation_name; a statement or table naming that collation
    // fails on a connection where it was not registered.
    if (sqlite3_create_collation_v2(db, collation_name, SQLITE_UTF8, nullptr, collate, nullptr) != SQLITE_OK)
        throw std::runtime_error(std::string("registering the collation: ") + sqlite3_errmsg(db));
}

// Call it directly after the failure: a later call on the connection may replace SQLite's message,
// and the whole text lives in the failing thread's raised_message. That text is used only when
// SQLite's message is its exact beginning up to a NUL, so a leftover from another error is not
// mistaken for this one.
std::string error_message(sqlite3* db) {
    std::string message = sqlite3_errmsg(db);
    // SQLite cut the raised message at its first NUL: the reported text is all before it.
    if (raised_message.size() > message.size() && raised_message[message.size()] == '\0' &&
        raised_message.compare(0, message.size(), message) == 0)
        message = std::move(raised_message);
    // Cleared whether it was used or not, so that this text cannot be attached to a later error;
    // after the move its content would otherwise be unspecified.
    raised_message.clear();
    return message;
}

}  // namespace tovrel::tsql
