// Arbitrary bytes through the data layer's text readers: no crash, no hang, and the
// markers found always lie inside the text and start with ':'.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/data/connection_defs.hpp"
#include "platform/data/query.hpp"
#include "platform/data/sql_markers.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tovrel;
    using namespace tovrel::data;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    // For ":id" the length is 3 and the name has 2 characters. The end is checked before the text
    // is read at the offset.
    for (const SqlMarker& m : scan_param_markers(text))
        if (m.offset + m.length > text.size() || text[m.offset] != ':' || m.name.size() + 1 != m.length) std::abort();
    // Each part must be a view into the input itself, not into a copy, so the pointers are
    // compared.
    for (std::string_view part : split_statements(text))
        if (part.data() < text.data() || part.data() + part.size() > text.data() + text.size()) std::abort();
    TFDParams params;
    params.rebuild(text);
    (void)parse_ini_sections(text);
    // Values are compared, not texts, since the input may be spelled differently from the
    // formatted form. A formatted text that no longer parses also aborts.
    if (auto t = parse_sql_datetime(text))
        if (parse_sql_datetime(format_sql_datetime(*t)) != t) std::abort();
    if (auto g = parse_guid(text))
        if (parse_guid(guid_to_string(*g)) != g) std::abort();
    // EDatabaseError is the accepted refusal. Separate try blocks let the double conversion run
    // after the integer one fails.
    try {
        (void)value_as_int64(DataValue{std::string(text)});
    } catch (const EDatabaseError&) {}
    try {
        (void)value_as_double(DataValue{std::string(text)});
    } catch (const EDatabaseError&) {}
    return 0;
}
