/*
 * Turns a JSON object into a sorted table of names and texts, and converts such texts to numbers.
 * The parser sends its events to Reader, which appends names and values to pool_ and records their
 * offsets in members_. parse then sorts the members and drops repeats, an order that set_string
 * preserves because look-ups are binary searches. Offsets are kept instead of pointers since pool_
 * may move as it grows. Text is only ever appended, so an overwritten value keeps its space until
 * the body is freed.
 */
#include "controllers/command_body.hpp"

#include "controllers/query_text.hpp"

#include <boost/json/basic_parser_impl.hpp>

#include <langinfo.h>
#include <locale.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace tovrel::controllers {

namespace {

namespace json = boost::json;

const char* cast_name(CommandBody::Kind kind) {
    // Null is held as an empty object, so it is named as one.
    return kind == CommandBody::Kind::array ? "Array" : "Object";
}

}  // namespace

std::string number_text(double value) {
    // Also catches negative zero, which would otherwise print as "-0".
    if (value == 0) return "0";
    char buffer[40];
    // Fifteen digits hide binary rounding, so 0.1 + 0.2 gives "0.3". The format switches to an
    // exponent for values below 0.0001 and from 1E+15 upwards, and its longest result fits the
    // buffer.
    std::snprintf(buffer, sizeof buffer, "%.15G", value);
    std::string text = buffer;
    // "1.5E+20" -> "1.5E20", "1E-05" -> "1E-5"
    const auto e = text.find('E');
    if (e == std::string::npos) return text;
    std::string mantissa = text.substr(0, e);
    std::string exponent = text.substr(e + 1);
    std::string sign;
    if (!exponent.empty() && (exponent[0] == '+' || exponent[0] == '-')) {
        if (exponent[0] == '-') sign = "-";
        exponent.erase(0, 1);
    }
    while (exponent.size() > 1 && exponent[0] == '0') exponent.erase(0, 1);
    return mantissa + "E" + sign + exponent;
}

std::int32_t to_integer(std::string_view text) {
    return text::to_integer<std::int32_t>(text, {.leading_blanks = " \t", .hexadecimal = true});
}

double to_float(std::string_view text) {
    if (auto value = parse_decimal_number(text)) return *value;
    throw web::EConvertError("'" + std::string(text) + "' is not a valid floating point value");
}

double to_float(std::string_view text, char decimal_separator) {
    if (decimal_separator == '.') return to_float(text);
    // Under another separator a point is no part of a number.
    std::string pointed(text);
    // With a comma as separator, "1,5" is read as 1.5 but "1.5" is refused, because otherwise both
    // spellings would be accepted after the replacement.
    if (pointed.find('.') == std::string::npos) {
        for (char& c : pointed)
            if (c == decimal_separator) c = '.';
        if (auto value = parse_decimal_number(pointed)) return *value;
    }
    throw web::EConvertError("'" + std::string(text) + "' is not a valid floating point value");
}

char server_decimal_separator() {
    // Initialised on the first call and kept for the life of the process. A separate locale object
    // is used, so the global locale stays unchanged.
    static const char separator = [] {
        const locale_t numeric = newlocale(LC_NUMERIC_MASK, "", static_cast<locale_t>(nullptr));
        if (numeric == static_cast<locale_t>(nullptr)) return '.';
        const char* radix = nl_langinfo_l(RADIXCHAR, numeric);
        // Copied before freelocale, as the string belongs to the locale. A separator longer than
        // one byte cannot be returned as a char and falls back to the point.
        const char found = radix && radix[0] != '\0' && radix[1] == '\0' ? radix[0] : '.';
        freelocale(numeric);
        return found;
    }();
    return separator;
}

