#pragma once
// SQLite emitter: the syntax tree of a T-SQL batch as SQLite statements of the same meaning.
#include <string>
#include <vector>

#include "platform/data/tsql/ast.hpp"
#include "platform/data/tsql/catalogue.hpp"

namespace tovrel::tsql {

struct SqliteStatement {
    std::string sql;
    bool counts_rows = true;  // false for the catalogue's own bookkeeping
};

struct Emitted {
    std::vector<SqliteStatement> statements;  // to run in order on one connection
    std::vector<std::string> column_names;    // result columns of the last query, as SQL Server names them
    std::vector<std::string> column_types;    // their SQL Server types ("" when unknown)
    std::vector<TableInfo> created_tables;    // DDL: what the catalogue gains...
    std::vector<std::string> dropped_tables;  // ...and loses once the statements have run
    bool changes_schema() const { return !created_tables.empty() || !dropped_tables.empty(); }
};

// Consumes the batch: UPDATE and DELETE trees are rearranged as they are emitted.
Emitted emit(std::vector<StatementPtr>& batch, const Catalogue& catalogue);

}  // namespace tovrel::tsql
