#pragma once
// ASCII letter case and hexadecimal digits. Names, keywords, header names and
// parameters compare without letter case in ASCII only: a byte above 0x7F is compared
// as it is, so UTF-8 text never folds half a character.
#include <algorithm>
#include <string>
#include <string_view>

namespace tovrel::text {

constexpr char lower_ascii(char c) noexcept { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
constexpr char upper_ascii(char c) noexcept { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

inline void make_lower_ascii(std::string& s) noexcept { std::transform(s.begin(), s.end(), s.begin(), lower_ascii); }

inline std::string to_lower_ascii(std::string_view s) {
    std::string out(s);
    make_lower_ascii(out);
    return out;
}

inline std::string to_upper_ascii(std::string_view s) {
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(), upper_ascii);
    return out;
}

constexpr bool iequals_ascii(std::string_view a, std::string_view b) noexcept {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](char x, char y) { return lower_ascii(x) == lower_ascii(y); });
}

constexpr bool istarts_with_ascii(std::string_view text, std::string_view prefix) noexcept {
    return text.size() >= prefix.size() && iequals_ascii(text.substr(0, prefix.size()), prefix);
}

// Orders texts as their lower-case forms order, byte by byte: a key type for maps whose
// names are looked up in any letter case.
struct ILessAscii {
    using is_transparent = void;
    constexpr bool operator()(std::string_view a, std::string_view b) const noexcept {
        return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
            return static_cast<unsigned char>(lower_ascii(x)) < static_cast<unsigned char>(lower_ascii(y));
        });
    }
};

// `s` without the characters of `blanks` at either end.
constexpr std::string_view trim(std::string_view s, std::string_view blanks) noexcept {
    const auto first = s.find_first_not_of(blanks);
    if (first == std::string_view::npos) return {};
    return s.substr(first, s.find_last_not_of(blanks) - first + 1);
}

// `s` without control characters and spaces (every byte up to ' ') at either end.
constexpr std::string_view trim_controls(std::string_view s) noexcept {
    while (!s.empty() && static_cast<unsigned char>(s.front()) <= ' ') s.remove_prefix(1);
    while (!s.empty() && static_cast<unsigned char>(s.back()) <= ' ') s.remove_suffix(1);
    return s;
}

// The value of a hexadecimal digit in either case, or -1.
constexpr int hex_digit(char c) noexcept {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace tovrel::text
