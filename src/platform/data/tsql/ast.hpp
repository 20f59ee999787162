#pragma once
// Syntax tree of the T-SQL subset.
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace tovrel::tsql {

struct Query;

// A SQL Server type as written: base name in lower case plus its arguments ("decimal", 18, 4).
struct TypeName {
    std::string name;               // lower case, e.g. "nvarchar"
    std::vector<std::string> args;  // "50", "max", "18", "4"
    std::string text() const;       // "nvarchar(50)"
};

enum class ExprKind {
    number,  // text = digits as written
    string,  // text = value
    null,
    parameter,  // text = name
    column,     // names = parts as written ("dbo", "T", "C")
    star,       // names = qualifier parts ("T" for T.*)
    unary,      // text = "-", "+", "NOT"; args[0]
    binary,     // text = "+", "-", "*", "/", "%", "=", "<>", "<", ">", "<=", ">=", "AND", "OR"
    function,   // text = name as written; args
    cast,       // args[0] AS type
    case_,      // args: [operand?] then WHEN/THEN pairs then [ELSE]; has_operand, has_else
    subquery,   // query
    exists,     // query
    in_list,    // args[0] IN (args[1..]); negated
    in_query,   // args[0] IN (query); negated
    between,    // args[0] BETWEEN args[1] AND args[2]; negated
    like,       // args[0] LIKE args[1] [ESCAPE args[2]]; negated
    is_null,    // args[0] IS [NOT] NULL; negated
};

struct Expr {
    ExprKind kind{};
    std::size_t position = 0;
    std::string text;
    std::vector<std::string> names;
    std::vector<std::unique_ptr<Expr>> args;
    std::shared_ptr<Query> query;
    TypeName type;
    bool negated = false;
    bool has_operand = false;
    bool has_else = false;
    bool distinct = false;  // COUNT(DISTINCT x)
};
using ExprPtr = std::unique_ptr<Expr>;

enum class JoinKind { inner, left, right, full, cross };

struct TableRef {
    enum class Kind { table, derived, join } kind{};
    std::size_t position = 0;
    std::vector<std::string> names;  // table: parts as written ("dbo", "Peças")
    std::string alias;
    std::shared_ptr<Query> query;  // derived
    JoinKind join{};
    std::unique_ptr<TableRef> left, right;  // join
    ExprPtr on;
    const std::string& table() const { return names.back(); }
};
using TableRefPtr = std::unique_ptr<TableRef>;

struct SelectItem {
    ExprPtr expr;
    std::string alias;  // empty when none
};

struct OrderItem {
    ExprPtr expr;
    bool descending = false;
};

// One SELECT ... [FROM] [WHERE] [GROUP BY] [HAVING] block.
struct SelectCore {
    std::size_t position = 0;
    bool distinct = false;
    ExprPtr top;
    std::vector<SelectItem> items;
    TableRefPtr from;
    ExprPtr where;
    std::vector<ExprPtr> group_by;
    ExprPtr having;
};

// SELECT blocks joined by UNION [ALL], with one ORDER BY and paging for the whole.
struct Query {
    std::vector<SelectCore> cores;
    std::vector<bool> union_all;  // between cores[i] and cores[i+1]
    std::vector<OrderItem> order_by;
    ExprPtr offset, fetch;
};

struct ColumnDef {
    std::size_t position = 0;
    std::string name;
    TypeName type;     // empty name for a computed column
    ExprPtr computed;  // AS (expr)
    ExprPtr default_value;
    bool not_null = false;
    bool identity = false;
    bool primary_key = false;
};

struct Statement {
    enum class Kind {
        select,
        insert,
        update,
        delete_,
        if_exists,
        create_table,
        create_view,
        drop_table,
        create_index,
        ignored
    } kind{};
    std::size_t position = 0;
    std::shared_ptr<Query> query;                                    // select; insert ... SELECT; if_exists condition
    std::vector<std::string> target;                                 // insert/update/delete/create/drop target parts
    std::vector<std::string> columns;                                // insert column list
    std::vector<std::vector<ExprPtr>> values;                        // insert VALUES rows
    std::vector<std::pair<std::vector<std::string>, ExprPtr>> sets;  // update SET
    TableRefPtr from;                                                // update/delete FROM
    ExprPtr where;
    bool negated = false;                  // if NOT exists
    std::unique_ptr<Statement> body;       // if_exists body
    std::vector<ColumnDef> column_defs;    // create table
    std::vector<std::string> primary_key;  // create table: table-level PRIMARY KEY
    bool if_exists_clause = false;         // DROP TABLE IF EXISTS / CREATE INDEX UNIQUE
    bool view = false;                     // DROP VIEW
    std::string index_name;                // create index
};
using StatementPtr = std::unique_ptr<Statement>;

}  // namespace tovrel::tsql
