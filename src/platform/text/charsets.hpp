#pragma once
// Text in the charsets clients name in a Content-Type, decoded to UTF-8.
//
//   auto charset = find_charset("ISO-8859-1");   // names and aliases, any letter case
//   std::string text; std::size_t bad;
//   if (charset && decode_to_utf8(*charset, bytes, text, bad)) ...
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace tovrel::charsets {

enum class Charset { utf8, iso_8859_1, windows_1252, us_ascii, utf16, utf16le, utf16be };

// The charset a name or alias denotes ("latin1", "CP1252", "utf-16le"); nullopt when the
// service cannot decode it.
std::optional<Charset> find_charset(std::string_view name) noexcept;

// Decodes `bytes` into `out` as UTF-8. UTF-16 without a byte-order mark is big-endian;
// a byte-order mark that matches the charset is dropped. UTF-8 is copied as it is: its
// readers check it. False when a byte is not text of the charset (an ASCII byte above
// 0x7F, a byte Windows-1252 leaves undefined, half a UTF-16 unit or a lone surrogate),
// with `bad_byte` its offset.
bool decode_to_utf8(Charset charset, std::string_view bytes, std::string& out, std::size_t& bad_byte);

}  // namespace tovrel::charsets
