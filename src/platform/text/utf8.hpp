#pragma once
// UTF-8 and UTF-16 for the whole service: the one decoder of each and the conversions
// between them. Text from outside is made valid here, so that no later conversion can
// read a byte sequence two ways (an overlong form that a lax decoder turns into a quote).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace tovrel::text {

inline constexpr char32_t replacement_character = 0xFFFD;

inline void append_utf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

struct DecodedCodePoint {
    char32_t value = 0;
    std::size_t length = 0;  // bytes (or UTF-16 units); 0 when the text at the position is refused
};

// The code point starting at byte i (i < s.size()), strictly: a lead byte that starts no
// sequence (0x80..0xC1, 0xF5..0xFF), a sequence cut short or with a byte that is no
// continuation, an overlong form, a surrogate and a value past U+10FFFF are refused.
inline DecodedCodePoint decode_utf8(std::string_view s, std::size_t i) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[i + k]); };
    const unsigned char b0 = byte(0);
    if (b0 < 0x80) return {b0, 1};
    std::size_t n;
    char32_t cp, min;
    if (b0 >= 0xC2 && b0 < 0xE0) {
        n = 2;
        cp = b0 & 0x1F;
        min = 0x80;
    } else if (b0 >= 0xE0 && b0 < 0xF0) {
        n = 3;
        cp = b0 & 0x0F;
        min = 0x800;
    } else if (b0 >= 0xF0 && b0 < 0xF5) {
        n = 4;
        cp = b0 & 0x07;
        min = 0x10000;
    } else return {};
    if (n > s.size() - i) return {};
    for (std::size_t k = 1; k < n; ++k) {
        if ((byte(k) & 0xC0) != 0x80) return {};
        cp = (cp << 6) | (byte(k) & 0x3F);
    }
    if ((cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))) return {};
    return {cp, n};
}

// The offset of the first byte that starts no valid character, or npos. Runs of ASCII,
// nearly all request text, are passed over eight bytes at a time.
inline std::size_t find_invalid_utf8(std::string_view s, std::size_t from = 0) noexcept {
    for (std::size_t i = from; i < s.size();) {
        std::uint64_t word;
        if (i + sizeof word <= s.size() &&
            (std::memcpy(&word, s.data() + i, sizeof word), (word & 0x8080808080808080u) == 0)) {
            i += sizeof word;
            continue;
        }
        if (static_cast<unsigned char>(s[i]) < 0x80) {
            ++i;
            continue;
        }
        const std::size_t n = decode_utf8(s, i).length;
        if (n == 0) return i;
        i += n;
    }
    return std::string_view::npos;
}

inline bool is_valid_utf8(std::string_view s) noexcept { return find_invalid_utf8(s) == std::string_view::npos; }

// Every byte that starts no valid character becomes U+FFFD, one for each byte: the
// valid characters keep their places and nothing invalid is read as something else.
inline void append_valid_utf8(std::string& out, std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        const std::size_t bad = find_invalid_utf8(s, i);
        if (bad == std::string_view::npos) {
            out.append(s.substr(i));
            return;
        }
        out.append(s.substr(i, bad - i));
        append_utf8(out, replacement_character);
        i = bad + 1;
    }
}

inline std::string make_valid_utf8(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    append_valid_utf8(out, s);
    return out;
}

// Valid text is left as it is, without a copy.
inline void repair_utf8(std::string& s) {
    if (find_invalid_utf8(s) != std::string::npos) s = make_valid_utf8(s);
}

// The code point of the UTF-16 units starting at i (i < s.size()); a surrogate without
// its partner is refused.
inline DecodedCodePoint decode_utf16(std::u16string_view s, std::size_t i) noexcept {
    const char32_t unit = s[i];
    if (unit < 0xD800 || unit > 0xDFFF) return {unit, 1};
    if (unit > 0xDBFF || i + 1 == s.size() || s[i + 1] < 0xDC00 || s[i + 1] > 0xDFFF) return {};
    return {0x10000 + ((unit - 0xD800) << 10) + (s[i + 1] - 0xDC00), 2};
}

// UTF-8 to UTF-16, each byte that starts no valid character as U+FFFD.
inline std::u16string utf8_to_utf16(std::string_view s) {
    std::u16string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        DecodedCodePoint cp = decode_utf8(s, i);
        if (cp.length == 0) cp = {replacement_character, 1};
        i += cp.length;
        if (cp.value >= 0x10000) {
            out.push_back(static_cast<char16_t>(0xD800 + ((cp.value - 0x10000) >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + ((cp.value - 0x10000) & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp.value));
        }
    }
    return out;
}

// The number of UTF-16 units utf8_to_utf16 makes of s (a refused byte is one).
inline std::size_t utf16_length(std::string_view s) noexcept {
    std::size_t units = 0;
    for (std::size_t i = 0; i < s.size();) {
        const DecodedCodePoint cp = decode_utf8(s, i);
        i += cp.length == 0 ? 1 : cp.length;
        units += cp.value >= 0x10000 ? 2 : 1;
    }
    return units;
}

// The longest prefix of `s` of at most `max_units` UTF-16 units that splits no character.
inline std::string_view utf16_prefix(std::string_view s, std::size_t max_units) noexcept {
    std::size_t units = 0, i = 0;
    while (i < s.size()) {
        const DecodedCodePoint cp = decode_utf8(s, i);
        const std::size_t width = cp.value >= 0x10000 ? 2 : 1;
        if (units + width > max_units) break;
        units += width;
        i += cp.length == 0 ? 1 : cp.length;
    }
    return s.substr(0, i);
}

// UTF-16 to UTF-8, each surrogate without its partner as U+FFFD.
inline std::string utf16_to_utf8(std::u16string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        DecodedCodePoint cp = decode_utf16(s, i);
        if (cp.length == 0) cp = {replacement_character, 1};
        i += cp.length;
        append_utf8(out, cp.value);
    }
    return out;
}

}  // namespace tovrel::text
