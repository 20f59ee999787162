// Arbitrary message bytes as the request log writes them: the result holds no control
// character (C0, DEL, C1) and is valid UTF-8, so a record stays one line of text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/text/utf8.hpp"
#include "platform/web/log.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tovrel;
    const std::string_view message(reinterpret_cast<const char*>(data), size);
    std::string line;
    web::log::append_escaped(line, message);
    for (std::size_t i = 0; i < line.size();) {
        const text::DecodedCodePoint cp = text::decode_utf8(line, i);
        if (cp.length == 0 || cp.value < 0x20 || (cp.value >= 0x7F && cp.value < 0xA0)) std::abort();
        i += cp.length;
    }
    // Nothing is lost: text without anything to escape comes out as it went in.
    if (line.find('\\') == std::string::npos && line != message) std::abort();
    return 0;
}
