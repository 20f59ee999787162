#include "model/entity_json_values.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <optional>

#include "platform/text/integers.hpp"

namespace tovrel::model {
namespace json_detail {
namespace {

using calendar::CivilDate;
using calendar::civil_from_days;
using calendar::days_from_civil;
using calendar::days_in_month;

// ---- Local time ---------------------------------------------------------------------

// The zone's offset from UTC at an instant, in seconds; 0 where the C library cannot say.
long offset_at_instant(std::int64_t utc_seconds) {
    const std::time_t t = static_cast<std::time_t>(utc_seconds);
    std::tm local{};
    return localtime_r(&t, &local) ? local.tm_gmtoff : 0;
}

// The zone's offset at a wall-clock time given in seconds. A clock time that came twice
// (the clock put back) gets one of its two offsets, always the same; one that never came
// (the clock put forward over it) gets the offset from before the change. mktime is not
// used: its answer for such times depends on what it was asked before.
long offset_of_wall(std::int64_t wall_seconds) {
    const long guess = offset_at_instant(wall_seconds);
    const long first = offset_at_instant(wall_seconds - guess);
    if (first == guess) return guess;
    const long second = offset_at_instant(wall_seconds - first);
    if (second == first) return first;
    return std::min(first, second);  // the clock went forward: the offset grew
}

struct LocalTime {
    DayTime time;
    long offset = 0;  // seconds east of UTC at that instant
};

// The local wall-clock time of a UTC instant given in seconds and milliseconds.
LocalTime local_from_utc(std::int64_t utc_seconds, std::int64_t ms) {
    const std::time_t t = static_cast<std::time_t>(utc_seconds);
    std::tm local{};
    if (!localtime_r(&t, &local)) throw EntityJsonError(500, "Date-time out of range");
    const std::int64_t day = days_from_civil(local.tm_year + 1900, static_cast<unsigned>(local.tm_mon + 1),
                                             static_cast<unsigned>(local.tm_mday));
    return {{day, (local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec) * std::int64_t{1000} + ms}, local.tm_gmtoff};
}

// The stored local time a text names by its clock time `wall` and its offset `named`
// (seconds). Where that offset is the zone's own at the instant the text names, the
// text is that instant, whatever clock a client wrote it on. Otherwise the text may
// come from the writer for a wall-clock time that no instant has, the clock having
// been put forward over it (Sao Paulo's midnight at the start of summer time, the
// first seconds of standard time after local mean time): the writer gave such a time
// the offset from before the change, and the time is found again by that offset.
DayTime stored_time(const DayTime& wall, long named) {
    const std::int64_t instant = wall.day * 86400 + wall.ms / 1000 - named;
    const LocalTime at_instant = local_from_utc(instant, wall.ms % 1000);
    if (written_offset(at_instant.offset) == named) return at_instant.time;
    const long before = offset_at_instant(instant - 86400);
    if (written_offset(before) == named) {
        const DayTime skipped = shifted(wall, (before - named) * 1000);
        if (local_offset_at(skipped) == before) return skipped;  // the writer's text for that time
    }
    return at_instant.time;
}

// ---- Reading values ---------------------------------------------------------------

[[noreturn]] void fail_typecast(const Member& m, Kind actual, int status = 400) {
    throw EntityJsonError(status, "Invalid class typecast for property " + quoted(m.json_key) +
                                      " [Expected: " + std::string(persistence::value_type_name(m.type)) +
                                      ", Actual: " + std::string(kind_name(actual)) + "]");
}

// `range`: what the member holds, where its type alone does not say it.
[[noreturn]] void fail_range(const Member& m, std::string_view value, std::string_view range = {}) {
    throw EntityJsonError(400, "Value " + std::string(value) + " is out of range for property " + quoted(m.json_key) +
                                   " [Expected: " + std::string(persistence::value_type_name(m.type)) +
                                   (range.empty() ? "" : " from " + std::string(range)) + "]");
}

bool is_number(Kind k) {
    return k == Kind::integer || k == Kind::long_integer || k == Kind::ulong_integer || k == Kind::fractional;
}

template <class T>
T narrowed(const Member& m, const Captured& n, std::int64_t v) {
    if (v < std::numeric_limits<T>::min() || v > std::numeric_limits<T>::max()) fail_typecast(m, n.kind);
    return static_cast<T>(v);
}

void read_integer(const Member& m, const Captured& n, Value& slot) {
    std::int64_t value;
    if (n.kind == Kind::string) {
        // A string that holds a 32-bit decimal integer, signed, with nothing around it.
        const auto v = text::parse_integer<std::int32_t>(n.text, {.leading_blanks = ""});
        if (!v) fail_typecast(m, n.kind);
        value = *v;
    } else if (n.kind == Kind::integer || n.kind == Kind::long_integer || n.kind == Kind::ulong_integer) {
        value = n.integer;
    } else {
        fail_typecast(m, n.kind);
    }
    // An integer the member cannot hold is refused: cutting it to the member's width
    // would store another number.
    if (n.kind == Kind::ulong_integer) fail_typecast(m, n.kind);  // past every member's range
    switch (m.type) {
        case ValueType::uint8: slot = narrowed<std::uint8_t>(m, n, value); break;
        case ValueType::int16: slot = narrowed<std::int16_t>(m, n, value); break;
        default: slot = narrowed<std::int32_t>(m, n, value); break;
    }
}

void read_float(const Member& m, const Captured& n, Value& slot) {
    if (!is_number(n.kind)) fail_typecast(m, n.kind);
    const double v = n.as_double();
    if (!std::isfinite(v)) fail_range(m, n.text);
    if (m.type == ValueType::float32) {
        if (!persistence::fits_float32(v)) fail_range(m, n.text);
        slot = static_cast<float>(v);
    } else if (m.type == ValueType::float64) {
        slot = v;
    } else {
        // Currency holds value * 10000 in 64 bits; integers convert exactly.
        constexpr std::int64_t max_whole = std::numeric_limits<std::int64_t>::max() / Currency::scale;
        if (n.kind == Kind::integer || n.kind == Kind::long_integer) {
            if (n.integer > max_whole || n.integer < -max_whole) fail_range(m, n.text);
            slot = Currency{n.integer * Currency::scale};
        } else {
            if (std::fabs(v) >= static_cast<double>(max_whole)) fail_range(m, n.text);
            slot = Currency::from_double(v);
        }
    }
}

void read_datetime(const Member& m, const Captured& n, Value& slot) {
    TDateTime value;
    if (n.kind == Kind::string) value = parse_iso8601(n.text);
    else if (is_number(n.kind)) value = TDateTime{n.as_double()};
    else fail_typecast(m, n.kind);
    // Every date-time column is SQL Server's datetime: a value it cannot hold is refused
    // here, before anything is written, on either database.
    if (!fits_sql_datetime(value)) fail_range(m, n.text, sql_datetime_range);
    slot = value;
}

void read_boolean(const Member& m, const Captured& n, Value& slot) {
    switch (n.kind) {
        case Kind::boolean: slot = n.boolean; break;
        case Kind::integer: slot = n.integer != 0; break;
        case Kind::string: {
            const std::string_view s = n.text;
            if (text::iequals_ascii(s, "true")) slot = true;
            else if (text::iequals_ascii(s, "false")) slot = false;
            else
                throw EntityJsonError(500,
                                      "Cannot deserialize " + quoted("property " + m.json_key) + " from mapped values");
            break;
        }
        default: fail_typecast(m, n.kind);
    }
}

void read_nullable_int32(const Member& m, const Captured& n, Value& slot) {
    const std::string key = quoted(m.json_key);
    switch (n.kind) {
        case Kind::null: slot = NullableInt32{}; break;
        case Kind::integer: slot = NullableInt32{static_cast<std::int32_t>(n.integer)}; break;
        case Kind::long_integer:
        case Kind::ulong_integer: throw EntityJsonError(500, "Cannot deserialize long integer value for " + key);
        case Kind::fractional: throw EntityJsonError(500, "Cannot deserialize floating-point value for " + key);
        case Kind::boolean: throw EntityJsonError(500, "Cannot deserialize boolean value for " + key);
        case Kind::object: throw EntityJsonError(500, "Cannot deserialize object value for " + key);
        case Kind::string:
            throw EntityJsonError(500, "Cannot deserialize " + quoted("property " + m.json_key) + " from string");
        case Kind::array: break;
    }
}

void read_guid(const Member& m, const Captured& n, Value& slot) {
    switch (n.kind) {
        case Kind::null: break;
        case Kind::string: slot = guid_from_text(n.text); break;
        case Kind::array: fail_typecast(m, n.kind);
        // An object stands for the GUID under the key of the same name inside it; the
        // reader followed that key, so an object left here has no such key.
        case Kind::object: slot = TGUID{}; break;
        default: fail_typecast(m, n.kind, 500);
    }
}

// Gives the member the value that the JSON value `n` means for its type.
void read_member(const Member& m, const Captured& n, Value& slot) {
    if (m.type == ValueType::nullable_int32) return read_nullable_int32(m, n, slot);
    if (m.type == ValueType::guid) return read_guid(m, n, slot);
    // Null and arrays leave every other type unchanged.
    if (n.kind == Kind::null || n.kind == Kind::array) return;
    switch (m.type) {
        case ValueType::text:
            if (n.kind == Kind::string) slot = std::string(n.text);
            else if (n.kind == Kind::object) slot = n.text;  // the object's JSON text
            else fail_typecast(m, n.kind);
            break;
        case ValueType::uint8:
        case ValueType::int16:
        case ValueType::int32:
            if (n.kind != Kind::object) read_integer(m, n, slot);
            break;
        case ValueType::float32:
        case ValueType::float64:
        case ValueType::currency:
            if (n.kind != Kind::object) read_float(m, n, slot);
            break;
        case ValueType::datetime:
            if (n.kind != Kind::object) read_datetime(m, n, slot);
            break;
        case ValueType::boolean:
            if (n.kind != Kind::object) read_boolean(m, n, slot);
            break;
        default: break;
    }
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Two digits of a time field; false when they are not digits.
bool two_digits(std::string_view s, std::size_t at, int& out) {
    if (at + 2 > s.size() || !is_digit(s[at]) || !is_digit(s[at + 1])) return false;
    out = (s[at] - '0') * 10 + (s[at + 1] - '0');
    return true;
}

}  // namespace

void fill(TMVCActiveRecord& entity, const CapturedEntity& captured) {
    const EntityClass& cls = entity.entity_class();
    for (const std::size_t m : cls.property_order())
        if (captured.found[m]) read_member(cls.members()[m], captured.values[m], entity.value(m));
}

// The names of the JSON kinds in error messages.
std::string_view kind_name(Kind k) {
    switch (k) {
        case Kind::null: return "None";
        case Kind::boolean: return "Bool";
        case Kind::string: return "String";
        case Kind::integer: return "Int";
        case Kind::long_integer: return "Long";
        case Kind::ulong_integer: return "ULong";
        case Kind::fractional: return "Float";
        case Kind::array: return "Array";
        case Kind::object: return "Object";
    }
    return "None";
}

// Offset of local time from UTC at a local wall-clock time.
// The C library's local time is slow and serialised, so each thread remembers the last
// day whose offset held from its first to its last second. The zone is part of the key,
// taken as the TZ variable's text: the C library's own `timezone` and `tzname` are
// written by other threads, and setenv gives every new value a string of its own.
long local_offset_at(const DayTime& w) {
    struct DayOffset {
        std::int64_t day = std::numeric_limits<std::int64_t>::min();
        const char* zone = nullptr;
        long offset = 0;
    };
    thread_local DayOffset last;
    const char* zone = std::getenv("TZ");
    if (last.day == w.day && last.zone == zone) return last.offset;
    const long at_start = offset_of_wall(w.day * 86400);
    const long at_end = offset_of_wall(w.day * 86400 + 86399);
    if (at_start != at_end) return offset_of_wall(w.day * 86400 + w.ms / 1000);  // the offset changes that day
    last = {w.day, zone, at_start};
    return at_start;
}

}  // namespace json_detail

using namespace json_detail;

// ---- Dates and GUIDs as text ----------------------------------------------------------

TDateTime parse_iso8601(std::string_view text) {
    if (text.size() < 19)
        throw EntityJsonError(
            500, "Invalid parameter " + quoted(text) +
                     ". Hint: DateTime parameters must be formatted in ISO8601 (e.g. 2010-10-12T10:12:23)");
    const auto invalid = [whole = text] {
        return EntityJsonError(500, "'" + std::string(whole) + "' is not a valid ISO 8601 date-time");
    };
    // A year past 9999 is written with more digits: it is read, so that it is refused as
    // a date no column holds rather than as no date at all.
    std::size_t year_digits = 0;
    std::int64_t year = 0;
    for (; year_digits < text.size() && year_digits < 10 && is_digit(text[year_digits]); ++year_digits)
        year = year * 10 + (text[year_digits] - '0');
    if (year_digits < 4 || year_digits > 9 || text.size() - (year_digits - 4) < 19) throw invalid();
    text = text.substr(year_digits - 4);  // the fields after the year where a four-digit year puts them
    int month, day, hour, minute, second;
    if (text[4] != '-' || !two_digits(text, 5, month) || text[7] != '-' || !two_digits(text, 8, day) ||
        (text[10] != 'T' && text[10] != ' ') || !two_digits(text, 11, hour) || text[13] != ':' ||
        !two_digits(text, 14, minute) || text[16] != ':' || !two_digits(text, 17, second))
        throw invalid();
    if (year < 1 || month < 1 || month > 12 || day < 1 ||
        static_cast<unsigned>(day) > days_in_month(year, static_cast<unsigned>(month)) || hour > 23 || minute > 59 ||
        second > 59)
        throw invalid();

    std::size_t at = 19;
    std::int64_t ms = 0;
    if (at < text.size() && (text[at] == '.' || text[at] == ',')) {
        const std::size_t first = ++at;
        for (; at < text.size() && is_digit(text[at]); ++at)
            if (at - first < 3) ms = ms * 10 + (text[at] - '0');
        if (at == first) throw invalid();
        for (std::size_t n = at - first; n < 3; ++n) ms *= 10;
    }
    DayTime wall{days_from_civil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)),
                 ((hour * 60 + minute) * 60 + second) * std::int64_t{1000} + ms};
    if (at == text.size()) return TDateTime{calendar::ole_days_of(wall)};  // no zone: local time as written

