/*
 * Turns a charset name into a Charset, then bytes of that charset into UTF-8. find_charset looks
 * the name up in one alias table, and decode_to_utf8 sends the result to one of two decoders or,
 * for UTF-8, copies the bytes. Both decoders append one code point at a time and stop at the first
 * byte they refuse. On failure `out` holds the text decoded before that byte, so callers must
 * check the result before using it.
 */
#include "platform/text/charsets.hpp"

#include <array>
#include <cstdint>

#include "platform/text/ascii.hpp"
#include "platform/text/utf8.hpp"

namespace tovrel::charsets {
namespace {

struct Alias {
    std::string_view name;  // lower case
    Charset charset;
};
// Lookup folds letter case but not punctuation, so "iso-8859-1" and "iso_8859-1" each need a row.
constexpr std::array aliases{
    Alias{"utf-8", Charset::utf8},
    Alias{"utf8", Charset::utf8},
    Alias{"unicode-1-1-utf-8", Charset::utf8},
    Alias{"iso-8859-1", Charset::iso_8859_1},
    Alias{"iso8859-1", Charset::iso_8859_1},
    Alias{"iso_8859-1", Charset::iso_8859_1},
    Alias{"iso_8859-1:1987", Charset::iso_8859_1},
    Alias{"iso-ir-100", Charset::iso_8859_1},
    Alias{"latin1", Charset::iso_8859_1},
    Alias{"latin-1", Charset::iso_8859_1},
    Alias{"l1", Charset::iso_8859_1},
    Alias{"cp819", Charset::iso_8859_1},
    Alias{"ibm819", Charset::iso_8859_1},
    Alias{"csisolatin1", Charset::iso_8859_1},
    Alias{"windows-1252", Charset::windows_1252},
    Alias{"cp1252", Charset::windows_1252},
    Alias{"x-cp1252", Charset::windows_1252},
    Alias{"us-ascii", Charset::us_ascii},
    Alias{"ascii", Charset::us_ascii},
    Alias{"us", Charset::us_ascii},
    Alias{"iso646-us", Charset::us_ascii},
    Alias{"ansi_x3.4-1968", Charset::us_ascii},
    Alias{"ansi_x3.4-1986", Charset::us_ascii},
    Alias{"iso-ir-6", Charset::us_ascii},
    Alias{"cp367", Charset::us_ascii},
    Alias{"ibm367", Charset::us_ascii},
    Alias{"csascii", Charset::us_ascii},
    Alias{"utf-16", Charset::utf16},
    Alias{"utf16", Charset::utf16},
    Alias{"utf-16le", Charset::utf16le},
    Alias{"utf16le", Charset::utf16le},
    Alias{"utf-16be", Charset::utf16be},
    Alias{"utf16be", Charset::utf16be},
};

// Windows-1252 where it differs from Latin-1: 0x80..0x9F; 0 marks the five undefined bytes.
constexpr std::array<char16_t, 32> windows_1252_high{
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};

bool decode_single_byte(Charset charset, std::string_view bytes, std::string& out, std::size_t& bad_byte) {
    // Bytes from 0x80 up grow to two or three bytes in UTF-8; the extra eighth is room for a few
    // of them, not a limit.
    out.reserve(bytes.size() + bytes.size() / 8);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        char32_t cp = b;
        // Below 0x80 the byte is its own code point in all three charsets. Zero means "refused"
        // only inside this branch, so a real NUL byte still decodes. In Windows-1252, 0x80 takes
        // entry 0 and becomes U+20AC, while 0x81 finds 0 and fails at its offset.
        if (b >= 0x80) {
            if (charset == Charset::us_ascii) cp = 0;
            else if (charset == Charset::windows_1252 && b < 0xA0) cp = windows_1252_high[b - 0x80];
            if (cp == 0) {
                bad_byte = i;
                return false;
            }
        }
        text::append_utf8(out, cp);
    }
    return true;
}

bool decode_utf16(bool big_endian, std::string_view bytes, std::string& out, std::size_t& bad_byte) {
    std::u16string units;
    units.reserve(bytes.size() / 2);
    // An odd last byte is left out here and reported only after the whole units have decoded, so
    // an earlier lone surrogate is the error the caller sees.
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        const auto a = static_cast<unsigned char>(bytes[i]), b = static_cast<unsigned char>(bytes[i + 1]);
        units.push_back(static_cast<char16_t>(big_endian ? (a << 8 | b) : (b << 8 | a)));
    }
    out.reserve(bytes.size());
    // The mark is skipped by index, not erased, so 2 * u stays an offset into `bytes`: big-endian
    // FE FF D8 00 fails at unit 1, byte 2. A mark in the opposite order reads as 0xFFFE and is
    // kept as a character.
    for (std::size_t u = !units.empty() && units.front() == 0xFEFF ? 1 : 0; u < units.size();) {
        const text::DecodedCodePoint cp = text::decode_utf16(units, u);
        if (cp.length == 0) {  // a surrogate without its partner
            bad_byte = 2 * u;
            return false;
        }
        text::append_utf8(out, cp.value);
        u += cp.length;
    }
    if (bytes.size() % 2 == 0) return true;
    bad_byte = bytes.size() - 1;  // half a unit
    return false;
}

}  // namespace

std::optional<Charset> find_charset(std::string_view name) noexcept {
    // The name must match whole: blanks or quotes around it are not stripped and give nullopt.
    for (const auto& alias : aliases)
        if (text::iequals_ascii(name, alias.name)) return alias.charset;
    return std::nullopt;
}

bool decode_to_utf8(Charset charset, std::string_view bytes, std::string& out, std::size_t& bad_byte) {
    // Earlier content is dropped before decoding, so `bytes` must not be a view of `out`.
    out.clear();
    switch (charset) {
        case Charset::utf8: out.assign(bytes); return true;
        case Charset::iso_8859_1:
        case Charset::windows_1252:
        case Charset::us_ascii: return decode_single_byte(charset, bytes, out, bad_byte);
        case Charset::utf16: {
            // Only FF FE selects little-endian; FE FF, no mark or fewer than two bytes mean
            // big-endian. The mark stays in `bytes` for decode_utf16 to drop.
            const bool little_endian = bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
                                       static_cast<unsigned char>(bytes[1]) == 0xFE;
            return decode_utf16(!little_endian, bytes, out, bad_byte);
        }
        case Charset::utf16le: return decode_utf16(false, bytes, out, bad_byte);
        case Charset::utf16be: return decode_utf16(true, bytes, out, bad_byte);
    }
    return false;
}

}  // namespace tovrel::charsets
