#pragma once
// The settings of one connection definition, typed: every key the service reads, its
// default and what it accepts, read in one place (connection_settings.cpp) from the
// definition's text. The README's tables of keys list the same.
#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/data/errors.hpp"

namespace tovrel::data {

struct ConnectionDef;

enum class OpenMode { read_write, create, read_only };

struct ConnectionSettings {
    // Every definition.
    bool pooled = true;                 // Pooled
    long pool_maximum_items = 50;       // POOL_MaximumItems
    long pool_wait_timeout_ms = 30000;  // POOL_WaitTimeout
    long statement_cache_size = 64;     // StatementCacheSize: prepared statements kept per connection
    // Embedded (DriverID=SQLite).
    std::string database;                       // Database, a relative path taken from the executable's folder
    OpenMode open_mode = OpenMode::read_write;  // OpenMode
    long busy_timeout_ms = 10000;               // BusyTimeout
    long statement_timeout_ms = 30000;          // StatementTimeout, 0: none
    long cache_size_kib = 512;                  // CacheSize
    long heap_limit_mb = 192;                   // HeapLimit
    long max_long_statements = 2;               // MaxLongStatements, default half the cores and at least 2
    bool foreign_keys = false;                  // ForeignKeys
    // SQL Server over ODBC.
    long login_timeout_s = 15;  // LoginTimeout

    std::chrono::milliseconds pool_wait_timeout() const { return std::chrono::milliseconds(pool_wait_timeout_ms); }
};

// A value the service cannot take. Its message is the one a request on the definition
// has always carried ("Invalid value [abc] of POOL_MaximumItems in connection definition
// [DEFAULT]"); `reason_in` adds the file and what the key accepts, for the start.
class EInvalidSetting : public EDatabaseError {
public:
    EInvalidSetting(const std::string& message, std::string accepted)
        : EDatabaseError(message), accepted_(std::move(accepted)) {}
    const char* ClassName() const noexcept override { return "EInvalidSetting"; }
    const std::string& accepted() const { return accepted_; }
    std::string reason_in(std::string_view file) const;

private:
    std::string accepted_;
};

// Reads every key of the definition; the first value it cannot take throws
// EInvalidSetting. An absent or empty key takes its default.
ConnectionSettings read_settings(const ConnectionDef& def);

// The keys of the definition that the service does not read (a file written for
// another installation carries several); they are kept and ignored.
std::vector<std::string> unused_keys(const ConnectionDef& def);

}  // namespace tovrel::data