// Collects the top-level members of an object; nested values are only classified.
struct CommandBody::Reader {
    // The parser requires these four limits; the largest size_t value means none of them cuts a
    // body short.
    static constexpr std::size_t max_object_size = std::size_t(-1);
    static constexpr std::size_t max_array_size = std::size_t(-1);
    static constexpr std::size_t max_key_size = std::size_t(-1);
    static constexpr std::size_t max_string_size = std::size_t(-1);

    CommandBody* body = nullptr;
    // Counts the open objects and arrays. Members of the top object arrive at depth 1, so handlers
    // act there and ignore anything deeper.
    int depth = 0;
    bool top_is_object = false;
    // Set by on_key and used by the value that follows. Nested names leave it alone.
    std::uint32_t key_at = 0, key_size = 0;  // the current top-level member's name
    std::string part;                        // pieces of a name or string split across buffers

    void top_value(Kind kind, std::string_view text) {
        const std::uint32_t text_at = body->add_text(text);
        body->members_.push_back({key_at, key_size, text_at, static_cast<std::uint32_t>(text.size()), kind});
    }
    bool scalar(Kind kind, std::string_view text) {
        if (depth == 1) top_value(kind, text);
        return true;
    }

    bool on_document_begin(json::error_code&) { return true; }
    bool on_document_end(json::error_code&) { return true; }
    bool on_object_begin(json::error_code&) {
        // The depth is tested before it is raised, so a nested object is recorded as one member
        // with empty text before its contents are passed over.
        if (depth == 0) top_is_object = true;
        else if (depth == 1) top_value(Kind::object, {});
        ++depth;
        return true;
    }
    bool on_object_end(std::size_t, json::error_code&) {
        --depth;
        return true;
    }
    bool on_array_begin(json::error_code&) {
        if (depth == 1) top_value(Kind::array, {});
        ++depth;
        return true;
    }
    bool on_array_end(std::size_t, json::error_code&) {
        --depth;
        return true;
    }
    bool on_key_part(json::string_view s, std::size_t, json::error_code&) {
        if (depth == 1) part.append(s.data(), s.size());
        return true;
    }
    bool on_key(json::string_view s, std::size_t, json::error_code&) {
        if (depth != 1) return true;
        // The last piece completes whatever on_key_part collected. Clearing part afterwards
        // matters because names and strings share it, and a leftover would be glued to the next
        // one.
        part.append(s.data(), s.size());
        key_at = body->add_text(part);
        key_size = static_cast<std::uint32_t>(part.size());
        part.clear();
        return true;
    }
    bool on_string_part(json::string_view s, std::size_t, json::error_code&) {
        if (depth == 1) part.append(s.data(), s.size());
        return true;
    }
    bool on_string(json::string_view s, std::size_t, json::error_code&) {
        if (depth != 1) return true;
        part.append(s.data(), s.size());
        scalar(Kind::string, part);
        part.clear();
        return true;
    }
    bool on_number_part(json::string_view, json::error_code&) { return true; }
    bool on_int64(std::int64_t i, json::string_view, json::error_code&) {
        return depth != 1 || scalar(Kind::integer, std::to_string(i));
    }
    bool on_uint64(std::uint64_t u, json::string_view, json::error_code&) {
        // Reached by integers above the signed 64-bit maximum. Still larger ones arrive as
        // doubles, so 18446744073709551616 is stored as "1.84467440737096E19".
        return depth != 1 || scalar(Kind::integer, std::to_string(u));
    }
    bool on_double(double d, json::string_view, json::error_code&) {
        return depth != 1 || scalar(Kind::number, number_text(d));
    }
    bool on_bool(bool b, json::error_code&) { return scalar(Kind::boolean, b ? "true" : "false"); }
    bool on_null(json::error_code&) { return scalar(Kind::null, {}); }
    bool on_comment_part(json::string_view, json::error_code&) { return true; }
    bool on_comment(json::string_view, json::error_code&) { return true; }
};

