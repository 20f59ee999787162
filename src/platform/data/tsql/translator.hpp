#pragma once
// T-SQL on SQLite: the system's statements translated against the database's column
// catalogue and run with SQL Server's behaviour (functions.hpp). The translator keeps no
// translation: its user keeps them while the catalogue's generation stays the same (the
// embedded backend's dialect, platform/data/sqlite_tsql_dialect.hpp, once per text).
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/data/tsql/emitter.hpp"  // SqliteStatement
#include "platform/data/tsql/lexer.hpp"    // TranslateError

struct sqlite3;

namespace tovrel::tsql {

struct Translation {
    std::vector<SqliteStatement> statements;          // run in order on one connection; the rows are the last's
    std::vector<std::string> column_names;            // result columns as SQL Server names them
    std::vector<std::string> column_sqlserver_types;  // "int", "nvarchar(50)", "float"...; "" when unknown
    std::uint64_t generation = 0;                     // of the catalogue it was made from
    std::string sql() const;                          // the statements joined by ";\n"
};

// One translator serves one database (the catalogue of its tables); it is thread-safe.
class Translator {
public:
    Translator();
    ~Translator();
    Translator(const Translator&) = delete;
    Translator& operator=(const Translator&) = delete;

    // Registers the functions and the collation on a new connection, and reads the
    // database's column catalogue when it changed since it was last read (DDL of another
    // connection, of any process) or was never read.
    void on_open(sqlite3* db);
    // Reads of the column catalogue, in all.
    std::size_t catalogue_reads() const;

    // The SQLite form of a T-SQL text; throws TranslateError for what is outside the
    // subset. DDL updates the catalogue as it is translated.
    std::shared_ptr<const Translation> translate(std::string_view tsql);

    // Runs a T-SQL script (statements separated by ";" or GO lines) statement by statement
    // on a connection opened with on_open. Throws std::runtime_error with SQLite's message.
    void run_script(sqlite3* db, std::string_view tsql);

    // Changes whenever the catalogue changes: translations made before may be stale.
    std::uint64_t generation() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

// Convenience for scripts and tests: a translator of the database `db` (on_open), then
// the script.
void run_script(sqlite3* db, std::string_view tsql);

}  // namespace tovrel::tsql
