#pragma once
// The body of a command: a loose JSON object whose members are read as text.
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/web/exceptions.hpp"

namespace tovrel::controllers {

inline constexpr std::string_view invalid_json_message = "Formato do JSON Inválido!";

// The body is empty, blank, not well-formed JSON or not an object at its top level (500).
struct InvalidCommandBody : web::EMVCDeserializationException {
    InvalidCommandBody() : web::EMVCDeserializationException(std::string(invalid_json_message)) {}
};
// A member holds null, an object or an array: "Cannot cast %s into %s" (500).
class EJsonCastException : public web::Exception {
public:
    using Exception::Exception;
    const char* ClassName() const noexcept override { return "EJsonCastException"; }
};
using MemberCastError = EJsonCastException;

class CommandBody {
public:
    // Parses `text`; raises InvalidCommandBody.
    static CommandBody parse(std::string_view text);

    // The member as text (matched exactly, the first of a repeated name): a string as is,
    // an integer as its digits, another number as its decimal text with a point, true and
    // false as words, an absent member as the empty text. Null, objects and arrays raise
    // MemberCastError.
    std::string get_string(std::string_view key) const;
    // Creates or overwrites the member with a string.
    void set_string(std::string_view key, const std::string& value);

    // Reads each key in order; an empty text takes its default, which is stored back.
    struct KeyDefault {
        std::string_view key;
        std::string_view default_value = "0";
    };
    void apply_defaults(const std::vector<KeyDefault>& keys);

    enum class Kind : std::uint8_t { string, integer, number, boolean, null, object, array };
    // The names of the top-level members, one per name, in byte order.
    std::vector<std::string_view> keys() const;

private:
    // A top-level member: its name and text live in `pool_`. Members are kept sorted by
    // name, one per name, so that a body of many members is read and searched in
    // n log n and costs a few bytes per member beyond its own text.
    struct Member {
        std::uint32_t key_at = 0, key_size = 0, text_at = 0, text_size = 0;
        Kind kind = Kind::string;
    };
    struct Reader;  // the parser's handler
    std::string_view key_of(const Member& m) const { return {pool_.data() + m.key_at, m.key_size}; }
    std::string_view text_of(const Member& m) const { return {pool_.data() + m.text_at, m.text_size}; }
    std::uint32_t add_text(std::string_view text);
    std::vector<Member>::const_iterator lower_bound(std::string_view key) const;
    const Member* find(std::string_view key) const;
    std::string pool_;
    std::vector<Member> members_;
};

// Conversions a command applies to a key's text before its data module exists.
// "'%s' is not a valid integer value": leading blanks, a sign, decimal digits, or
// hexadecimal digits after "$" or "0x", within 32 bits.
std::int32_t to_integer(std::string_view text);
// "'%s' is not a valid floating point value": a decimal number with a point.
double to_float(std::string_view text);
// The same with `decimal_separator` in the place of the point (no thousands separator).
double to_float(std::string_view text, char decimal_separator);
// The decimal separator of the server's regional settings: that of the numeric locale the
// process environment names (LC_ALL, LC_NUMERIC, LANG), read once; the point when the
// environment names none or one that is not installed.
char server_decimal_separator();

// The decimal text of a JSON number with a fraction or an exponent: up to 15 significant
// digits, a point as the separator, and an exponent "E" form for very large or small values.
std::string number_text(double value);

}  // namespace tovrel::controllers
