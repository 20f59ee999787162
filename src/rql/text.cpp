#include "rql/text.hpp"

#include <locale.h>
#include <wctype.h>

#include "platform/text/utf8.hpp"

namespace tovrel::rql::text {
namespace {

using ::tovrel::text::decode_utf8;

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
        const auto cp = decode_utf8(s, i);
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

}  // namespace tovrel::rql::text
