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
// The optional keys, their defaults and what they accept: connection_settings.hpp.
// Section and key names are matched without letter case. A relative SQLite database
// path is taken from the definitions file's folder (the executable's).
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/data/connection_settings.hpp"
#include "platform/text/ascii.hpp"

namespace tovrel::data {

class DefinitionRuntime;

// One named definition: its parameters as the file states them (their typed reading:
// read_settings in connection_settings.hpp).
struct ConnectionDef {
    std::string name;
    std::map<std::string, std::string, text::ILessAscii> params;
    // The folder of the file it came from, with a trailing '/'; empty: the executable's.
    std::string folder;

    // The parameter's value, or `fallback` when absent.
    std::string get(std::string_view key, std::string_view fallback = {}) const;
    bool has(std::string_view key) const { return params.find(key) != params.end(); }
};

// The database file of an SQLite definition: `Database`, a relative path taken from
// the definition's folder, made lexically normal ("./a/../b.db" is "b.db") so that one
// file has one name; a URI ("file:...") as written; empty when the definition names none.
// Read once, into ConnectionSettings::database.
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
    // file loads as no definitions (lookups then fail); a definition with a bad setting
    // loads, and its leases fail with EInvalidSetting. Thread-safe.
    void load_definitions();
    // The same from `file_name` (resolved as set_definitions_file does), which becomes
    // the definitions file only when nothing is loaded yet. True for the one call that
    // loaded; a call meanwhile waits for that loading to end. Once loaded it costs one
    // atomic read.
    bool load_definitions_once(std::string_view file_name);
    bool definitions_loaded() const;
    // The service's start: loads the definitions file, refusing what would only fail
    // requests later. Throws EDatabaseError naming the file when it is missing, when a
    // definition of `required` is not in it, or when any definition has a bad setting
    // (the reason names its section, key and value and what the key accepts).
    void load_for_start(const std::vector<std::string>& required);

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
    // The runtime of the definition of that name (its pool, slots, shared writer); as get,
    // and EInvalidSetting when one of its settings is bad.
    std::shared_ptr<DefinitionRuntime> runtime(std::string_view def_name);
    // Every definition loaded, in the order of their names.
    std::vector<std::shared_ptr<const ConnectionDef>> definitions();
    // The runtimes of every definition loaded whose settings are good (all of them after
    // load_for_start), in the order of their names.
    std::vector<std::shared_ptr<DefinitionRuntime>> runtimes();
    // Changes whenever the set of definitions does: a definition found while it reads
    // the same is still the one a lookup would give.
    std::uint64_t generation() const { return generation_.load(std::memory_order_acquire); }

private:
    // A definition and its runtime, or why it has none (a bad setting).
    struct Loaded {
        std::shared_ptr<const ConnectionDef> def;
        std::shared_ptr<DefinitionRuntime> runtime;
        std::optional<EInvalidSetting> bad_setting;
    };
    using Sections = std::map<std::string, ConnectionDef, text::ILessAscii>;

    // The *_locked members and assign run with `mutex_` held, as their `held` says.
    using Held = std::unique_lock<std::mutex>;
    FDManager();
    void load_locked(const Held& held);
    // The file's definitions, each with its folder; nullopt when there is no file.
    std::optional<Sections> read_file_locked(const Held& held) const;
    std::string folder_locked(const Held& held) const;
    void assign(const Held& held, Sections parsed, bool refuse_bad_settings);
    const Loaded* find_locked(const Held& held, std::string_view def_name);
    void assert_held([[maybe_unused]] const Held& held) const;

    mutable std::mutex mutex_;
    std::string file_;
    bool auto_load_ = true;
    std::atomic<bool> loaded_{false};  // written with `mutex_` held
    std::map<std::string, Loaded, text::ILessAscii> defs_;
    std::atomic<std::uint64_t> generation_{0};
};

// Parses an INI text into sections of key=value (section and key names without letter
// case). Lines starting with ';' or '#' are comments; a value is the rest of the line,
// trimmed, so a password may hold ';' or '#'. A UTF-8 byte order mark is skipped, CR LF
// line ends are accepted, lines outside a section or without '=' are ignored.
using IniSections = std::map<std::string, ConnectionDef, text::ILessAscii>;
IniSections parse_ini_sections(std::string_view ini_text);
// The sections of the INI file at `path`, read whole and parsed as above; nullopt when
// the file cannot be opened. The one reader of the service's settings files.
std::optional<IniSections> read_ini_file(const std::string& path);

}  // namespace tovrel::data
