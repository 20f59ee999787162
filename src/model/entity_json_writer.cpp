/*
 * Builds an entity's JSON text by appending to a caller's string. to_json makes that string and
 * append_json walks the class's property order, as fill does when reading, passing each value to
 * append_value, which picks the format by the type the value holds. Numbers and dates have their
 * own formatters, which write null for what they cannot express. Date output also depends on the
 * local zone, through the per-thread day that local_offset_at remembers.
 */
#include "model/entity_json.hpp"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "model/entity_json_values.hpp"
#include "platform/web/json_text.hpp"

namespace tovrel::model {
namespace {

using namespace json_detail;
using web::append_json_string;  // invalid UTF-8 becomes U+FFFD, so the output stays valid JSON

// Taking 64 bits lets a uint8 print as a number, not a character; the longest result, 20
// characters, fits the buffer.
void append_digits(std::string& out, std::int64_t v) {
    char buf[24];
    out.append(buf, std::to_chars(buf, buf + sizeof buf, v).ptr);
}

// The width counts digits without the sign, and longer values are not cut: 7 at width 3 gives 007.
void append_padded(std::string& out, std::int64_t v, int width) {
    char buf[24];
    char* end = std::to_chars(buf, buf + sizeof buf, v < 0 ? -v : v).ptr;
    if (v < 0) out += '-';
    for (int n = static_cast<int>(end - buf); n < width; ++n) out += '0';
    out.append(buf, end);
}

void append_value(std::string& out, const Value& value) {
    switch (persistence::type_of(value)) {
        case ValueType::text: append_json_string(out, std::get<std::string>(value)); break;
        case ValueType::uint8: append_digits(out, std::get<std::uint8_t>(value)); break;
        case ValueType::int16: append_digits(out, std::get<std::int16_t>(value)); break;
        case ValueType::int32: append_digits(out, std::get<std::int32_t>(value)); break;
        // Widened to double first, so the float nearest 0.1 comes out as 0.100000001490116.
        case ValueType::float32: append_json_number(out, std::get<float>(value)); break;
        case ValueType::float64: append_json_number(out, std::get<double>(value)); break;
        case ValueType::currency: append_json_number(out, std::get<Currency>(value).to_double()); break;
        case ValueType::boolean: out += std::get<bool>(value) ? "true" : "false"; break;
        case ValueType::datetime: append_json_datetime(out, std::get<TDateTime>(value)); break;
        case ValueType::guid:
            out += '"';
            out += guid_to_string(std::get<TGUID>(value));
            out += '"';
            break;
        case ValueType::nullable_int32: {
            const NullableInt32& n = std::get<NullableInt32>(value);
            if (n.HasValue()) append_digits(out, n.value);
            else out += "null";
            break;
        }
    }
}

}  // namespace

void append_json_number(std::string& out, double value) {
    if (!std::isfinite(value)) {  // not representable in JSON
        out += "null";
        return;
    }
    if (value == 0) {
        out += '0';
        return;
    }
    // 15 significant digits: "d.dddddddddddddde±x".
    char buf[32];
    // The exponent is read back from the rounded text, so a carry such as 9.99... to 10 is already
    // in it.
    const auto r = std::to_chars(buf, buf + sizeof buf, std::fabs(value), std::chars_format::scientific, 14);
    const char* e = std::find(buf, r.ptr, 'e');
    int exponent = 0;
    // from_chars accepts a minus but not a plus, so the plus is skipped.
    std::from_chars(e + (e[1] == '+' ? 2 : 1), r.ptr, exponent);
    char digits[16];
    int count = 0;
    for (const char* p = buf; p < e; ++p)
        if (*p != '.') digits[count++] = *p;
    while (count > 1 && digits[count - 1] == '0') --count;

    if (value < 0) out += '-';
    // Plain notation covers exponents -4 to 14: 0.0001 stays as it is, 0.00001 becomes 1E-5 and
    // 1e15 becomes 1E15.
    if (exponent >= 15 || exponent < -4) {
        out += digits[0];
        if (count > 1) {
            out += '.';
            out.append(digits + 1, count - 1);
        }
        out += 'E';
        append_digits(out, exponent);
    } else if (exponent >= 0) {
        // For 1234.5 the digits are 12345 and whole is 4, giving 1234 then .5; for 1200 the digits
        // are 12 and two zeros are added.
        const int whole = exponent + 1;
        out.append(digits, std::min(count, whole));
        for (int i = count; i < whole; ++i) out += '0';
        if (count > whole) {
            out += '.';
            out.append(digits + whole, count - whole);
        }
    } else {
        out += "0.";
        out.append(static_cast<std::size_t>(-exponent - 1), '0');
        out.append(digits, count);
    }
}

// The negated range test also catches NaN. Read back, the null leaves a date member unchanged.
void append_json_datetime(std::string& out, TDateTime value) {
    // Zero is no date; so is a day count outside the calendar.
    if (value.days == 0 || !(value.days >= min_ole_day && value.days < max_ole_day)) {
        out += "null";
        return;
    }
    const DayTime stored = calendar::day_time_of_ole(value.days);
    const long offset = local_offset_at(stored);
    const long named = written_offset(offset);
    // With offset -03:06:28, named is -03:06 and the clock moves 28 seconds later. This can cross
    // midnight, so the date is taken afterwards.
    const DayTime w = shifted(stored, (named - offset) * 1000);  // the stored instant at the named offset
    const calendar::CivilDate c = calendar::civil_from_days(w.day);
    const std::int64_t s = w.ms / 1000;
    out += '"';
    append_padded(out, c.year, 4);
    out += '-';
    append_padded(out, c.month, 2);
    out += '-';
    append_padded(out, c.day, 2);
    out += 'T';
    append_padded(out, s / 3600, 2);
    out += ':';
    append_padded(out, s / 60 % 60, 2);
    out += ':';
    append_padded(out, s % 60, 2);
    out += '.';
    append_padded(out, w.ms % 1000, 3);
    if (named == 0) {
        out += 'Z';
    } else {
        // The sign is written apart from the hours, or -00:30 would lose it.
        const long minutes = (named < 0 ? -named : named) / 60;
        out += named < 0 ? '-' : '+';
        append_padded(out, minutes / 60, 2);
        out += ':';
        append_padded(out, minutes % 60, 2);
    }
    out += '"';
}

// Appends without clearing, so the caller can place the object inside a larger text.
void append_json(std::string& out, const TMVCActiveRecord& entity) {
    const EntityClass& cls = entity.entity_class();
    out += '{';
    bool first = true;
    for (const std::size_t m : cls.property_order()) {
        if (!first) out += ',';
        first = false;
        out += '"';
        out += cls.members()[m].json_key;  // property names are plain ASCII
        out += "\":";
        append_value(out, entity.value(m));
    }
    out += '}';
}

std::string to_json(const TMVCActiveRecord& entity) {
    std::string out;
    out.reserve(64 + entity.size() * 24);
    append_json(out, entity);
    return out;
}

}  // namespace tovrel::model
