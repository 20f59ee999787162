#pragma once
// UTF-8 encoding and decoding of one code point, shared by the layers that convert text.
#include <cstddef>
#include <string>
#include <string_view>

namespace tovrel::text {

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

// What decoding takes for a character. Both refuse a lead byte that starts no sequence
// (0x80..0xC1, 0xF5..0xFF) and a sequence cut short or with a byte that is no continuation.
enum class Utf8Rules {
    strict,   // also refuses overlong forms, surrogates and values past U+10FFFF
    lenient,  // takes whatever value such a sequence spells
};

struct DecodedCodePoint {
    char32_t value = 0;
    std::size_t length = 0;  // bytes; 0 when the bytes at the position are refused
};

// The code point starting at byte i (i < s.size()).
inline DecodedCodePoint decode_utf8(std::string_view s, std::size_t i, Utf8Rules rules = Utf8Rules::strict) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[i + k]); };
    const unsigned char b0 = byte(0);
    if (b0 < 0x80) return {b0, 1};
    std::size_t n;
    char32_t cp, min;
    if (b0 >= 0xC2 && b0 < 0xE0) { n = 2; cp = b0 & 0x1F; min = 0x80; }
    else if (b0 >= 0xE0 && b0 < 0xF0) { n = 3; cp = b0 & 0x0F; min = 0x800; }
    else if (b0 >= 0xF0 && b0 < 0xF5) { n = 4; cp = b0 & 0x07; min = 0x10000; }
    else return {};
    if (n > s.size() - i) return {};
    for (std::size_t k = 1; k < n; ++k) {
        if ((byte(k) & 0xC0) != 0x80) return {};
        cp = (cp << 6) | (byte(k) & 0x3F);
    }
    if (rules == Utf8Rules::strict && (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))) return {};
    return {cp, n};
}

}  // namespace tovrel::text
