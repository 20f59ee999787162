/*
 * Forwards RQL lower casing to the platform's UTF-8 case mapping.
 */
#include "rql/text.hpp"

#include "platform/text/unicode_case.hpp"

namespace tovrel::rql::text {

std::string lower(std::string_view s) { return ::tovrel::text::lower_utf8(s); }

}  // namespace tovrel::rql::text
