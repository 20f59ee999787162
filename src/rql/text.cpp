#include "rql/text.hpp"

#include "platform/text/unicode_case.hpp"
#include "platform/text/utf8.hpp"

namespace tovrel::rql::text {
namespace {

using ::tovrel::text::decode_utf8;

}  // namespace

std::string lower(std::string_view s) { return ::tovrel::text::lower_utf8(s); }

std::size_t utf16_length(std::string_view s) {
    std::size_t units = 0;
    for (std::size_t i = 0; i < s.size();) {
        const auto cp = decode_utf8(s, i);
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
        const auto cp = decode_utf8(s, i);
        const std::size_t width = cp.length == 0 ? 1 : (cp.value >= 0x10000 ? 2 : 1);
        if (units + width > max_units) break;
        units += width;
        i += cp.length == 0 ? 1 : cp.length;
    }
    return s.substr(0, i);
}

}  // namespace tovrel::rql::text
