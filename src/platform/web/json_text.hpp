#pragma once
// Writing JSON text by hand where a document model would be overkill.
#include <string>
#include <string_view>

namespace tovrel::web {

// Appends `text` as a JSON string literal (quotes included). UTF-8 passes through;
// quotes, backslashes and control characters are escaped; each byte that starts no valid
// UTF-8 character (text/utf8.hpp) becomes U+FFFD.
void append_json_string(std::string& out, std::string_view text);
std::string json_string(std::string_view text);

}  // namespace tovrel::web
