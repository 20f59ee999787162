// The sqlite backend's default dialect, one per database file: the T-SQL translator of
// platform/data/tsql with the file's catalogue, its translations kept here, once per
// distinct text (the translator keeps none).
#include <mutex>

#include "platform/data/sqlite_dialect.hpp"
#include "platform/data/tsql/functions.hpp"
#include "platform/base/bounded_cache.hpp"
#include "platform/data/tsql/translator.hpp"

namespace tovrel::data {
namespace {

// The seam names SQL Server types without their length ("nvarchar", "decimal").
std::string base_type(std::string_view type) { return std::string(type.substr(0, type.find('('))); }

class TsqlDialect final : public SqliteDialect {
public:
    void on_open(sqlite3* db) override { translator_.on_open(db); }
    std::uint64_t generation() const override { return translator_.generation(); }
    std::string error_message(sqlite3* db) const override { return tsql::error_message(db); }

    std::shared_ptr<const TranslatedBatch> translate(std::string_view tsql) override {
        const std::uint64_t generation = translator_.generation();
        {
            std::lock_guard lock(mutex_);
            if (generation != generation_) {
                cache_.clear();  // DDL or a newly opened database changed the catalogue
                generation_ = generation;
            }
            if (const auto* hit = cache_.find(tsql)) return *hit;
        }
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
        std::lock_guard lock(mutex_);
        if (translator_.generation() == generation_) cache_.put(tsql, batch);
        return batch;
    }

private:
    tsql::Translator translator_{0};
    std::mutex mutex_;
    base::BoundedCache<std::shared_ptr<const TranslatedBatch>> cache_{4096};
    std::uint64_t generation_ = 0;
};

}  // namespace

std::shared_ptr<SqliteDialect> make_tsql_dialect() { return std::make_shared<TsqlDialect>(); }

}  // namespace tovrel::data
