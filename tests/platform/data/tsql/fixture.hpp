#pragma once
// A fresh SQLite database with the translator's functions, and helpers to run T-SQL on it.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <map>
#include <string>
#include <variant>
#include <vector>

#include "platform/data/tsql/translator.hpp"

namespace tovrel::tsql::testing {

using Row = std::vector<std::string>;  // each value as text; "NULL" for NULL
using Rows = std::vector<Row>;
// Bound as text (as the commands bind most values), as a float or as an integer.
using Param = std::variant<std::string, double, std::int64_t>;
using Params = std::map<std::string, Param>;

class Database {
public:
    explicit Database(const std::string& file = ":memory:") {
        if (sqlite3_open(file.c_str(), &db_) != SQLITE_OK) throw std::runtime_error("open failed");
        translator_.on_open(db_);
    }
    ~Database() { sqlite3_close(db_); }
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    sqlite3* handle() const { return db_; }
    Translator& translator() { return translator_; }

    void script(std::string_view tsql) { translator_.run_script(db_, tsql); }
    std::string translate(std::string_view tsql) { return translator_.translate(tsql)->sql(); }

    // Translates and runs a statement (every SQLite statement of it), returning the rows of the last.
    Rows query(std::string_view tsql, const Params& params = {}) {
        const auto translated = translator_.translate(tsql);
        return run_sqlite(translated->sql(), params);
    }

    Rows run_sqlite(const std::string& sql, const Params& params = {}) {
        Rows rows;
        const char* tail = sql.c_str();
        while (tail && *tail) {
            sqlite3_stmt* stmt = nullptr;
            if (sqlite3_prepare_v2(db_, tail, -1, &stmt, &tail) != SQLITE_OK)
                throw std::runtime_error(std::string(sqlite3_errmsg(db_)) + " in: " + sql);
            if (!stmt) break;
            for (int i = 1; i <= sqlite3_bind_parameter_count(stmt); ++i) {
                const char* name = sqlite3_bind_parameter_name(stmt, i);
                const auto it = name ? params.find(name + 1) : params.end();
                if (it == params.end())
                    throw std::runtime_error(std::string("unbound parameter ") + (name ? name : "?"));
                if (const auto* text = std::get_if<std::string>(&it->second))
                    sqlite3_bind_text(stmt, i, text->c_str(), -1, SQLITE_TRANSIENT);
                else if (const auto* real = std::get_if<double>(&it->second)) sqlite3_bind_double(stmt, i, *real);
                else sqlite3_bind_int64(stmt, i, std::get<std::int64_t>(it->second));
            }
            rows.clear();
            int rc;
            while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
                Row row;
                for (int c = 0; c < sqlite3_column_count(stmt); ++c) {
                    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, c));
                    row.emplace_back(text ? text : "NULL");
                }
                rows.push_back(std::move(row));
            }
            const std::string message = sqlite3_errmsg(db_);
            sqlite3_finalize(stmt);
            if (rc != SQLITE_DONE) throw std::runtime_error(message);
        }
        return rows;
    }

    // The message a failing statement ends with ("" when it succeeds).
    std::string error_of(std::string_view tsql, const Params& params = {}) {
        try {
            query(tsql, params);
        } catch (const std::exception& e) { return e.what(); }
        return "";
    }

private:
    sqlite3* db_ = nullptr;
    Translator translator_;
};

}  // namespace tovrel::tsql::testing
