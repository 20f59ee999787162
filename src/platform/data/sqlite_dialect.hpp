#pragma once
// The seam between the sqlite backend and the T-SQL translator.
//
// The application always speaks T-SQL. Before the sqlite backend prepares a statement
// text it asks the dialect of the connection's database file (embedded_file.hpp) to
// translate it, once per distinct text and physical connection (the backend keeps
// prepared statements in an LRU cache keyed by the T-SQL text; the dialect may cache
// translations across the file's connections as it likes).
//
// Contract of `translate`:
//  - Input: the T-SQL text exactly as the application gave it, possibly a batch of
//    several statements separated by ';' ("INSERT ...;SELECT SCOPE_IDENTITY() as X").
//  - Output: the SQLite statements to run, in order, for the whole text. The backend
//    prepares and runs them one after another on the same connection. The rows of a
//    query are those of the LAST statement that returns columns, and no statement may
//    follow it; rows affected are summed over the statements whose `counts_rows` is set
//    (helper statements that the translation adds, temp tables and the like, clear it).
//    When two or more of the statements before the rows write, they run atomically: in
//    a transaction of their own (BEGIN IMMEDIATE) outside the caller's transaction, in a
//    savepoint inside it; when one fails, the ones before it are undone.
//  - `:Name` markers stay as they are in the output; the backend binds each SQLite
//    parameter by its name, matched without letter case, to the query's parameter.
//    A marker may appear in several statements and several times in one.
//  - `column_sqlserver_types[i]` is the SQL Server type (lower case, no length: "int",
//    "smallint", "tinyint", "bigint", "bit", "float", "real", "money", "decimal",
//    "datetime", "date", "time", "nvarchar", "varchar", "ntext", "uniqueidentifier",
//    ...) of result column i; empty or missing = unknown, and the backend then uses the
//    column's declared type when it is a SQL Server type name, else the type of the
//    first row's value. This type decides the field type the layer reports
//    (field_type_of_sqlserver_type) and how a stored value is read: datetime text,
//    bit 0/1 as Boolean, uniqueidentifier text as a GUID, money as currency.
//  - `column_names[i]`, when given, is the name result column i reports (as SQL Server
//    would name it); missing or empty = SQLite's name for the column.
//  - A text the dialect cannot translate throws (any std::exception); the message
//    reaches the caller as the statement's error. It must not throw for texts that
//    merely fail at run time: those fail when SQLite runs them.
//  - Called from many threads at once: it must be thread-safe.
//
// `on_open` runs once per new physical connection, before any statement: the place to
// register functions and collations. The default does nothing.
//
// Each file has its dialect (embedded_file.hpp): the T-SQL translator (make_tsql_dialect),
// one per file, unless the file's state was made with another. PassThroughDialect runs
// plain SQLite statements unchanged (split at top-level ';', SCOPE_IDENTITY() as the
// connection's last inserted row id); the data layer's own tests give it to their files
// to reach SQLite without the translator in between.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3;

namespace tovrel::data {

struct TranslatedStatement {
    std::string sql;
    std::vector<std::string> column_sqlserver_types;
    std::vector<std::string> column_names;
    bool counts_rows = true;
};

struct TranslatedBatch {
    std::vector<TranslatedStatement> statements;
};

class SqliteDialect {
public:
    virtual ~SqliteDialect();
    virtual void on_open(sqlite3* db);
    virtual std::shared_ptr<const TranslatedBatch> translate(std::string_view tsql) = 0;
    // Changes whenever earlier translations may no longer hold (DDL changed the column
    // catalogue): connections then drop the statements they prepared from them.
    virtual std::uint64_t generation() const { return 0; }
    // The message of the last error on `db`, as the dialect words it (its functions may
    // raise errors that SQLite keeps only in part). The default: SQLite's own.
    virtual std::string error_message(sqlite3* db) const;
};

// The T-SQL translator of platform/data/tsql as a dialect, with a catalogue of its own:
// the default, one per database file.
std::shared_ptr<SqliteDialect> make_tsql_dialect();

// Plain SQLite statements, unchanged (see above).
class PassThroughDialect : public SqliteDialect {
public:
    void on_open(sqlite3* db) override;
    std::shared_ptr<const TranslatedBatch> translate(std::string_view tsql) override;
};

}  // namespace tovrel::data
