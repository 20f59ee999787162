#pragma once
// The settings of one connection definition, typed: every key the service reads, its
// default, what it accepts and which drivers use it, read in one place
// (connection_settings.cpp) from the definition's text. The README's table of keys lists
// the same (a test holds them together).
#include <chrono>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/data/errors.hpp"

namespace tovrel::data {

struct ConnectionDef;

enum class OpenMode { read_write, create, read_only };

// DriverID: SQLite, the embedded database; MSSQL (also written ODBC), SQL Server over ODBC.
enum class Driver { sqlite, mssql };

// Where an ODBC definition connects; each becomes a key of the connection string.
struct OdbcSettings {
    std::string driver = "FreeTDS";  // ODBCDriver: a registered driver or a driver library path
    std::string server;              // Server
    std::string port;                // Port
    std::string database;            // Database
    std::string user_name;           // User_Name
    std::string password;            // Password
    std::string advanced;            // ODBCAdvanced: key=value pairs passed as written

    bool operator==(const OdbcSettings&) const = default;
};

struct ConnectionSettings {
    // Every definition.
    Driver driver = Driver::sqlite;     // DriverID, required
    bool pooled = true;                 // Pooled
    long pool_maximum_items = 50;       // POOL_MaximumItems
    long pool_wait_timeout_ms = 30000;  // POOL_WaitTimeout
    long statement_cache_size = 64;     // StatementCacheSize: prepared statements kept per connection
    // POOL_MaximumAge: a connection older is closed when given back; 0: no limit.
    long pool_maximum_age_ms = 1800000;
    long statement_timeout_ms = 30000;  // StatementTimeout, 0: none (ODBC: whole seconds, rounded up)
    // Embedded (DriverID=SQLite).
    // Database, required: the file, lexically normal; a relative path is taken from the
    // folder of the definitions file it came from (the executable's for a text loaded
    // without a file). The one name of the file for everything kept per file.
    std::string database;
    OpenMode open_mode = OpenMode::read_write;  // OpenMode
    long busy_timeout_ms = 10000;               // BusyTimeout
    long cache_size_kib = 512;                  // CacheSize
    long heap_limit_mb = 192;                   // HeapLimit
    long max_long_statements = 2;               // MaxLongStatements, default half the cores and at least 2
    bool foreign_keys = false;                  // ForeignKeys
    // SQL Server over ODBC.
    long login_timeout_s = 15;  // LoginTimeout
    OdbcSettings odbc;          // empty on an SQLite definition

    std::chrono::milliseconds pool_wait_timeout() const { return std::chrono::milliseconds(pool_wait_timeout_ms); }
    bool operator==(const ConnectionSettings&) const = default;
};

// The drivers that read a key.
enum class ReadBy { every, sqlite, mssql };

// A key the service reads: its name, the drivers that use it and its default as the
// README's table states it (empty: none, the key is optional or required as it says).
struct SettingKey {
    std::string_view key;
    ReadBy read_by;
    std::string default_text;
};
// Every key, in the order the README's table lists them.
std::span<const SettingKey> setting_keys();

// A value the service cannot take. Its message is the one a request on the definition
// has always carried ("Invalid value [abc] of POOL_MaximumItems in connection definition
// [DEFAULT]"; an absent required key: "Invalid value [] of ..."); `reason_in` adds the
// file and what the key accepts, for the start.
class EInvalidSetting : public EDatabaseError {
public:
    EInvalidSetting(const std::string& message, std::string accepted, bool has_default = true)
        : EDatabaseError(message), accepted_(std::move(accepted)), has_default_(has_default) {}
    const char* ClassName() const noexcept override { return "EInvalidSetting"; }
    const std::string& accepted() const { return accepted_; }
    std::string reason_in(std::string_view file) const;

private:
    std::string accepted_;
    bool has_default_;
};

// Reads every key of the definition; the first value it cannot take throws
// EInvalidSetting: DriverID first, then the others, whether its driver uses them or not.
// An absent or empty key takes its default; DriverID, and Database on an SQLite
// definition, have none.
ConnectionSettings read_settings(const ConnectionDef& def);

// The keys of the definition that the service does not read (a file written for
// another installation carries several); they are kept and ignored.
std::vector<std::string> unused_keys(const ConnectionDef& def);

// The keys of the definition, set to a value, that the service reads but not for the
// definition's driver (BusyTimeout on an MSSQL definition, Server on an SQLite one).
std::vector<std::string> keys_its_driver_ignores(const ConnectionDef& def, Driver driver);

// "SQLite", "MSSQL": the driver's name as the README writes it.
std::string_view driver_name(Driver driver);

}  // namespace tovrel::data
