#pragma once
// Connection definitions: the file "FDConnectionDefs.ini" beside the executable, one
// section per definition ("DEFAULT", "MSSQL_Demo"), keys as that file format has them:
//
//   [DEFAULT]                        [MSSQL_Demo]
//   DriverID=SQLite                  DriverID=MSSQL
//   Database=tovrel_demo.db          Server=db.example ; Port=1433 ; Database=TOVREL
//                                    User_Name=api ; Password=... ; ODBCDriver=FreeTDS
//                                    ODBCAdvanced=Encrypt=no;TDS_Version=7.4
//
// Optional keys: Pooled (default True), POOL_MaximumItems (default 50),
// POOL_WaitTimeout (ms to wait for a free connection, default 30000),
// StatementCacheSize (prepared statements kept per connection, default 64); SQLite:
// OpenMode (ReadWrite, the default, fails on a missing file; CreateUTF8 creates it;
// ReadOnly), BusyTimeout (ms, default 10000), ForeignKeys (default False); ODBC:
// LoginTimeout (s, default 15). Section and key names are matched without letter case.
// A relative SQLite database path is taken from the executable's folder.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/text/ascii.hpp"

namespace tovrel::data {

// One named definition: its parameters as the file states them.
struct ConnectionDef {
    std::string name;
    std::map<std::string, std::string, text::ILessAscii> params;

    // The parameter's value, or `fallback` when absent.
    std::string get(std::string_view key, std::string_view fallback = {}) const;
    bool has(std::string_view key) const { return params.find(key) != params.end(); }
    // A whole number setting in [min, max], or `fallback` when absent or empty; any other
    // text fails with EDatabaseError "Invalid value [%s] of %s in connection definition [%s]".
    long get_number(std::string_view key, long fallback, long min = 0, long max = 1L << 30) const;
    std::string driver_id() const { return get("DriverID"); }  // "SQLite", "MSSQL", ...
    // POOL_MaximumItems (default 50) and POOL_WaitTimeout (ms, default 30000).
    std::size_t pool_maximum_items() const { return static_cast<std::size_t>(get_number("POOL_MaximumItems", 50, 1)); }
    std::chrono::milliseconds pool_wait_timeout() const {
        return std::chrono::milliseconds(get_number("POOL_WaitTimeout", 30000));
    }
};

// The database file of an SQLite definition: `Database`, a relative path taken from
// the executable's folder; empty when the definition names none.
std::string sqlite_database_path(const ConnectionDef& def);

// The folder of the running executable, with a trailing '/'.
const std::string& executable_dir();
// A name without a folder resolves to the executable's folder; any other is kept.
std::string resolve_beside_executable(std::string_view file_name);

// The process-wide manager of connection definitions.
class FDManager {
public:
    static FDManager& instance();

    // The definitions file; a bare name is resolved beside the executable.
    // Default "FDConnectionDefs.ini".
    void set_definitions_file(std::string_view file_name);
    std::string definitions_file() const;  // the resolved path

    // Automatic loading on the first lookup (on by default). The request middleware
    // switches it off and loads explicitly.
    void set_auto_load(bool on);

    // Loads the definitions file once: later calls do nothing once loaded. A missing
    // file loads as no definitions (lookups then fail). Thread-safe.
    void load_definitions();
    bool definitions_loaded() const;

    // Replaces every definition with those of an INI text (tests, tools).
    void load_from_text(std::string_view ini_text);
    // Forgets every definition and the loaded state (tests).
    void reset();

    // Lookups load first when automatic loading is on.
    bool contains(std::string_view def_name);
    // A definition stays the same object until the definitions are loaded anew.
    std::shared_ptr<const ConnectionDef> find(std::string_view def_name);
    // As find; fails with EDatabaseError
    // "Connection definition [%s] is not found in [%s]" when absent.
    std::shared_ptr<const ConnectionDef> get(std::string_view def_name);
    // Changes whenever the set of definitions does: a definition found while it reads
    // the same is still the one a lookup would give.
    std::uint64_t generation() const { return generation_.load(std::memory_order_acquire); }

private:
    FDManager();
    void load_locked();
    mutable std::mutex mutex_;
    std::string file_;
    bool auto_load_ = true;
    bool loaded_ = false;
    std::map<std::string, std::shared_ptr<const ConnectionDef>, text::ILessAscii> defs_;
    std::atomic<std::uint64_t> generation_{0};
    void assign(std::map<std::string, ConnectionDef, text::ILessAscii> parsed);
};

// Parses an INI text into sections of key=value (section and key names without letter
// case). Lines starting with ';' or '#' are comments; a value is the rest of the line,
// trimmed, so a password may hold ';' or '#'. A UTF-8 byte order mark is skipped, CR LF
// line ends are accepted, lines outside a section or without '=' are ignored.
using IniSections = std::map<std::string, ConnectionDef, text::ILessAscii>;
IniSections parse_ini_sections(std::string_view ini_text);
inline IniSections parse_connection_defs(std::string_view ini_text) { return parse_ini_sections(ini_text); }

}  // namespace tovrel::data
