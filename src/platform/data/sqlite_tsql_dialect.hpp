#pragma once
// The sqlite backend's default dialect, one per database file (make_tsql_dialect): the
// T-SQL translator of platform/data/tsql with the file's column catalogue, and the one
// cache of its translations, once per distinct text, each kept only while the catalogue
// it was made from is the current one.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/base/bounded_cache.hpp"
#include "platform/data/sqlite_dialect.hpp"
#include "platform/data/tsql/translator.hpp"

namespace tovrel::data {

class TsqlDialect final : public SqliteDialect {
public:
    explicit TsqlDialect(std::size_t cache_capacity = 4096) : cache_(cache_capacity) {}

    void on_open(sqlite3* db) override;
    std::shared_ptr<const TranslatedBatch> translate(std::string_view tsql) override;
    std::uint64_t generation() const override { return translator_.generation(); }
    std::string error_message(sqlite3* db) const override;

    // Texts answered from the cache, and texts translated.
    std::size_t cache_hits() const { return hits_.load(); }
    std::size_t cache_misses() const { return misses_.load(); }
    // Reads of the file's column catalogue: at the first connection, and after DDL of another process.
    std::size_t catalogue_reads() const { return translator_.catalogue_reads(); }

private:
    // Empties the cache when the catalogue changed since its translations were made.
    void forget_stale();

    tsql::Translator translator_;
    std::mutex mutex_;
    base::BoundedCache<std::shared_ptr<const TranslatedBatch>> cache_;
    std::uint64_t generation_ = 0;  // of the catalogue the cached translations were made from
    std::atomic<std::size_t> hits_{0}, misses_{0};
};

}  // namespace tovrel::data
