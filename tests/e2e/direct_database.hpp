#pragma once
// The test's own connection to a database file that a server under test uses: for
// fixture rows, for checking what was stored, and for holding locks.
#include <sqlite3.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/data/tsql/functions.hpp"

namespace tovrel::e2e {

class DirectDatabase {
public:
    enum class Access { read_write, read_only };

    explicit DirectDatabase(const std::filesystem::path& file, Access access = Access::read_write) {
        const int flags = access == Access::read_only ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE;
        if (sqlite3_open_v2(file.c_str(), &db_, flags, nullptr) != SQLITE_OK) {
            sqlite3_close(db_);
            throw std::runtime_error("cannot open " + file.string());
        }
        sqlite3_busy_timeout(db_, 10000);
        tsql::register_functions(db_);  // the collation and functions the tables' DDL names
    }
    ~DirectDatabase() { sqlite3_close(db_); }
    DirectDatabase(const DirectDatabase&) = delete;
    DirectDatabase& operator=(const DirectDatabase&) = delete;

    // The first column of every row, as text ("" for null). A failed statement throws.
    std::vector<std::string> column(const std::string& sql) const {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK)
            throw std::runtime_error(sqlite3_errmsg(db_));
        std::vector<std::string> out;
        int rc = SQLITE_OK;
        while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
            const auto* text = sqlite3_column_text(statement, 0);
            out.emplace_back(text ? reinterpret_cast<const char*>(text) : "");
        }
        sqlite3_finalize(statement);
        if (rc != SQLITE_DONE) throw std::runtime_error(sqlite3_errmsg(db_));
        return out;
    }
    // The first column of the first row, as text; "" for no row or null.
    std::string scalar(const std::string& sql) const {
        auto values = column(sql);
        return values.empty() ? std::string{} : values.front();
    }
    // Runs statements that return nothing (several, separated by semicolons).
    void exec(const std::string& sql) const {
        char* error = nullptr;
        if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
            std::string message = error ? error : sqlite3_errmsg(db_);
            sqlite3_free(error);
            throw std::runtime_error(message);
        }
    }

private:
    sqlite3* db_ = nullptr;
};

}  // namespace tovrel::e2e
