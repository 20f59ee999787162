// The T-SQL translator: a cache hit against a translation and against running the statement.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <string>

#include "platform/data/sqlite_tsql_dialect.hpp"
#include "platform/data/tsql/text.hpp"
#include "platform/data/tsql/translator.hpp"

namespace {

using tovrel::tsql::Translator;

// Bancos with 40 columns, as the active record's RQL list reads it.
struct Fixture {
    sqlite3* db = nullptr;
    Translator translator;
    std::string select;

    Fixture() {
        sqlite3_open(":memory:", &db);
        translator.on_open(db);
        std::string ddl = "CREATE TABLE [Bancos] ([IdBanco] int IDENTITY(1,1) PRIMARY KEY";
        std::string columns;
        for (int i = 1; i <= 40; ++i) {
            ddl += ", [Coluna" + std::to_string(i) + "] nvarchar(40) NULL";
            columns += (i > 1 ? "," : "") + std::string("Coluna") + std::to_string(i);
        }
        translator.run_script(db, ddl + ")");
        for (int i = 0; i < 1000; ++i)
            translator.run_script(
                db, "INSERT INTO Bancos (Coluna1, Coluna2) VALUES ('" + std::to_string(i) + "', N'Itaú')");
        select = "SELECT IdBanco, " + columns +
                 " FROM [Bancos] WHERE  ((Coluna1 = '001') and (LOWER(Coluna2) LIKE '%ita%')) /*sort*/ ORDER BY IdBanco ASC "
                 "/*limit*/ OFFSET 0 ROWS FETCH NEXT 1000 ROWS ONLY";
    }
    ~Fixture() { sqlite3_close(db); }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

// The translation the embedded backend keeps for a text: its dialect's cache.
void BM_TranslateCacheHit(benchmark::State& state) {
    Fixture& f = fixture();
    tovrel::data::TsqlDialect dialect;
    dialect.on_open(f.db);
    dialect.translate(f.select);
    for (auto _ : state) benchmark::DoNotOptimize(dialect.translate(f.select));
}
BENCHMARK(BM_TranslateCacheHit);

// The translator itself, which keeps no translation.
void BM_TranslateMiss(benchmark::State& state) {
    Fixture& f = fixture();
    Translator translator;
    translator.on_open(f.db);
    for (auto _ : state) benchmark::DoNotOptimize(translator.translate(f.select));
}
BENCHMARK(BM_TranslateMiss);

// Running the translated statement once its prepared form is cached (the backend's way).
void BM_RunPreparedStatement(benchmark::State& state) {
    Fixture& f = fixture();
    const std::string sql = f.translator.translate(f.select)->statements.back().sql;
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(f.db, sql.c_str(), -1, &stmt, nullptr);
    for (auto _ : state) {
        while (sqlite3_step(stmt) == SQLITE_ROW) {}
        sqlite3_reset(stmt);
    }
    sqlite3_finalize(stmt);
}
BENCHMARK(BM_RunPreparedStatement);

// A read by key, the cheapest statement the service runs.
void BM_RunReadByKey(benchmark::State& state) {
    Fixture& f = fixture();
    const std::string sql = f.translator
                                .translate("SELECT IdBanco, Coluna1, Coluna2 FROM [Bancos] WHERE IdBanco= :IdBanco")
                                ->statements.back()
                                .sql;
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(f.db, sql.c_str(), -1, &stmt, nullptr);
    for (auto _ : state) {
        sqlite3_bind_int(stmt, 1, 500);
        while (sqlite3_step(stmt) == SQLITE_ROW) {}
        sqlite3_reset(stmt);
    }
    sqlite3_finalize(stmt);
}
BENCHMARK(BM_RunReadByKey);

// One row's 40 text columns written by a prepared UPDATE: into nvarchar(40) columns, each
// value checked against the declared length (first arg 1), or into nvarchar(max) ones (0);
// a value of 25 bytes (second arg 0) or of 41 bytes and 39 characters (1).
void BM_UpdateFortyTextColumns(benchmark::State& state) {
    Fixture& f = fixture();
    const bool bounded = state.range(0) == 1;
    const std::string table = bounded ? "Bancos40" : "BancosMax";
    std::string ddl = "CREATE TABLE [" + table + "] ([IdBanco] int IDENTITY(1,1) PRIMARY KEY";
    for (int i = 1; i <= 40; ++i)
        ddl += ", [Coluna" + std::to_string(i) + "] nvarchar(" + (bounded ? "40" : "max") + ") NULL";
    f.translator.run_script(
        f.db, "DROP TABLE IF EXISTS " + table + "; " + ddl + "); INSERT INTO " + table + " (Coluna1) VALUES ('x')");
    std::string update = "UPDATE " + table + " SET Coluna1 = :v";
    for (int i = 2; i <= 40; ++i) update += ", Coluna" + std::to_string(i) + " = :v";
    const std::string sql = f.translator.translate(update + " WHERE IdBanco = 1")->statements.back().sql;
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(f.db, sql.c_str(), -1, &stmt, nullptr);
    const std::string value = state.range(1) == 0 ? "Banco Itaú Unibanco S.A."                  // 25 bytes
                                                  : "Banco Itaú Unibanco S.A. - Agência 0001";  // 39 characters, 41 bytes
    for (auto _ : state) {
        sqlite3_bind_text(stmt, 1, value.data(), static_cast<int>(value.size()), SQLITE_TRANSIENT);  // as the backend binds
        if (sqlite3_step(stmt) != SQLITE_DONE) state.SkipWithError(sqlite3_errmsg(f.db));
        sqlite3_reset(stmt);
    }
    sqlite3_finalize(stmt);
}
BENCHMARK(BM_UpdateFortyTextColumns)->ArgsProduct({{0, 1}, {0, 1}});

void BM_CollatedLike(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(tovrel::tsql::like_match("%consolacao%", "Rua da Consolação, 1200 - São Paulo"));
}
BENCHMARK(BM_CollatedLike);

// A `contains` filter whose value is a run of '[' that no ']' closes, the shape that once
// cost time quadratic in its length, once per row: "per_char" is the time per character
// of the pattern, which stays flat from 1,000 to 60,000 characters.
std::string unclosed_brackets_pattern(benchmark::State& state) {
    state.counters["per_char"] = benchmark::Counter(
        static_cast<double>(state.range(0)), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    return "%" + std::string(static_cast<std::size_t>(state.range(0)), '[') + "%";
}

// Compiled and matched against one short text.
void BM_LikeUnclosedBracketsOneText(benchmark::State& state) {
    const std::string pattern = unclosed_brackets_pattern(state);
    for (auto _ : state) benchmark::DoNotOptimize(tovrel::tsql::like_match(pattern, "banco do brasil s.a."));
}
BENCHMARK(BM_LikeUnclosedBracketsOneText)->Arg(1000)->Arg(10000)->Arg(30000)->Arg(60000);

// The statement an RQL `contains(banco,"[[[...")` list runs, over a table of 72 banks.
void BM_LikeUnclosedBracketsTable(benchmark::State& state) {
    Fixture& f = fixture();
    static const bool filled = [&] {
        std::string rows;
        for (int i = 0; i < 72; ++i) rows += std::string(i ? "," : "") + "(N'Banco " + std::to_string(i) + " S.A.')";
        f.translator.run_script(f.db,
                                "CREATE TABLE [Bancos72] ([IdBanco] int IDENTITY(1,1) PRIMARY KEY, [Banco] nvarchar(60) NULL); "
                                "INSERT INTO Bancos72 (Banco) VALUES " +
                                    rows);
        return true;
    }();
    benchmark::DoNotOptimize(filled);
    const std::string pattern = unclosed_brackets_pattern(state);
    const std::string sql = f.translator
                                .translate("SELECT IdBanco, Banco FROM [Bancos72] WHERE (LOWER(Banco) LIKE '" +
                                           pattern + "')")
                                ->statements.back()
                                .sql;
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(f.db, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK)
        state.SkipWithError(sqlite3_errmsg(f.db));
    for (auto _ : state) {
        while (sqlite3_step(stmt) == SQLITE_ROW) {}
        sqlite3_reset(stmt);
    }
    sqlite3_finalize(stmt);
}
BENCHMARK(BM_LikeUnclosedBracketsTable)->Arg(1000)->Arg(10000)->Arg(30000)->Arg(60000);

}  // namespace

BENCHMARK_MAIN();
