#include "rql/text.hpp"

#include "platform/text/unicode_case.hpp"
#include "platform/text/utf8.hpp"

namespace tovrel::rql::text {
namespace {

using ::tovrel::text::decode_utf8;

}  // namespace

std::string lower(std::string_view s) { return ::tovrel::text::lower_utf8(s); }

}  // namespace tovrel::rql::text