    // A zone: "Z" or an offset "+hh:mm", "+hhmm", "+hh"; converted to local time (stored_time).
    int offset_minutes = 0;
    if (text[at] == 'Z' || text[at] == 'z') {
        ++at;
    } else if (text[at] == '+' || text[at] == '-') {
        const int sign = text[at] == '-' ? -1 : 1;
        int oh, om = 0;
        if (!two_digits(text, at + 1, oh)) throw invalid();
        at += 3;
        if (at < text.size() && text[at] == ':') ++at;
        if (at < text.size()) {
            if (!two_digits(text, at, om)) throw invalid();
            at += 2;
        }
        if (oh > 23 || om > 59) throw invalid();
        offset_minutes = sign * (oh * 60 + om);
    }
    if (at != text.size()) throw invalid();
    // Far past the last date any column holds, no offset brings it back, and the C
    // library's local time may not reach it.
    if (year > 99999) return TDateTime{calendar::ole_days_of(wall)};
    return TDateTime{calendar::ole_days_of(stored_time(wall, offset_minutes * 60L))};
}

TGUID guid_from_text(std::string_view text) {
    // The 32-digit form gets its hyphens; the 36- and 38-character forms read as they are.
    std::string hyphenated;
    std::string_view s = text;
    if (s.size() == 32) {
        hyphenated.reserve(36);
        for (std::size_t i = 0; i < 32; ++i) {
            if (i == 8 || i == 12 || i == 16 || i == 20) hyphenated += '-';
            hyphenated += s[i];
        }
        s = hyphenated;
    }
    const std::optional<TGUID> guid = parse_guid(s);
    if (!guid) throw EntityJsonError(500, "'" + std::string(text) + "' is not a valid GUID value");
    return *guid;
}

}  // namespace tovrel::model
