/*
 * Supplies the base dialect's defaults and a dialect that hands SQLite its own statements, whose
 * SCOPE_IDENTITY() calls prepare only on connections that went through on_open.
 */
#include "platform/data/sqlite_dialect.hpp"

#include <sqlite3.h>

#include "platform/data/sql_markers.hpp"

namespace tovrel::data {
namespace {

void scope_identity(sqlite3_context* ctx, int, sqlite3_value**) {
    // Gives 0, not NULL, before the connection's first insert.
    sqlite3_result_int64(ctx, sqlite3_last_insert_rowid(sqlite3_context_db_handle(ctx)));
}

}  // namespace

SqliteDialect::~SqliteDialect() = default;
void SqliteDialect::on_open(sqlite3*) {}
std::string SqliteDialect::error_message(sqlite3* db) const { return sqlite3_errmsg(db); }

void PassThroughDialect::on_open(sqlite3* db) {
    // Not flagged deterministic, since its answer changes with each insert.
    sqlite3_create_function_v2(db, "SCOPE_IDENTITY", 0, SQLITE_UTF8, nullptr, scope_identity, nullptr, nullptr, nullptr);
}

std::shared_ptr<const TranslatedBatch> PassThroughDialect::translate(std::string_view tsql) {
    auto batch = std::make_shared<TranslatedBatch>();
    // Each part is copied, as the batch may outlive `tsql`.
    for (std::string_view part : split_statements(tsql)) batch->statements.push_back({std::string(part), {}, {}, true});
    return batch;
}

}  // namespace tovrel::data
