#include "platform/data/connection_settings.hpp"

#include <algorithm>
#include <thread>

#include "platform/data/connection_defs.hpp"
#include "platform/text/ascii.hpp"
#include "platform/text/integers.hpp"

namespace tovrel::data {
namespace {

constexpr long most = 1L << 30;

// A whole-number key: where it goes and the values it takes.
struct NumberKey {
    std::string_view key;
    long ConnectionSettings::*field;
    long min, max;
};

constexpr NumberKey number_keys[] = {
    {"POOL_MaximumItems", &ConnectionSettings::pool_maximum_items, 1, most},
    {"POOL_WaitTimeout", &ConnectionSettings::pool_wait_timeout_ms, 0, most},
    {"POOL_MaximumAge", &ConnectionSettings::pool_maximum_age_ms, 0, most},
    {"StatementCacheSize", &ConnectionSettings::statement_cache_size, 0, most},
    {"BusyTimeout", &ConnectionSettings::busy_timeout_ms, 0, most},
    {"StatementTimeout", &ConnectionSettings::statement_timeout_ms, 0, most},
    {"CacheSize", &ConnectionSettings::cache_size_kib, 64, most},
    {"HeapLimit", &ConnectionSettings::heap_limit_mb, 8, most},
    {"MaxLongStatements", &ConnectionSettings::max_long_statements, 1, most},
    {"LoginTimeout", &ConnectionSettings::login_timeout_s, 1, most},
};

// A key of a few named values: the text of each (without letter case) and what it sets.
template <class T>
struct Choice {
    std::string_view text;
    T value;
};
struct ChoiceKey {
    std::string_view key;
    void (*read)(ConnectionSettings&, std::string_view key, const ConnectionDef& def);
};

[[noreturn]] void refuse(const ConnectionDef& def, std::string_view key, const std::string& value, std::string accepted) {
    throw EInvalidSetting(
        "Invalid value [" + value + "] of " + std::string(key) + " in connection definition [" + def.name + "]",
        std::move(accepted));
}

template <class T, std::size_t N>
T choose(const ConnectionDef& def, std::string_view key, T fallback, const Choice<T> (&choices)[N]) {
    const std::string value(text::trim(def.get(key), " \t"));
    if (value.empty()) return fallback;
    for (const auto& c : choices)
        if (text::iequals_ascii(value, c.text)) return c.value;
    std::string accepted = "one of";
    for (std::size_t i = 0; i < N; ++i) accepted += (i ? ", " : " ") + std::string(choices[i].text);
    refuse(def, key, value, std::move(accepted));
}

// The spellings each key has been read with.
constexpr Choice<bool> pooled_choices[] = {{"True", true}, {"False", false}, {"1", true}, {"0", false}};
constexpr Choice<bool> foreign_keys_choices[] = {{"True", true}, {"False", false}, {"On", true}, {"Off", false}};
// CreateUTF16 as the file format has it: the database is created (its text is UTF-8 all the same).
constexpr Choice<OpenMode> open_mode_choices[] = {{"ReadWrite", OpenMode::read_write},
                                                  {"CreateUTF8", OpenMode::create},
                                                  {"CreateUTF16", OpenMode::create},
                                                  {"Create", OpenMode::create},
                                                  {"ReadOnly", OpenMode::read_only}};

constexpr ChoiceKey choice_keys[] = {
    {"Pooled", [](ConnectionSettings& s, std::string_view k,
                  const ConnectionDef& d) { s.pooled = choose(d, k, true, pooled_choices); }},
    {"ForeignKeys", [](ConnectionSettings& s, std::string_view k,
                       const ConnectionDef& d) { s.foreign_keys = choose(d, k, false, foreign_keys_choices); }},
    {"OpenMode", [](ConnectionSettings& s, std::string_view k,
                    const ConnectionDef& d) { s.open_mode = choose(d, k, OpenMode::read_write, open_mode_choices); }},
};

// Keys read elsewhere as text: the driver and where it connects.
constexpr std::string_view text_keys[] = {"DriverID",  "Database", "Server",     "Port",
                                          "User_Name", "Password", "ODBCDriver", "ODBCAdvanced"};

long read_number(const ConnectionDef& def, const NumberKey& k, long fallback) {
    const std::string value = def.get(k.key);
    if (value.empty()) return fallback;
    // White space before the sign, as the settings files have always been read.
    const auto v = text::parse_integer<long>(value, {.leading_blanks = " \t\n\v\f\r"});
    if (!v || *v < k.min || *v > k.max)
        refuse(def, k.key, value, "a whole number from " + std::to_string(k.min) + " to " + std::to_string(k.max));
    return *v;
}

bool names_memory_database(std::string_view path) {
    if (path == ":memory:") return true;
    if (path.rfind("file:", 0) != 0) return false;
    std::string_view name = path.substr(5);
    name = name.substr(0, name.find('?'));
    return name == ":memory:" || path.find("mode=memory") != std::string_view::npos;
}

}  // namespace

std::string EInvalidSetting::reason_in(std::string_view file) const {
    return Message() + " of " + std::string(file) + ": accepted is " + accepted_ + ", or nothing for the default";
}

ConnectionSettings read_settings(const ConnectionDef& def) {
    ConnectionSettings s;
    const auto cores = static_cast<long>(std::max(1u, std::thread::hardware_concurrency()));
    s.max_long_statements = std::max(2L, cores / 2);
    for (const NumberKey& k : number_keys) s.*k.field = read_number(def, k, s.*k.field);
    for (const ChoiceKey& k : choice_keys) k.read(s, k.key, def);
    s.database = sqlite_database_path(def);
    // An in-memory database is one per connection: every pooled connection and the shared
    // writer would each see an empty database of their own. A shared-cache one would
    // lock by table and give up the write-ahead log the layer's concurrency rests on.
    if (text::iequals_ascii(def.driver_id(), "SQLite") && names_memory_database(s.database))
        refuse(def, "Database", s.database, "the path of a database file (an in-memory database is not served)");
    return s;
}

std::vector<std::string> unused_keys(const ConnectionDef& def) {
    std::vector<std::string> unused;
    for (const auto& param : def.params) {
        const std::string& key = param.first;
        const auto is = [&](std::string_view known) { return text::iequals_ascii(key, known); };
        if (std::none_of(std::begin(number_keys), std::end(number_keys), [&](const NumberKey& k) { return is(k.key); }) &&
            std::none_of(std::begin(choice_keys), std::end(choice_keys), [&](const ChoiceKey& k) { return is(k.key); }) &&
            std::none_of(std::begin(text_keys), std::end(text_keys), is))
            unused.push_back(key);
    }
    return unused;
}

}  // namespace tovrel::data