CommandBody CommandBody::parse(std::string_view text) {
    CommandBody body;
    json::parse_options options;
    // Deeper nesting is a parse error and so ends as InvalidCommandBody.
    options.max_depth = 64;
    json::basic_parser<Reader> parser(options);
    parser.handler().body = &body;
    json::error_code ec;
    const std::size_t used = parser.write_some(false, text.data(), text.size(), ec);
    // Each test covers a different case: malformed text, a document cut short, text after its end,
    // and a top level that is an array or a scalar.
    if (ec || !parser.done() || used != text.size() || !parser.handler().top_is_object) throw InvalidCommandBody();
    // One member per name, the first of a repeated name.
    auto& members = body.members_;
    // The sort must be stable: equal names keep their document order, so unique retains the first.
    // {"b":1,"a":2,"b":3} becomes a = 2, b = 1.
    std::stable_sort(members.begin(), members.end(),
                     [&](const Member& a, const Member& b) { return body.key_of(a) < body.key_of(b); });
    members.erase(std::unique(members.begin(), members.end(),
                              [&](const Member& a, const Member& b) { return body.key_of(a) == body.key_of(b); }),
                  members.end());
    return body;
}

std::vector<std::string_view> CommandBody::keys() const {
    // These views point into pool_, so a later set_string may invalidate them.
    std::vector<std::string_view> names;
    names.reserve(members_.size());
    for (const Member& m : members_) names.push_back(key_of(m));
    return names;
}

std::uint32_t CommandBody::add_text(std::string_view text) {
    const auto at = static_cast<std::uint32_t>(pool_.size());
    pool_.append(text);
    return at;
}

std::vector<CommandBody::Member>::const_iterator CommandBody::lower_bound(std::string_view key) const {
    return std::lower_bound(members_.begin(), members_.end(), key,
                            [&](const Member& m, std::string_view k) { return key_of(m) < k; });
}

const CommandBody::Member* CommandBody::find(std::string_view key) const {
    const auto it = lower_bound(key);
    // lower_bound gives the first name not less than key, which may be a different name or the
    // end.
    return it != members_.end() && key_of(*it) == key ? &*it : nullptr;
}

std::string CommandBody::get_string(std::string_view key) const {
    const Member* m = find(key);
    // Absent and empty members look the same to the caller, which is what apply_defaults builds
    // on.
    if (!m) return {};
    switch (m->kind) {
        case Kind::null:
        case Kind::object:
        case Kind::array: throw MemberCastError(std::string("Cannot cast ") + cast_name(m->kind) + " into String");
        default: return std::string(text_of(*m));
    }
}

void CommandBody::set_string(std::string_view key, const std::string& value) {
    // Stays valid across add_text, which grows pool_ and leaves members_ untouched.
    const auto it = lower_bound(key);
    const std::uint32_t text_at = add_text(value);
    const auto text_size = static_cast<std::uint32_t>(value.size());
    if (it != members_.end() && key_of(*it) == key) {
        // Whatever kind the member had, it becomes a string, so a null overwritten here can be
        // read afterwards. The name's offsets are reused.
        members_[static_cast<std::size_t>(it - members_.begin())] = {it->key_at, it->key_size, text_at, text_size,
                                                                     Kind::string};
        return;
    }
    // Inserting at this position keeps the members sorted without another sort.
    const std::size_t position = static_cast<std::size_t>(it - members_.begin());
    const std::uint32_t key_at = add_text(key);
    members_.insert(members_.begin() + static_cast<std::ptrdiff_t>(position),
                    {key_at, static_cast<std::uint32_t>(key.size()), text_at, text_size, Kind::string});
}

void CommandBody::apply_defaults(const std::vector<KeyDefault>& keys) {
    // An explicit "" takes the default just as an absent key does, but a member holding null, an
    // object or an array raises MemberCastError instead.
    for (const auto& k : keys)
        if (get_string(k.key).empty()) set_string(k.key, std::string(k.default_value));
}

}  // namespace tovrel::controllers
