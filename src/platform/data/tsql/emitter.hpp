#pragma once
// SQLite emitter: the syntax tree of a T-SQL batch as SQLite statements of the same meaning.
#include <string>
#include <vector>

#include "platform/data/tsql/ast.hpp"
#include "platform/data/tsql/catalogue.hpp"

namespace tovrel::tsql {

struct Emitted {
    std::string sql;                          // one or more SQLite statements separated by ";"
    std::vector<std::string> column_names;    // result columns of the last query, as SQL Server names them
    std::vector<std::string> column_types;    // their SQL Server types ("" when unknown)
    bool changes_schema = false;              // DDL: the catalogue must be read again
    bool unknown_tables = false;              // a table the catalogue does not know was named
};

Emitted emit(const std::vector<StatementPtr>& batch, const Catalogue& catalogue);

}  // namespace tovrel::tsql
