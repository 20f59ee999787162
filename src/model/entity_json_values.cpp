#include "model/entity_json_values.hpp"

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

std::tm to_tm(const DayTime& w) {
    const CivilDate c = civil_from_days(w.day);
    std::tm t{};
    t.tm_year = static_cast<int>(c.year - 1900);
    t.tm_mon = static_cast<int>(c.month) - 1;
    t.tm_mday = static_cast<int>(c.day);
    const std::int64_t s = w.ms / 1000;
    t.tm_hour = static_cast<int>(s / 3600);
    t.tm_min = static_cast<int>(s / 60 % 60);
    t.tm_sec = static_cast<int>(s % 60);
    t.tm_isdst = -1;
    return t;
}

long mktime_offset(const DayTime& w) {
    std::tm t = to_tm(w);
    t.tm_wday = -1;  // mktime sets it on success
    std::mktime(&t);
    return t.tm_wday < 0 ? 0 : t.tm_gmtoff;
}

// The local wall-clock time of a UTC instant given in seconds and milliseconds.
DayTime local_from_utc(std::int64_t utc_seconds, std::int64_t ms) {
    const std::time_t t = static_cast<std::time_t>(utc_seconds);
    std::tm local{};
    if (!localtime_r(&t, &local)) throw EntityJsonError(500, "Date-time out of range");
    const std::int64_t day = days_from_civil(local.tm_year + 1900, static_cast<unsigned>(local.tm_mon + 1),
                                             static_cast<unsigned>(local.tm_mday));
    return {day, (local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec) * std::int64_t{1000} + ms};
}

// ---- Reading values ---------------------------------------------------------------

[[noreturn]] void fail_typecast(const Member& m, Kind actual, int status = 400) {
    throw EntityJsonError(status, "Invalid class typecast for property " + quoted(m.json_key) +
                                      " [Expected: " + std::string(persistence::value_type_name(m.type)) +
                                      ", Actual: " + std::string(kind_name(actual)) + "]");
}

[[noreturn]] void fail_range(const Member& m, std::string_view number) {
    throw EntityJsonError(400, "Value " + std::string(number) + " is out of range for property " + quoted(m.json_key) +
                                   " [Expected: " + std::string(persistence::value_type_name(m.type)) + "]");
}

bool is_number(Kind k) {
    return k == Kind::integer || k == Kind::long_integer || k == Kind::ulong_integer || k == Kind::fractional;
}

// The two's-complement bits of a JSON integer, an unsigned 64-bit one included.
std::int64_t integer_bits(const Captured& n) {
    return n.kind == Kind::ulong_integer ? static_cast<std::int64_t>(n.unsigned_integer) : n.integer;
}

void read_integer(const Member& m, const Captured& n, Value& slot) {
    std::int64_t bits;
    if (n.kind == Kind::string) {
        // A string that holds a 32-bit decimal integer, signed, with nothing around it.
        const auto v = text::parse_integer<std::int32_t>(n.text, {.leading_blanks = ""});
        if (!v) fail_typecast(m, n.kind);
        bits = *v;
    } else if (n.kind == Kind::integer || n.kind == Kind::long_integer || n.kind == Kind::ulong_integer) {
        bits = integer_bits(n);
    } else {
        fail_typecast(m, n.kind);
    }
    // Only the low bits of the integer remain, as the member's width allows.
    switch (m.type) {
        case ValueType::uint8: slot = static_cast<std::uint8_t>(bits); break;
        case ValueType::int16: slot = static_cast<std::int16_t>(bits); break;
        default: slot = static_cast<std::int32_t>(bits); break;
    }
}

void read_float(const Member& m, const Captured& n, Value& slot) {
    if (!is_number(n.kind)) fail_typecast(m, n.kind);
    const double v = n.as_double();
    if (!std::isfinite(v)) fail_range(m, n.text);
    if (m.type == ValueType::float32) {
        if (std::fabs(v) > std::numeric_limits<float>::max()) fail_range(m, n.text);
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
    if (n.kind == Kind::string) {
        slot = parse_iso8601(n.text);
    } else if (is_number(n.kind)) {
        const double days = n.as_double();
        if (!(days >= min_ole_day && days < max_ole_day)) fail_range(m, n.text);
        slot = TDateTime{days};
    } else {
        fail_typecast(m, n.kind);
    }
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
// mktime is slow and serialised by the C library, so each thread remembers the last
// day whose offset held from its first to its last second. The zone is part of the key,
// taken as the TZ variable's text: the C library's own `timezone` and `tzname` are
// written by mktime on other threads, and setenv gives every new value a string of its own.
long local_offset_at(const DayTime& w) {
    struct DayOffset {
        std::int64_t day = std::numeric_limits<std::int64_t>::min();
        const char* zone = nullptr;
        long offset = 0;
    };
    thread_local DayOffset last;
    const char* zone = std::getenv("TZ");
    if (last.day == w.day && last.zone == zone) return last.offset;
    const long at_start = mktime_offset({w.day, 0});
    const long at_end = mktime_offset({w.day, calendar::ms_per_day - 1000});
    if (at_start != at_end) return mktime_offset(w);  // the offset changes that day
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
    const auto invalid = [&] {
        return EntityJsonError(500, "'" + std::string(text) + "' is not a valid ISO 8601 date-time");
    };
    int century, year2, month, day, hour, minute, second;
    if (!two_digits(text, 0, century) || !two_digits(text, 2, year2) || text[4] != '-' || !two_digits(text, 5, month) ||
        text[7] != '-' || !two_digits(text, 8, day) || (text[10] != 'T' && text[10] != ' ') || !two_digits(text, 11, hour) ||
        text[13] != ':' || !two_digits(text, 14, minute) || text[16] != ':' || !two_digits(text, 17, second))
        throw invalid();
    const int year = century * 100 + year2;
    if (year < 1 || month < 1 || month > 12 || day < 1 || static_cast<unsigned>(day) > days_in_month(year, month) ||
        hour > 23 || minute > 59 || second > 59)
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

    // A zone: "Z" or an offset "+hh:mm", "+hhmm", "+hh"; converted to local time.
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
    const std::int64_t utc_seconds = wall.day * 86400 + wall.ms / 1000 - offset_minutes * std::int64_t{60};
    return TDateTime{calendar::ole_days_of(local_from_utc(utc_seconds, wall.ms % 1000))};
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
