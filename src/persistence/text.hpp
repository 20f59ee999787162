#pragma once
// Names of the persistence layer in lower case: ASCII letters only.
#include <string>
#include <string_view>

#include "platform/text/ascii.hpp"

namespace tovrel::persistence {

inline std::string to_lower(std::string_view s) { return text::to_lower_ascii(s); }

}  // namespace tovrel::persistence
