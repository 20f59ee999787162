#pragma once
// What the entity JSON reader, its value coercion and its writer share: the values a body
// holds for an entity's properties, the calendar range of dates, local time.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "model/entity_json.hpp"
#include "platform/base/calendar.hpp"

namespace tovrel::model::json_detail {

using calendar::DayTime;
using persistence::Member;
using persistence::Value;
using persistence::ValueType;

// The calendar TDateTime covers: 0001-01-01 to 9999-12-31.
inline constexpr double min_ole_day = static_cast<double>(calendar::days_from_civil(1, 1, 1) - calendar::ole_epoch_days);
inline constexpr double max_ole_day = static_cast<double>(calendar::days_from_civil(10000, 1, 1) - calendar::ole_epoch_days);

inline std::string quoted(std::string_view s) { return "\"" + std::string(s) + "\""; }

enum class Kind : std::uint8_t {
    null,
    boolean,
    string,
    integer,
    long_integer,
    ulong_integer,
    fractional,
    array,
    object
};

// The names of the JSON kinds in error messages.
std::string_view kind_name(Kind k);

// One body value as the reader keeps it for a property: scalars whole; an array only as
// its kind; an object as its kind, with its compact JSON text when it goes into a text
// property. For a GUID property an object stands for the value under the property's own
// key inside it, so the reader keeps the value found by following that key instead.
// Nothing else of the body is kept: reading costs memory for one entity's values at a
// time, however large or deep the body is.
struct Captured {
    Kind kind = Kind::null;
    bool boolean = false;
    std::int64_t integer = 0;
    std::uint64_t unsigned_integer = 0;
    double number = 0;
    std::string text;  // a string, a number as written, or an object's JSON

    double as_double() const {
        switch (kind) {
            case Kind::integer:
            case Kind::long_integer: return static_cast<double>(integer);
            case Kind::ulong_integer: return static_cast<double>(unsigned_integer);
            default: return number;
        }
    }
};

// The values an entity's properties receive; the first of duplicate keys counts.
struct CapturedEntity {
    std::vector<Captured> values;
    std::vector<bool> found;
};

// Gives each property of `entity` that the body named the value the body holds for it.
// Throws EntityJsonError when a value does not fit its property.
void fill(TMVCActiveRecord& entity, const CapturedEntity& captured);

// Offset of local time from UTC, in seconds, at the given local wall-clock time.
long local_offset_at(const DayTime& w);

// The offset a date-time text names: hours and minutes, the seconds cut off. Where the
// zone's offset has seconds (local mean time before standard time: -03:06:28 in
// America/Sao_Paulo until 1914), the writer moves the clock time by the seconds cut off,
// so the text still names the stored instant; the reader undoes exactly that.
constexpr long written_offset(long offset_seconds) { return offset_seconds / 60 * 60; }

// The wall-clock time `ms` milliseconds later (earlier when negative).
constexpr DayTime shifted(DayTime t, std::int64_t ms) {
    t.ms += ms;
    const std::int64_t days = t.ms >= 0 ? t.ms / calendar::ms_per_day
                                        : -((-t.ms + calendar::ms_per_day - 1) / calendar::ms_per_day);
    t.day += days;
    t.ms -= days * calendar::ms_per_day;
    return t;
}

}  // namespace tovrel::model::json_detail
