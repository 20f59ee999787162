#include "model/entity_json.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <limits>
#include <exception>
#include <functional>
#include <optional>

#include <boost/json/basic_parser_impl.hpp>

#include "platform/base/calendar.hpp"
#include "platform/text/ascii.hpp"
#include "platform/text/integers.hpp"
#include "platform/web/json_text.hpp"

namespace tovrel::model {
namespace {

using persistence::Member;
using persistence::Value;
using persistence::ValueType;
using web::append_json_string;  // invalid UTF-8 becomes U+FFFD, so the output stays valid JSON

std::string quoted(std::string_view s) { return "\"" + std::string(s) + "\""; }

// ---- Calendar ---------------------------------------------------------------

using calendar::CivilDate;
using calendar::civil_from_days;
using calendar::days_from_civil;

constexpr std::int64_t ole_epoch = days_from_civil(1899, 12, 30);  // day 0 of TDateTime
constexpr std::int64_t ms_per_day = 86'400'000;
// The calendar TDateTime covers: 0001-01-01 to 9999-12-31.
constexpr double min_ole_day = static_cast<double>(days_from_civil(1, 1, 1) - ole_epoch);
constexpr double max_ole_day = static_cast<double>(days_from_civil(10000, 1, 1) - ole_epoch);

bool is_leap(std::int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }
unsigned days_in_month(std::int64_t y, unsigned m) {
    static constexpr unsigned days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && is_leap(y) ? 29 : days[m - 1];
}

// A local wall-clock time split into its fields.
struct WallTime {
    std::int64_t day = 0;  // days since 1970-01-01
    std::int64_t ms = 0;   // milliseconds into the day
};

// OLE days count whole days from 1899-12-30 and carry the time of day as the
// magnitude of the fraction, also before that epoch (-1.25 is 1899-12-29 06:00).
double to_ole(const WallTime& w) {
    const double day = static_cast<double>(w.day - ole_epoch);
    const double fraction = static_cast<double>(w.ms) / ms_per_day;
    return day >= 0 ? day + fraction : day - fraction;
}

WallTime from_ole(double days) {
    const double whole = std::trunc(days);
    std::int64_t ms = std::llround(std::fabs(days - whole) * ms_per_day);
    std::int64_t day = static_cast<std::int64_t>(whole) + ole_epoch;
    if (ms >= ms_per_day) {
        ms -= ms_per_day;
        ++day;
    }
    return {day, ms};
}

std::tm to_tm(const WallTime& w) {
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

long mktime_offset(const WallTime& w) {
    std::tm t = to_tm(w);
    t.tm_wday = -1;  // mktime sets it on success
    std::mktime(&t);
    return t.tm_wday < 0 ? 0 : t.tm_gmtoff;
}

// Offset of local time from UTC, in seconds, at the given local wall-clock time.
// mktime is slow and serialised by the C library, so each thread remembers the last
// day whose offset held from its first to its last second (the zone is part of the key).
long local_offset_at(const WallTime& w) {
    struct DayOffset {
        std::int64_t day = std::numeric_limits<std::int64_t>::min();
        long zone = 0;
        const char* zone_name = nullptr;
        long offset = 0;
    };
    thread_local DayOffset last;
    if (last.day == w.day && last.zone == timezone && last.zone_name == tzname[0]) return last.offset;
    const long at_start = mktime_offset({w.day, 0});
    const long at_end = mktime_offset({w.day, ms_per_day - 1000});
    if (at_start != at_end) return mktime_offset(w);  // the offset changes that day
    last = {w.day, timezone, tzname[0], at_start};
    return at_start;
}

// The local wall-clock time of a UTC instant given in seconds and milliseconds.
WallTime local_from_utc(std::int64_t utc_seconds, std::int64_t ms) {
    const std::time_t t = static_cast<std::time_t>(utc_seconds);
    std::tm local{};
    if (!localtime_r(&t, &local)) throw EntityJsonError(500, "Date-time out of range");
    const std::int64_t day = days_from_civil(local.tm_year + 1900, static_cast<unsigned>(local.tm_mon + 1),
                                             static_cast<unsigned>(local.tm_mday));
    return {day, (local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec) * 1000 + ms};
}

// ---- Writing ------------------------------------------------------------------

void append_digits(std::string& out, std::int64_t v) {
    char buf[24];
    out.append(buf, std::to_chars(buf, buf + sizeof buf, v).ptr);
}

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

// ---- The parsed body ------------------------------------------------------------

enum class Kind : std::uint8_t { null, boolean, string, integer, long_integer, ulong_integer, fractional, array, object };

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

// A scalar as compact JSON, as the entity writer spells it.
void append_scalar(std::string& out, const Captured& v) {
    switch (v.kind) {
        case Kind::null: out += "null"; break;
        case Kind::boolean: out += v.boolean ? "true" : "false"; break;
        case Kind::string: append_json_string(out, v.text); break;
        case Kind::fractional: append_json_number(out, v.number); break;
        default: out += v.text; break;  // integers as written
    }
}

// Member indexes sorted by JSON key, to find the property a body key names.
class KeyIndex {
public:
    explicit KeyIndex(const EntityClass& cls) : members_(cls.members()) {
        order_.resize(members_.size());
        for (std::size_t i = 0; i < order_.size(); ++i) order_[i] = i;
        std::sort(order_.begin(), order_.end(),
                  [&](std::size_t a, std::size_t b) { return members_[a].json_key < members_[b].json_key; });
    }
    std::size_t find(std::string_view key) const {
        const auto it = std::lower_bound(order_.begin(), order_.end(), key,
                                         [&](std::size_t i, std::string_view k) { return members_[i].json_key < k; });
        return it != order_.end() && members_[*it].json_key == key ? *it : EntityClass::npos;
    }

private:
    const std::vector<Member>& members_;
    std::vector<std::size_t> order_;
};

// The parser's handler: keeps what the entities' properties receive and hands over each
// entity when its closing brace has been read.
class EntityReader {
public:
    static constexpr std::size_t max_object_size = std::size_t(-1);
    static constexpr std::size_t max_array_size = std::size_t(-1);
    static constexpr std::size_t max_key_size = std::size_t(-1);
    static constexpr std::size_t max_string_size = std::size_t(-1);

    // `items`: the body is an array of entities, else one entity.
    EntityReader(const EntityClass& cls, bool items, std::function<void(const CapturedEntity&)> on_entity)
        : cls_(cls), index_(cls), items_(items), on_entity_(std::move(on_entity)) {}

    Kind top_kind = Kind::null;
    bool non_object_item = false;
    std::exception_ptr failure;  // what on_entity threw; the parse stops there
    const CapturedEntity& entity() const { return entity_; }

    bool on_document_begin(boost::json::error_code&) { return true; }
    bool on_document_end(boost::json::error_code&) { return true; }
    bool on_object_begin(boost::json::error_code&) { return open(Kind::object); }
    bool on_object_end(std::size_t, boost::json::error_code& ec) { return close(ec); }
    bool on_array_begin(boost::json::error_code&) { return open(Kind::array); }
    bool on_array_end(std::size_t, boost::json::error_code& ec) { return close(ec); }
    bool on_key_part(boost::json::string_view s, std::size_t, boost::json::error_code&) { return part(s); }
    bool on_key(boost::json::string_view s, std::size_t, boost::json::error_code&) {
        part(s);
        key(scratch_);
        scratch_.clear();
        return true;
    }
    bool on_string_part(boost::json::string_view s, std::size_t, boost::json::error_code&) { return part(s); }
    bool on_string(boost::json::string_view s, std::size_t, boost::json::error_code&) {
        part(s);
        return scalar(Kind::string, [](Captured&) {});
    }
    bool on_number_part(boost::json::string_view s, boost::json::error_code&) { return part(s); }
    bool on_int64(std::int64_t v, boost::json::string_view s, boost::json::error_code&) {
        part(s);
        // An integer of ten digits or more is a long integer, whatever its value.
        const bool long_integer = scratch_.size() - (scratch_.front() == '-') >= 10;
        return scalar(long_integer ? Kind::long_integer : Kind::integer, [&](Captured& c) { c.integer = v; });
    }
    bool on_uint64(std::uint64_t v, boost::json::string_view s, boost::json::error_code&) {
        part(s);
        return scalar(Kind::ulong_integer, [&](Captured& c) { c.unsigned_integer = v; });
    }
    bool on_double(double v, boost::json::string_view s, boost::json::error_code&) {
        part(s);
        return scalar(Kind::fractional, [&](Captured& c) {
            // Read the text again: the parser's own conversion may be off by a unit in the last place.
            double exact;
            const auto r = std::from_chars(c.text.data(), c.text.data() + c.text.size(), exact);
            c.number = r.ec == std::errc() ? exact : v;
        });
    }
    bool on_bool(bool b, boost::json::error_code&) {
        return scalar(Kind::boolean, [&](Captured& c) { c.boolean = b; });
    }
    bool on_null(boost::json::error_code&) {
        return scalar(Kind::null, [](Captured&) {});
    }
    bool on_comment_part(boost::json::string_view, boost::json::error_code&) { return true; }
    bool on_comment(boost::json::string_view, boost::json::error_code&) { return true; }

private:
    // What an open container is to the reader.
    enum class Role : std::uint8_t {
        skip,       // nothing in it matters
        items,      // the array of a bulk body
        entity,     // an entity's object
        serialize,  // inside a value that a text property receives as JSON text
        follow,     // an object a GUID property looks into for its own key
    };
    struct Frame {
        Role role;
        bool array = false;
        std::size_t member = EntityClass::npos;  // serialize, follow: the property
        bool first = true;                       // serialize: nothing written in it yet
        bool followed = false;                   // follow: the property's key was met
    };

    const EntityClass& cls_;
    KeyIndex index_;
    bool items_;
    std::function<void(const CapturedEntity&)> on_entity_;
    CapturedEntity entity_;
    std::vector<Frame> frames_;
    std::size_t next_property_ = 0;
    std::size_t target_ = EntityClass::npos;  // the property the next value goes to
    Captured value_;                          // the scalar being read
    std::string scratch_;                     // a key, string or number split across calls

    bool part(boost::json::string_view s) {
        scratch_.append(s.data(), s.size());
        return true;
    }

    std::string& json_of(const Frame& f) { return entity_.values[f.member].text; }

    void begin_entity() {
        const std::size_t n = cls_.members().size();
        entity_.values.resize(n);
        entity_.found.assign(n, false);
        next_property_ = 0;
    }

    void key(std::string_view k) {
        if (frames_.empty()) return;
        Frame& f = frames_.back();
        target_ = EntityClass::npos;
        if (f.role == Role::entity) {
            // Bodies usually list the keys in property order, so the next property is tried first.
            const std::vector<std::size_t>& order = cls_.property_order();
            std::size_t m;
            if (next_property_ < order.size() && cls_.members()[order[next_property_]].json_key == k)
                m = order[next_property_++];
            else
                m = index_.find(k);
            if (m != EntityClass::npos && !entity_.found[m]) {
                entity_.found[m] = true;
                target_ = m;
            }
        } else if (f.role == Role::follow) {
            if (!f.followed && cls_.members()[f.member].json_key == k) {
                f.followed = true;
                target_ = f.member;
            }
        } else if (f.role == Role::serialize) {
            std::string& out = json_of(f);
            if (!f.first) out += ',';
            f.first = false;
            append_json_string(out, k);
            out += ':';
        }
    }

    // Where a value that starts now goes: the property's slot, or nowhere (nullptr).
    Captured* destination(Kind kind) {
        const std::size_t m = std::exchange(target_, EntityClass::npos);
        if (frames_.empty()) {
            top_kind = kind;
            return nullptr;
        }
        Frame& f = frames_.back();
        if (f.role == Role::items && kind != Kind::object) non_object_item = true;
        if (f.role == Role::serialize && f.array) {
            if (!f.first) json_of(f) += ',';
            f.first = false;
        }
        if ((f.role == Role::entity || f.role == Role::follow) && m != EntityClass::npos) {
            Captured& slot = entity_.values[m];
            slot = Captured{};
            slot.kind = kind;
            return &slot;
        }
        return nullptr;
    }

    template <class F>
    bool scalar(Kind kind, F&& complete) {
        value_.kind = kind;
        value_.text.swap(scratch_);
        scratch_.clear();
        complete(value_);
        if (Captured* slot = destination(kind)) *slot = value_;
        else if (!frames_.empty() && frames_.back().role == Role::serialize) append_scalar(json_of(frames_.back()), value_);
        return true;
    }

    bool open(Kind kind) {
        const bool top = frames_.empty();
        const Frame parent = top ? Frame{Role::skip} : frames_.back();
        Captured* slot = destination(kind);
        Frame f{Role::skip, kind == Kind::array};
        if (top) {
            if (items_ ? kind == Kind::array : kind == Kind::object) f.role = items_ ? Role::items : Role::entity;
        } else if (parent.role == Role::items) {
            if (kind == Kind::object) f.role = Role::entity;
        } else if (parent.role == Role::serialize) {
            f = {Role::serialize, kind == Kind::array, parent.member};
            json_of(f) += kind == Kind::array ? '[' : '{';
        } else if (slot && kind == Kind::object) {
            const std::size_t m = static_cast<std::size_t>(slot - entity_.values.data());
            const ValueType type = cls_.members()[m].type;
            if (type == ValueType::text) {
                f = {Role::serialize, false, m};
                slot->text = "{";
            } else if (type == ValueType::guid) {
                f = {Role::follow, false, m};
            }
        }
        if (f.role == Role::entity) begin_entity();
        frames_.push_back(f);
        return true;
    }

    bool close(boost::json::error_code& ec) {
        const Frame f = frames_.back();
        frames_.pop_back();
        if (f.role == Role::serialize) json_of(f) += f.array ? ']' : '}';
        if (f.role == Role::entity && items_) {
            try {
                on_entity_(entity_);
            } catch (...) {
                failure = std::current_exception();
                ec = boost::json::error::exception;
                return false;
            }
        }
        return true;
    }
};

// Parses a body through `reader`; a text that is not JSON, or not an object or array at
// its top, fails with `status` and the reader's message. What the reader's entity
// handler threw travels on as it is.
void parse_body(std::string_view body, boost::json::basic_parser<EntityReader>& parser, int status) {
    boost::json::error_code ec;
    const std::size_t used = parser.write_some(false, body.data(), body.size(), ec);
    if (parser.handler().failure) std::rethrow_exception(parser.handler().failure);
    if (!ec && used != body.size()) ec = boost::json::error::extra_data;
    if (ec) {
        const std::string what = ec == boost::json::error::too_deep
                                     ? "JSON nests deeper than " + std::to_string(max_json_depth) + " levels"
                                     : "Invalid JSON: " + ec.message();
        throw EntityJsonError(status, what + " at position " + std::to_string(used));
    }
    const Kind top = parser.handler().top_kind;
    if (top != Kind::object && top != Kind::array)
        throw EntityJsonError(status, "Invalid JSON: the body must be a JSON object or array");
}

boost::json::parse_options body_options() {
    boost::json::parse_options options;
    options.max_depth = max_json_depth;
    return options;
}

// ---- Reading values ---------------------------------------------------------------

[[noreturn]] void fail_typecast(const Member& m, Kind actual, int status = 400) {
    throw EntityJsonError(status, "Invalid class typecast for property " + quoted(m.json_key) + " [Expected: " +
                                      std::string(persistence::value_type_name(m.type)) +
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
            else throw EntityJsonError(500, "Cannot deserialize " + quoted("property " + m.json_key) + " from mapped values");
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
        case Kind::string: throw EntityJsonError(500, "Cannot deserialize " + quoted("property " + m.json_key) + " from string");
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

void fill(TMVCActiveRecord& entity, const CapturedEntity& captured) {
    const EntityClass& cls = entity.entity_class();
    for (const std::size_t m : cls.property_order())
        if (captured.found[m]) read_member(cls.members()[m], captured.values[m], entity.value(m));
}

std::string_view container_name(Kind k) { return k == Kind::object ? "TJsonObject" : "TJsonArray"; }

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Two digits of a time field; false when they are not digits.
bool two_digits(std::string_view s, std::size_t at, int& out) {
    if (at + 2 > s.size() || !is_digit(s[at]) || !is_digit(s[at + 1])) return false;
    out = (s[at] - '0') * 10 + (s[at + 1] - '0');
    return true;
}

}  // namespace

// ---- Public helpers -------------------------------------------------------------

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
    const auto r = std::to_chars(buf, buf + sizeof buf, std::fabs(value), std::chars_format::scientific, 14);
    const char* e = std::find(buf, r.ptr, 'e');
    int exponent = 0;
    std::from_chars(e + (e[1] == '+' ? 2 : 1), r.ptr, exponent);
    char digits[16];
    int count = 0;
    for (const char* p = buf; p < e; ++p)
        if (*p != '.') digits[count++] = *p;
    while (count > 1 && digits[count - 1] == '0') --count;

    if (value < 0) out += '-';
    if (exponent >= 15 || exponent < -4) {
        out += digits[0];
        if (count > 1) {
            out += '.';
            out.append(digits + 1, count - 1);
        }
        out += 'E';
        append_digits(out, exponent);
    } else if (exponent >= 0) {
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

void append_json_datetime(std::string& out, TDateTime value) {
    // Zero is no date; so is a day count outside the calendar.
    if (value.days == 0 || !(value.days >= min_ole_day && value.days < max_ole_day)) {
        out += "null";
        return;
    }
    const WallTime w = from_ole(value.days);
    const CivilDate c = civil_from_days(w.day);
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
    const long offset = local_offset_at(w);
    if (offset == 0) {
        out += 'Z';
    } else {
        const long minutes = (offset < 0 ? -offset : offset) / 60;
        out += offset < 0 ? '-' : '+';
        append_padded(out, minutes / 60, 2);
        out += ':';
        append_padded(out, minutes % 60, 2);
    }
    out += '"';
}

TDateTime parse_iso8601(std::string_view text) {
    if (text.size() < 19)
        throw EntityJsonError(500, "Invalid parameter " + quoted(text) +
                                       ". Hint: DateTime parameters must be formatted in ISO8601 (e.g. 2010-10-12T10:12:23)");
    const auto invalid = [&] { return EntityJsonError(500, "'" + std::string(text) + "' is not a valid ISO 8601 date-time"); };
    int century, year2, month, day, hour, minute, second;
    if (!two_digits(text, 0, century) || !two_digits(text, 2, year2) || text[4] != '-' || !two_digits(text, 5, month) ||
        text[7] != '-' || !two_digits(text, 8, day) || (text[10] != 'T' && text[10] != ' ') ||
        !two_digits(text, 11, hour) || text[13] != ':' || !two_digits(text, 14, minute) || text[16] != ':' ||
        !two_digits(text, 17, second))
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
    WallTime wall{days_from_civil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)),
                  ((hour * 60 + minute) * 60 + second) * 1000 + ms};
    if (at == text.size()) return TDateTime{to_ole(wall)};  // no zone: local time as written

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
    const std::int64_t utc_seconds = wall.day * 86400 + wall.ms / 1000 - offset_minutes * 60;
    return TDateTime{to_ole(local_from_utc(utc_seconds, wall.ms % 1000))};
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

// ---- Entities ------------------------------------------------------------------------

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

void read_json(std::string_view body, TMVCActiveRecord& entity) {
    if (body.empty()) throw EntityJsonError(400, "Invalid body");
    boost::json::basic_parser<EntityReader> parser(body_options(), entity.entity_class(), false,
                                                   [](const CapturedEntity&) {});
    parse_body(body, parser, 400);
    const Kind top = parser.handler().top_kind;
    if (top != Kind::object)
        throw EntityJsonError(500, "Invalid JSON. Expected TJsonObject got " + std::string(container_name(top)));
    fill(entity, parser.handler().entity());
}

void read_json_items(std::string_view body, const EntityClass& cls,
                     const std::function<void(std::unique_ptr<TMVCActiveRecord>)>& each) {
    if (body.empty()) throw EntityJsonError(400, "Invalid body");
    std::exception_ptr unreadable;  // the first item that does not read
    boost::json::basic_parser<EntityReader> parser(body_options(), cls, true, [&](const CapturedEntity& captured) {
        if (unreadable) return;
        auto entity = cls.create();
        try {
            fill(*entity, captured);
        } catch (const EntityJsonError&) {
            unreadable = std::current_exception();
            return;
        }
        each(std::move(entity));
    });
    parse_body(body, parser, 500);
    const Kind top = parser.handler().top_kind;
    if (top != Kind::array)
        throw EntityJsonError(500, "Invalid JSON. Expected TJsonArray got " + std::string(container_name(top)));
    if (parser.handler().non_object_item)
        throw EntityJsonError(500, "Cannot deserialize non object type in " + cls.qualified_name() +
                                       ". [HINT] Move data structure to objects or use manual deserialization.");
    if (unreadable) std::rethrow_exception(unreadable);
}

}  // namespace tovrel::model
