#include "platform/text/unicode_case.hpp"

#include <locale.h>
#include <wctype.h>

#include "platform/text/ascii.hpp"
#include "platform/text/utf8.hpp"

namespace tovrel::text {
namespace {

// A UTF-8 locale carries the full Unicode case tables whatever the process locale is.
// C.UTF-8 is built into recent C libraries; older ones ship it under its other spelling,
// or only a language's UTF-8 locale, whose character classes are the same tables.
locale_t unicode_locale() {
    static const locale_t loc = [] {
        for (const char* name : {"C.UTF-8", "C.utf8", "en_US.UTF-8"})
            if (const locale_t l = newlocale(LC_CTYPE_MASK, name, static_cast<locale_t>(nullptr))) return l;
        return static_cast<locale_t>(nullptr);
    }();
    return loc;
}

}  // namespace

char32_t lower_code_point(char32_t cp) {
    if (cp < 0x80) return static_cast<char32_t>(lower_ascii(static_cast<char>(cp)));
    const locale_t loc = unicode_locale();
    return loc ? static_cast<char32_t>(towlower_l(static_cast<wint_t>(cp), loc)) : cp;
}

char32_t upper_code_point(char32_t cp) {
    if (cp < 0x80) return static_cast<char32_t>(upper_ascii(static_cast<char>(cp)));
    const locale_t loc = unicode_locale();
    return loc ? static_cast<char32_t>(towupper_l(static_cast<wint_t>(cp), loc)) : cp;
}

std::string lower_utf8(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        const DecodedCodePoint cp = decode_utf8(s, i);
        if (cp.length == 0) {
            out += s[i++];
            continue;
        }
        append_utf8(out, lower_code_point(cp.value));
        i += cp.length;
    }
    return out;
}

}  // namespace tovrel::text
