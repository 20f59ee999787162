#include "platform/data/connection_settings.hpp"

#include <algorithm>
#include <optional>
#include <thread>
#include <type_traits>

#include "platform/data/connection_defs.hpp"
#include "platform/text/ascii.hpp"
#include "platform/text/integers.hpp"

namespace tovrel::data {
namespace {

constexpr long most = 1L << 30;

// A whole-number key: where it goes, the values it takes and the drivers that use it.
struct NumberKey {
    std::string_view key;
    long ConnectionSettings::*field;
    long min, max;
    ReadBy read_by = ReadBy::every;
    std::string_view stated_default = {};  // when it is not the field's initial value
};

constexpr NumberKey number_keys[] = {
    {"POOL_MaximumItems", &ConnectionSettings::pool_maximum_items, 1, most},
    {"POOL_WaitTimeout", &ConnectionSettings::pool_wait_timeout_ms, 0, most},
    {"POOL_MaximumAge", &ConnectionSettings::pool_maximum_age_ms, 0, most},
    {"StatementCacheSize", &ConnectionSettings::statement_cache_size, 0, most},
    {"BusyTimeout", &ConnectionSettings::busy_timeout_ms, 0, most, ReadBy::sqlite},
    {"StatementTimeout", &ConnectionSettings::statement_timeout_ms, 0, most},
    {"CacheSize", &ConnectionSettings::cache_size_kib, 64, most, ReadBy::sqlite},
    {"HeapLimit", &ConnectionSettings::heap_limit_mb, 8, most, ReadBy::sqlite},
    {"MaxLongStatements", &ConnectionSettings::max_long_statements, 1, most, ReadBy::sqlite, "half the cores, at least 2"},
    {"LoginTimeout", &ConnectionSettings::login_timeout_s, 1, most, ReadBy::mssql},
};

// A key of a few named values: the text of each (without letter case) and what it sets.
template <class T>
struct Choice {
    std::string_view text;
    T value;
};
struct ChoiceKey {
    std::string_view key;
    ReadBy read_by;
    std::string_view default_text;
    void (*read)(ConnectionSettings&, std::string_view key, const ConnectionDef& def);
};

[[noreturn]] void refuse(const ConnectionDef& def, std::string_view key, const std::string& value, std::string accepted,
                         bool has_default = true) {
    throw EInvalidSetting(
        "Invalid value [" + value + "] of " + std::string(key) + " in connection definition [" + def.name + "]",
        std::move(accepted), has_default);
}

// The value named by the key's text; `fallback` when it is empty, and refused then too
// when the key has no default.
template <class T, std::size_t N>
T choose(const ConnectionDef& def, std::string_view key, std::optional<std::type_identity_t<T>> fallback,
         const Choice<T> (&choices)[N]) {
    const std::string value(text::trim(def.get(key), " \t"));
    if (value.empty() && fallback) return *fallback;
    for (const auto& c : choices)
        if (!value.empty() && text::iequals_ascii(value, c.text)) return c.value;
    std::string accepted = "one of";
    for (std::size_t i = 0; i < N; ++i) accepted += (i ? ", " : " ") + std::string(choices[i].text);
    refuse(def, key, value, std::move(accepted), fallback.has_value());
}

// The spellings each key has been read with.
// ODBC has always been taken for MSSQL: files written so keep working.
constexpr Choice<Driver> driver_choices[] = {{"SQLite", Driver::sqlite}, {"MSSQL", Driver::mssql}, {"ODBC", Driver::mssql}};
constexpr Choice<bool> pooled_choices[] = {{"True", true}, {"False", false}, {"1", true}, {"0", false}};
constexpr Choice<bool> foreign_keys_choices[] = {{"True", true}, {"False", false}, {"On", true}, {"Off", false}};
// CreateUTF16 as the file format has it: the database is created (its text is UTF-8 all the same).
constexpr Choice<OpenMode> open_mode_choices[] = {{"ReadWrite", OpenMode::read_write},
                                                  {"CreateUTF8", OpenMode::create},
                                                  {"CreateUTF16", OpenMode::create},
                                                  {"Create", OpenMode::create},
                                                  {"ReadOnly", OpenMode::read_only}};

constexpr ChoiceKey choice_keys[] = {
    {"Pooled", ReadBy::every, "True",
     [](ConnectionSettings& s, std::string_view k, const ConnectionDef& d) {
         s.pooled = choose(d, k, s.pooled, pooled_choices);
     }},
    {"ForeignKeys", ReadBy::sqlite, "False",
     [](ConnectionSettings& s, std::string_view k, const ConnectionDef& d) {
         s.foreign_keys = choose(d, k, s.foreign_keys, foreign_keys_choices);
     }},
    {"OpenMode", ReadBy::sqlite, "ReadWrite",
     [](ConnectionSettings& s, std::string_view k, const ConnectionDef& d) {
         s.open_mode = choose(d, k, s.open_mode, open_mode_choices);
     }},
};

// Keys taken as text: the driver, the database and where an ODBC definition connects.
struct TextKey {
    std::string_view key;
    ReadBy read_by;
    std::string OdbcSettings::*odbc_field;  // null: read on its own
};
constexpr TextKey text_keys[] = {
    {"DriverID", ReadBy::every, nullptr},
    {"Database", ReadBy::every, nullptr},
    {"Server", ReadBy::mssql, &OdbcSettings::server},
    {"Port", ReadBy::mssql, &OdbcSettings::port},
    {"User_Name", ReadBy::mssql, &OdbcSettings::user_name},
    {"Password", ReadBy::mssql, &OdbcSettings::password},
    {"ODBCDriver", ReadBy::mssql, &OdbcSettings::driver},
    {"ODBCAdvanced", ReadBy::mssql, &OdbcSettings::advanced},
};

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
    return Message() + " of " + std::string(file) + ": accepted is " + accepted_ +
           (has_default_ ? ", or nothing for the default" : "");
}

std::string_view driver_name(Driver driver) { return driver == Driver::sqlite ? "SQLite" : "MSSQL"; }

ConnectionSettings read_settings(const ConnectionDef& def) {
    ConnectionSettings s;
    s.driver = choose(def, "DriverID", std::nullopt, driver_choices);
    const auto cores = static_cast<long>(std::max(1u, std::thread::hardware_concurrency()));
    s.max_long_statements = std::max(2L, cores / 2);
    for (const NumberKey& k : number_keys) s.*k.field = read_number(def, k, s.*k.field);
    for (const ChoiceKey& k : choice_keys) k.read(s, k.key, def);
    if (s.driver == Driver::mssql) {
        s.odbc.database = def.get("Database");
        for (const TextKey& k : text_keys)
            if (k.odbc_field)
                if (std::string value = def.get(k.key); !value.empty()) s.odbc.*k.odbc_field = std::move(value);
        return s;
    }
    // An in-memory database is one per connection: every pooled connection and the shared
    // writer would each see an empty database of their own. A shared-cache one would
    // lock by table and give up the write-ahead log the layer's concurrency rests on.
    s.database = sqlite_database_path(def);
    if (s.database.empty() || names_memory_database(s.database))
        refuse(def, "Database", def.get("Database"),
               "the path of a database file (an in-memory database is not served)", false);
    return s;
}

std::span<const SettingKey> setting_keys() {
    static const std::vector<SettingKey> keys = [] {
        std::vector<SettingKey> all;
        const ConnectionSettings initial;
        for (const TextKey& k : text_keys)
            all.push_back({k.key, k.read_by, k.odbc_field ? initial.odbc.*k.odbc_field : std::string()});
        for (const NumberKey& k : number_keys)
            all.push_back({k.key, k.read_by,
                           k.stated_default.empty() ? std::to_string(initial.*k.field) : std::string(k.stated_default)});
        for (const ChoiceKey& k : choice_keys) all.push_back({k.key, k.read_by, std::string(k.default_text)});
        return all;
    }();
    return keys;
}

std::vector<std::string> unused_keys(const ConnectionDef& def) {
    std::vector<std::string> unused;
    for (const auto& param : def.params) {
        const std::string& key = param.first;
        const auto keys = setting_keys();
        if (std::none_of(keys.begin(), keys.end(), [&](const SettingKey& k) { return text::iequals_ascii(key, k.key); }))
            unused.push_back(key);
    }
    return unused;
}

std::vector<std::string> keys_its_driver_ignores(const ConnectionDef& def, Driver driver) {
    const ReadBy own = driver == Driver::sqlite ? ReadBy::sqlite : ReadBy::mssql;
    std::vector<std::string> ignored;
    for (const auto& [key, value] : def.params) {
        if (value.empty()) continue;  // asks for the default: nothing to ignore
        for (const SettingKey& k : setting_keys())
            if (text::iequals_ascii(key, k.key) && k.read_by != ReadBy::every && k.read_by != own)
                ignored.push_back(key);
    }
    return ignored;
}

}  // namespace tovrel::data
