#pragma once
// T-SQL on SQLite: the system's statements translated once per distinct text (bounded LRU
// cache per database) and run with SQL Server's behaviour (functions.hpp).
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/data/tsql/lexer.hpp"  // TranslateError

struct sqlite3;

namespace tovrel::tsql {

struct TranslatedStatement {
    std::string sql;  // SQLite text; DDL may hold several statements separated by ";"
    std::vector<std::string> column_names;           // result columns as SQL Server names them
    std::vector<std::string> column_sqlserver_types;  // "int", "nvarchar(50)", "float"...; "" when unknown
};

class Translator {
public:
    explicit Translator(std::size_t cache_capacity = 4096);
    ~Translator();
    Translator(const Translator&) = delete;
    Translator& operator=(const Translator&) = delete;

    // Registers the functions and the collation on a new connection and reads its catalogue.
    void on_open(sqlite3* db);
    void on_close(sqlite3* db);

    // The SQLite form of a T-SQL text; throws TranslateError for what is outside the subset.
    // Thread-safe; the result stays valid while held.
    std::shared_ptr<const TranslatedStatement> translate(sqlite3* db, std::string_view tsql);

    // Runs a T-SQL script (statements separated by ";" or GO lines) statement by statement.
    // Throws std::runtime_error with SQLite's message when a statement fails.
    void run_script(sqlite3* db, std::string_view tsql);

    // Counters of the translation cache (all databases).
    std::size_t cache_hits() const;
    std::size_t cache_misses() const;

private:
    struct Database;
    struct State;
    std::shared_ptr<Database> database(sqlite3* db);
    std::unique_ptr<State> state_;
};

// The process-wide translator the sqlite backend uses.
Translator& default_translator();

// Convenience for scripts and tests: registers the functions on db and runs the script.
void run_script(sqlite3* db, std::string_view tsql);

}  // namespace tovrel::tsql
