// Active record on the embedded database, T-SQL through the translator as the service
// runs it: table-map lookup, read by key (statement generation, binding, execution,
// row load) and list loading.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <unistd.h>

#include <filesystem>
#include <random>
#include <string>

#include "persistence/connections.hpp"
#include "persistence/queries.hpp"
#include "persistence/table_map.hpp"
#include "platform/data/connection_defs.hpp"
#include "platform/data/tsql/translator.hpp"

namespace {
using namespace tovrel;
using namespace tovrel::persistence;

TOVREL_ENTITY(TBancosB, "Bench.Bancos", "[Bancos]",
    key("IdBanco"),
    col("Banco", text),
    col("NomeBanco", text),
    col("Ativa", boolean),
    col("multa_dia", float32),
    col("Cadastro", datetime),
    col("Limite", currency),
    col("Agencias", int32));

constexpr int row_count = 10000;

// One database for the whole run, with the benchmark thread's "default" connection.
class Database {
public:
    Database() {
        path_ = (std::filesystem::temp_directory_path() / ("tovrel_bench_" + std::to_string(::getpid()) + ".db")).string();
        sqlite3* db = nullptr;
        sqlite3_open(path_.c_str(), &db);
        // The table through the translator (so that its catalogue knows the column
        // types), the rows straight in SQLite.
        tsql::run_script(db,
                         "CREATE TABLE [Bancos] ([IdBanco] int IDENTITY(1,1) NOT NULL PRIMARY KEY, "
                         "[Banco] nvarchar(10) NULL, [NomeBanco] nvarchar(100) NULL, [Ativa] bit NULL, "
                         "[multa_dia] real NULL, [Cadastro] datetime NULL, [Limite] money NULL, [Agencias] int NULL)");
        sqlite3_exec(db,
                     "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 10000) "
                     "INSERT INTO Bancos SELECT i, printf('%03d', i % 1000), 'Banco numero ' || i, i % 2, i / 7.0, "
                     "'2024-01-02 10:20:30.000', i * 1.5, i % 300 FROM n;",
                     nullptr, nullptr, nullptr);
        sqlite3_close(db);
        data::FDManager::instance().load_from_text("[DEFAULT]\nDriverID=SQLite\nDatabase=" + path_ + "\n");
        ActiveRecordConnectionsRegistry().AddDefaultConnection("DEFAULT");
    }
    ~Database() {
        ActiveRecordConnectionsRegistry().RemoveDefaultConnection(false);
        for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(path_ + suffix);
    }

private:
    std::string path_;
};

Database& database() {
    static Database db;
    return db;
}

void report_peak_memory(benchmark::State& state) {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    state.counters["peak_rss_MB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
}

void BM_TableMapLookup(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(&table_map_of(TBancosB::Class()));
}
BENCHMARK(BM_TableMapLookup);

void BM_NewEntity(benchmark::State& state) {
    for (auto _ : state) {
        TBancosB b;
        benchmark::DoNotOptimize(b.size());
    }
}
BENCHMARK(BM_NewEntity);

// GetByPK<T>: a new entity, its generator, the SELECT by key, binding, one row loaded.
void BM_GetByPK(benchmark::State& state) {
    database();
    std::mt19937 random(42);
    std::uniform_int_distribution<int> id(1, row_count);
    for (auto _ : state) {
        auto b = TMVCActiveRecordHelper::GetByPK<TBancosB>(id(random));
        benchmark::DoNotOptimize(b.get());
    }
    report_peak_memory(state);
}
BENCHMARK(BM_GetByPK);

// Select<T> of N rows: the per-row cost of loading.
void BM_SelectRows(benchmark::State& state) {
    database();
    const std::string sql = "SELECT * FROM Bancos WHERE IdBanco <= " + std::to_string(state.range(0));
    for (auto _ : state) {
        auto list = TMVCActiveRecordHelper::Select<TBancosB>(sql);
        benchmark::DoNotOptimize(list.Count());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
    report_peak_memory(state);
}
BENCHMARK(BM_SelectRows)->Arg(1000)->Arg(10000);

}  // namespace
