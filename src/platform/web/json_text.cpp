/*
 * Escapes text into JSON string literals in one pass, copying unchanged stretches whole and
 * interrupting them only where a byte must be replaced.
 */
#include "platform/web/json_text.hpp"

#include "platform/text/utf8.hpp"

namespace tovrel::web {

void append_json_string(std::string& out, std::string_view text) {
    static constexpr char hex[] = "0123456789abcdef";
    out.push_back('"');
    std::size_t run = 0;  // start of the bytes not yet copied; plain text is copied in runs
    auto flush = [&](std::size_t upto) { out.append(text.data() + run, upto - run); };
    for (std::size_t i = 0; i < text.size();) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c < 0x80 && c != '"' && c != '\\') {
            ++i;
            continue;
        }
        if (c >= 0x80) {
            // Length 0 means no valid character starts here; a valid one simply joins the current
            // run.
            if (std::size_t n = text::decode_utf8(text, i).length) {
                i += n;
                continue;
            }
            flush(i);
            out += "\xEF\xBF\xBD";
            // Skips just the one bad byte, since the next may begin a valid character.
            run = ++i;
            continue;
        }
        flush(i);
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                out += "\\u00";
                out.push_back(hex[c >> 4]);
                out.push_back(hex[c & 15]);
        }
        run = ++i;
    }
    // Copies what follows the last replacement, or the whole text if there was none.
    flush(text.size());
    out.push_back('"');
}

std::string json_string(std::string_view text) {
    std::string out;
    append_json_string(out, text);
    return out;
}

}  // namespace tovrel::web
