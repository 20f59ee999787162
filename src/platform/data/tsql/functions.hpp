#pragma once
// SQLite functions and the collation that give the embedded database SQL Server's behaviour.
#include <chrono>
#include <optional>
#include <string>

struct sqlite3;

namespace tovrel::tsql {

// Name of the collation Latin1_General_CI_AI on SQLite.
inline constexpr const char* collation_name = "CI_AI";

// Registers the collation and the functions below on a connection (call once per open).
//   like(p, x[, e])      SQL Server LIKE under the collation, numbers compared through their text
//   lower(x), upper(x)   on all of Unicode
//   tsql_now()           GETDATE(): local time 'YYYY-MM-DD HH:MM:SS.SSS'
//   tsql_plus(a, b)      + : text concatenation or addition, text converted to a number as SQL Server does
//   tsql_div(a, b), tsql_mod(a, b)     / and %, failing on a zero divisor
//   tsql_to(x, 'type', 'source type')  CAST/CONVERT and implicit conversion to a SQL Server type
//   tsql_fit(x, length, unit)          x stored into a column of a declared length, or
//                                      "String or binary data would be truncated."
//   tsql_isnumeric(x), tsql_len(x), tsql_floor(x), tsql_ceiling(x), tsql_newid()
//   tsql_offset(n), tsql_fetch(n), tsql_top(n)  paging counts checked as SQL Server checks them
void register_functions(sqlite3* db);

// SQLite's message for the last error on `db`. SQLite keeps a function's error only up to
// its first NUL (a value quoted in a conversion error may hold one); when the error is the
// one a function above raised last on this thread, its whole message.
std::string error_message(sqlite3* db);

// GETDATE() reads this clock; tests fix it. nullopt restores the system clock.
void set_fixed_clock(std::optional<std::chrono::system_clock::time_point> now);

// 'YYYY-MM-DD HH:MM:SS.SSS' local time of a point in time (calendar::format_sql_date_time
// of the wall clock there).
std::string format_local_datetime(std::chrono::system_clock::time_point t);

// SQL Server's CAST(float AS nvarchar): at most six significant digits, exponent as e+006.
std::string float_to_text(double v);

}  // namespace tovrel::tsql
