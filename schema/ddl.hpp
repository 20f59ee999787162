#pragma once
// The T-SQL DDL of every table the service reads or writes, and the catalogue of
// tables and columns read from it.
#include <string>
#include <string_view>
#include <vector>

namespace tovrel::schema {

// The whole script (tovrel_schema.sql), batches separated by lines holding "GO".
std::string_view ddl_script();

// The script's batches in order, without the GO separators.
std::vector<std::string_view> ddl_batches();

struct DdlColumn {
    std::string name;      // as the DDL spells it, accents included
    std::string sql_type;  // lower-case base type ("int", "nvarchar", "money"); empty when computed
    int length = 0;        // characters of an (n)varchar(n); 0 for max and for other types
    bool identity = false;
    bool computed = false;
};

struct DdlTable {
    std::string name;
    std::vector<DdlColumn> columns;
    const DdlColumn* find(std::string_view column) const;  // exact name
};

// Every CREATE TABLE of the script, in script order; parsed once.
const std::vector<DdlTable>& ddl_tables();
const DdlTable* find_table(std::string_view name);  // exact name

}  // namespace tovrel::schema
