#include "rql/text.hpp"

#include <locale.h>
#include <wctype.h>

#include "platform/text/utf8.hpp"

namespace tovrel::rql::text {
namespace {

struct CodePoint {
    char32_t value;
    std::size_t length;  // bytes; 0 when the bytes at the position are not valid UTF-8
};

CodePoint decode(std::string_view s, std::size_t i) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[i + k]); };
    const unsigned char b0 = byte(0);
    if (b0 < 0x80) return {b0, 1};
    std::size_t n;
    char32_t cp;
    char32_t min;
    if ((b0 & 0xE0) == 0xC0) { n = 2; cp = b0 & 0x1F; min = 0x80; }
    else if ((b0 & 0xF0) == 0xE0) { n = 3; cp = b0 & 0x0F; min = 0x800; }
    else if ((b0 & 0xF8) == 0xF0) { n = 4; cp = b0 & 0x07; min = 0x10000; }
    else return {0, 0};
    if (i + n > s.size()) return {0, 0};
    for (std::size_t k = 1; k < n; ++k) {
        if ((byte(k) & 0xC0) != 0x80) return {0, 0};
        cp = (cp << 6) | (byte(k) & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return {0, 0};
    return {cp, n};
}

void encode(char32_t cp, std::string& out) { ::tovrel::text::append_utf8(out, cp); }

// The C.UTF-8 locale carries the full Unicode case tables whatever the process locale is.
locale_t unicode_locale() {
    static const locale_t loc = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    return loc;
}

}  // namespace

std::string lower(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        const char c = s[i];
        if (static_cast<unsigned char>(c) < 0x80) {
            out += ::tovrel::text::lower_ascii(c);
            ++i;
            continue;
        }
        const CodePoint cp = decode(s, i);
        if (cp.length == 0) {
            out += c;
            ++i;
            continue;
        }
        const locale_t loc = unicode_locale();
        const char32_t lowered = loc ? static_cast<char32_t>(towlower_l(static_cast<wint_t>(cp.value), loc)) : cp.value;
        encode(lowered, out);
        i += cp.length;
    }
    return out;
}

std::size_t utf16_length(std::string_view s) {
    std::size_t units = 0;
    for (std::size_t i = 0; i < s.size();) {
        const CodePoint cp = decode(s, i);
        if (cp.length == 0) { ++units; ++i; continue; }
        units += cp.value >= 0x10000 ? 2 : 1;
        i += cp.length;
    }
    return units;
}

std::string_view utf16_prefix(std::string_view s, std::size_t max_units) {
    std::size_t units = 0;
    std::size_t i = 0;
    while (i < s.size()) {
        const CodePoint cp = decode(s, i);
        const std::size_t width = cp.length == 0 ? 1 : (cp.value >= 0x10000 ? 2 : 1);
        if (units + width > max_units) break;
        units += width;
        i += cp.length == 0 ? 1 : cp.length;
    }
    return s.substr(0, i);
}

}  // namespace tovrel::rql::text
