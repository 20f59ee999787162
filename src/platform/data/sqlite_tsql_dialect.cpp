#include "platform/data/sqlite_tsql_dialect.hpp"

#include "platform/data/tsql/functions.hpp"

namespace tovrel::data {
namespace {

// The seam names SQL Server types without their length ("nvarchar", "decimal").
std::string base_type(std::string_view type) { return std::string(type.substr(0, type.find('('))); }

}  // namespace

void TsqlDialect::on_open(sqlite3* db) { translator_.on_open(db); }

std::string TsqlDialect::error_message(sqlite3* db) const { return tsql::error_message(db); }

void TsqlDialect::forget_stale() {
    const std::uint64_t current = translator_.generation();
    if (current == generation_) return;
    cache_.clear();  // DDL or a newly opened database changed the catalogue
    generation_ = current;
}

std::shared_ptr<const TranslatedBatch> TsqlDialect::translate(std::string_view tsql) {
    {
        std::lock_guard lock(mutex_);
        forget_stale();
        if (const auto* hit = cache_.find(tsql)) {
            hits_.fetch_add(1, std::memory_order_relaxed);
            return *hit;
        }
    }
    misses_.fetch_add(1, std::memory_order_relaxed);
    const auto translation = translator_.translate(tsql);
    auto batch = std::make_shared<TranslatedBatch>();
    const std::size_t n = translation->statements.size();
    for (std::size_t i = 0; i < n; ++i) {
        const auto& statement = translation->statements[i];
        TranslatedStatement out{.sql = statement.sql, .counts_rows = statement.counts_rows};
        if (i + 1 == n) {
            for (const auto& type : translation->column_sqlserver_types)
                out.column_sqlserver_types.push_back(base_type(type));
            out.column_names = translation->column_names;
        }
        batch->statements.push_back(std::move(out));
    }
    // Kept only when made from the current catalogue: not a DDL text (which moved it on),
    // nor one made before another thread's DDL.
    std::lock_guard lock(mutex_);
    forget_stale();
    if (translation->generation == generation_) cache_.put(tsql, batch);
    return batch;
}

std::shared_ptr<SqliteDialect> make_tsql_dialect() { return std::make_shared<TsqlDialect>(); }

}  // namespace tovrel::data
