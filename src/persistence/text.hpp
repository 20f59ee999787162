#pragma once
// Text helpers of the persistence layer: trimming, and the letter case of names, which
// folds ASCII only (platform/text/ascii.hpp).
#include <string>
#include <string_view>

#include "platform/text/ascii.hpp"

namespace tovrel::persistence {

inline std::string to_lower(std::string_view s) { return text::to_lower_ascii(s); }

// Trims control characters and blanks (everything up to ' ') from both ends.
inline std::string_view trim(std::string_view s) {
    while (!s.empty() && static_cast<unsigned char>(s.front()) <= ' ') s.remove_prefix(1);
    while (!s.empty() && static_cast<unsigned char>(s.back()) <= ' ') s.remove_suffix(1);
    return s;
}

}  // namespace tovrel::persistence
