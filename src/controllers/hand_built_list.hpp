#pragma once
// Hand-built lists, look-ups and page counters: a paged search over one table or join,
// narrowed by search keys read from the query string, read into a row class and
// answered under "data". A list is declared as a ListProfile; lists whose conditions
// follow rules of their own assemble their statement in code with the same pieces
// (paging, keys, SqlStatement) inside run_list, which gives them the failure path.
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "controllers/answered_failure.hpp"
#include "controllers/query_text.hpp"
#include "controllers/sql_statement.hpp"
#include "persistence/entity.hpp"

namespace tovrel::controllers {

using persistence::EntityClass;
using EntityList = std::vector<std::unique_ptr<persistence::TMVCActiveRecord>>;

// The class each result row is loaded into.
using RowClass = const EntityClass& (*)();
template <class T>
constexpr RowClass table_of() {
    return &T::Class;
}

// How a search key compares its column with the value given.
enum class Match : std::uint8_t {
    like,           // LIKE against the value bound as text (numeric columns compare through their text)
    equal_int,      // "=" against the value read as a 32-bit integer
    equal_float,    // "=" against the value read as a decimal number with a point
    compare_int,    // the value carries its own operator: "> 0", "= 12"
    compare_float,  // the same with a decimal operand
    compare_text,   // the same with a quoted text operand; LIKE allowed
    greater_int,    // ">" against the value read as a 32-bit integer
    greater_float,  // ">" against the value read as a decimal number with a point
    equal_text,     // "=" against the value bound as text
};

struct SearchKey {
    std::string_view name;    // query parameter, matched without letter case
    std::string_view column;  // as written in the statement
    Match match = Match::like;
};

enum class Combination : std::uint8_t {
    last_wins,  // one search column: the last given key in profile order decides
    all_and,    // every given key adds its condition, joined with AND
};

enum class Paging : std::uint8_t {
    offset_fetch,  // ORDER BY ... OFFSET n ROWS FETCH NEXT m ROWS ONLY
    page_count,    // "/npages": the page-count statement over the same rows
    top,           // a fixed TOP (n) ahead of the select list, no paging tail
    none,          // every matching row
};

// What a failure answers: the statement so far as text, or an empty body.
enum class FailureAnswer : std::uint8_t { statement_text, empty_body };

inline constexpr std::string_view failure_prefix = "Erro desconhecido SQL:";

struct ListProfile {
    RowClass row = nullptr;
    Paging paging = Paging::offset_fetch;
    std::int64_t default_offset = 0;
    std::int32_t default_size = 10;
    std::int32_t maximum = 100;
    std::int32_t fallback = 100;
    std::int32_t top = 0;  // row count of Paging::top
    std::vector<SearchKey> keys;
    std::string_view default_column;  // last_wins: matched against "%" when no key is given
    Combination combination = Combination::last_wins;
    std::string_view no_key_condition;  // all_and: the condition when no key is given (may be empty)
    std::vector<std::string_view> fixed_conditions;
    std::string_view select;  // empty: every column of the row class, in declaration order
    std::string_view source;  // the table or join; empty: the row class's table
    std::string_view group;   // GROUP BY list, empty for none
    std::string_view order;   // empty: the search column (all_and profiles that page name one)
    FailureAnswer on_failure = FailureAnswer::statement_text;
    // With none of the keys given, every row of the row class's table, unordered and
    // unlimited, in place of the statement.
    bool all_rows_without_key = false;
};

// The page counter of `list`: the same keys, conditions and source, with the counter's
// own row class and sizes, no offset and no order.
ListProfile page_counter(const ListProfile& list, RowClass row, std::int32_t default_size, std::int32_t maximum,
                         std::int32_t fallback);

// Ends a list through its failure path (a value that does not read, a bad operator).
struct ListFailure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Page size from "fetch": the caller's value within [1, maximum], else the fallback.
std::int32_t page_size(const QueryParameters& query, std::int32_t default_size, std::int32_t maximum,
                       std::int32_t fallback);
// Rows to skip from "offset"; a text that is no integer raises ListFailure.
std::int64_t row_offset(const QueryParameters& query, std::int64_t default_offset);

// A comparison whose operator came with the value; `op` is one of the fixed set,
// copied from the set itself and never from the request.
struct Comparison {
    std::string_view op;  // "=", "<>", "<", ">", "<=", ">=", "LIKE"
    persistence::TParamValue operand;
};
// Reads "<op> <operand>" for an integer, decimal or quoted-text column; raises ListFailure.
Comparison parse_comparison(std::string_view text, Match kind);

// One condition ready for assembly: the column, the operator and the bound value.
struct KeyCondition {
    std::string_view column;
    std::string_view op;
    persistence::TParamValue value;
};
// Reads the value of one given key by its match kind; raises ListFailure.
KeyCondition read_key(const SearchKey& key, std::string_view value);
// The condition of each given key, in key order; raises ListFailure.
std::vector<KeyCondition> read_given_keys(std::span<const SearchKey> keys, const QueryParameters& query);

// The search part of a profile, read from the query before anything is assembled.
struct SearchConditions {
    std::vector<KeyCondition> conditions;  // in statement order
    std::string_view order_column;         // the search column (last_wins), else empty
};
SearchConditions read_search(const ListProfile& profile, const QueryParameters& query);
// True when the query gives at least one of the profile's keys.
bool any_key_given(const ListProfile& profile, const QueryParameters& query);

// Writes " WHERE (a) AND (b) ...": the `fixed` conditions, the key conditions with their
// values bound, then the conditions `after` them; nothing when there is none.
void write_where(SqlStatement& sql, const std::vector<std::string_view>& fixed,
                 const std::vector<KeyCondition>& conditions, const std::vector<std::string_view>& after = {});
// Writes " OFFSET n ROWS FETCH NEXT m ROWS ONLY"; a negative offset is refused as the
// database refuses it, after the statement is complete so that the failure shows it.
void write_paging_tail(SqlStatement& sql, std::int64_t offset, std::int32_t size);
// Writes "SELECT CONVERT(INT, CEILING(CONVERT(FLOAT, COUNT(*))/m)) AS NPages ".
void write_page_count_head(SqlStatement& sql, std::int32_t size);
// Every column of a row class, in declaration order, comma separated.
std::string column_list(const EntityClass& cls);
// The same with the columns named in `qualified` written as "table.column", for a select
// over a join where another table has columns of those names.
std::string column_list(const EntityClass& cls, std::string_view table, std::initializer_list<std::string_view> qualified);

// Assembles the statement of a profile into `sql` (which holds what was assembled when a
// failure interrupts); values are read first, so a bad value leaves `sql` empty.
void assemble(const ListProfile& profile, const QueryParameters& query, SqlStatement& sql);

// Runs a statement on the request's connection and loads its rows into the row class.
using RowQuery = std::function<EntityList(const EntityClass&, const SqlStatement&)>;
// Renders the rows of a list: {"data":[...]}.
using RowRender = std::function<std::string(const EntityList&)>;

// A list always answers 200; this is its body. `body` assembles into the given statement,
// runs it and renders the rows; every failure on the way, rendering included, gives the
// failure answer: "Erro desconhecido SQL:" and the statement as far as it was assembled,
// or the empty text. The failure itself is logged once, under the list's `route`.
std::string run_list(FailureAnswer on_failure, const ActionRoute& route,
                     const std::function<std::string(SqlStatement&)>& body);
// The whole list of a profile: read, assemble, run, render.
std::string run_list(const ListProfile& profile, const QueryParameters& query, const ActionRoute& route,
                     const RowQuery& select, const RowRender& render);

}  // namespace tovrel::controllers
