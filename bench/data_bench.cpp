// Data access on the embedded database: what a request pays to lease a connection, run
// a prepared select by key and fetch its row, next to opening a connection afresh (on a
// database of one table, and on the medium demo database: 77 tables, their indexes and
// views, the column catalogue).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <filesystem>
#include <random>

#include "platform/data/connection_defs.hpp"
#include "platform/data/query.hpp"
#include "schema/demo_database.hpp"

namespace {

using namespace tovrel;
using namespace tovrel::data;

constexpr int rows = 10000;

struct Database {
    Database() {
        const auto dir = std::filesystem::temp_directory_path();
        path = (dir / ("tovrel-data-bench-" + std::to_string(::getpid()) + ".db")).string();
        demo = (dir / ("tovrel-data-bench-demo-" + std::to_string(::getpid()) + ".db")).string();
        schema::build_demo_database(demo, schema::DemoSize::medium);
        FDManager::instance().load_from_text("[Pooled]\nDriverID=SQLite\nOpenMode=CreateUTF8\nDatabase=" + path +
                                             "\n[Unpooled]\nDriverID=SQLite\nPooled=False\nDatabase=" + path +
                                             "\n[Demo]\nDriverID=SQLite\nPooled=False\nDatabase=" + demo + "\n");
        TFDConnection c("Pooled");
        TFDQuery q(&c);
        q.SetSQL(
            "CREATE TABLE Bancos (IdBanco int IDENTITY(1,1) PRIMARY KEY, Banco nvarchar(10), "
            "NomeBanco nvarchar(60), multa_dia float, Ativa bit, Criado datetime, Saldo money, Codigo int)");
        q.ExecSQL();
        c.StartTransaction();
        q.SetSQL(
            "INSERT INTO Bancos (Banco, NomeBanco, multa_dia, Ativa, Criado, Saldo, Codigo) values "
            "(:Banco, :Nome, :Multa, :Ativa, :Criado, :Saldo, :Codigo)");
        for (int i = 0; i < rows; ++i) {
            q.ParamByName("Banco").AsWideString(std::to_string(i));
            q.ParamByName("Nome").AsWideString("Banco numero " + std::to_string(i));
            q.ParamByName("Multa").AsFloat(i * 0.01);
            q.ParamByName("Ativa").AsBoolean(i % 2 == 0);
            q.ParamByName("Criado").AsDateTime(TDateTime{45000.5 + i});
            q.ParamByName("Saldo").AsCurrency(Currency{i * 12345LL});
            q.ParamByName("Codigo").AsInteger(i);
            q.ExecSQL();
        }
        c.Commit();
    }
    ~Database() {
        for (const auto& file : {path, demo})
            for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(file + suffix);
    }
    std::string path, demo;
};

Database& db() {
    static Database d;
    return d;
}

void BM_OpenNewConnection(benchmark::State& state) {
    db();
    for (auto _ : state) {
        TFDConnection c("Unpooled");
        c.Open();
        benchmark::DoNotOptimize(c.Connected());
    }
}
BENCHMARK(BM_OpenNewConnection);

// One connection opened on the medium demo database and closed, as a lease of an
// unpooled definition does it: SQLite's open, the pragmas, the file's schema read (at the
// first statement), the translator's functions registered; its column catalogue was read
// by the first connection and is read again only once the schema changed.
void BM_OpenDemoDatabase(benchmark::State& state) {
    db();
    for (auto _ : state) {
        TFDConnection c("Demo");
        TFDQuery q(&c);
        q.Open("SELECT COUNT(*) AS N FROM Bancos");  // the first statement reads the schema
        benchmark::DoNotOptimize(q.Fields(0).AsInteger());
    }
}
BENCHMARK(BM_OpenDemoDatabase)->Unit(benchmark::kMicrosecond);

void BM_LeasePooledConnection(benchmark::State& state) {
    db();
    for (auto _ : state) {
        TFDConnection c("Pooled");
        c.Open();
        benchmark::DoNotOptimize(c.Connected());
    }
}
BENCHMARK(BM_LeasePooledConnection);

void select_by_key(TFDQuery& q, int key) {
    q.SetSQL("SELECT IdBanco, Banco, NomeBanco, multa_dia, Ativa, Criado, Saldo, Codigo FROM Bancos WHERE IdBanco= :IdBanco");
    q.ParamByName("IdBanco").AsInteger(key);
    q.Open();
    benchmark::DoNotOptimize(q.FieldByName("NomeBanco").AsString());
    benchmark::DoNotOptimize(q.FieldByName("Criado").AsDateTime());
}

// One request's read by key: lease, prepared (cached) select, fetch, give back.
void BM_LeaseSelectByKeyFetch(benchmark::State& state) {
    db();
    std::mt19937 rng(42);
    for (auto _ : state) {
        TFDConnection c("Pooled");
        TFDQuery q(&c);
        select_by_key(q, 1 + static_cast<int>(rng() % rows));
    }
}
BENCHMARK(BM_LeaseSelectByKeyFetch)->Threads(1)->Threads(4)->UseRealTime();

void BM_SelectByKeyOnHeldConnection(benchmark::State& state) {
    db();
    std::mt19937 rng(42);
    TFDConnection c("Pooled");
    TFDQuery q(&c);
    for (auto _ : state) select_by_key(q, 1 + static_cast<int>(rng() % rows));
}
BENCHMARK(BM_SelectByKeyOnHeldConnection);

void BM_FetchAllRows(benchmark::State& state) {
    db();
    TFDConnection c("Pooled");
    TFDQuery q(&c);
    for (auto _ : state) {
        std::int64_t n = 0;
        for (q.Open("SELECT IdBanco, Banco, NomeBanco, multa_dia, Ativa, Criado, Saldo, Codigo FROM Bancos"); !q.Eof();
             q.Next())
            n += q.Fields(7).AsInteger();
        benchmark::DoNotOptimize(n);
    }
    state.SetItemsProcessed(state.iterations() * rows);
}
BENCHMARK(BM_FetchAllRows)->Unit(benchmark::kMillisecond);

// A key-list command's statement: "... IN (:IdRec1, ..., :IdRecN)", every marker set by
// name, then run, as a command's data module does it. Items per second over the number of
// markers gives the cost per marker. With `new_text` every run has a text of its own (a number in a comment), so the
// translation and the preparation of the statement are in the figure too.
void key_list_statement(benchmark::State& state, bool new_text) {
    db();
    const auto markers = static_cast<int>(state.range(0));
    std::string sql = "SELECT COUNT(*) FROM Bancos WHERE IdBanco IN (";
    for (int i = 1; i <= markers; ++i) sql += (i > 1 ? ", :IdRec" : ":IdRec") + std::to_string(i);
    sql += ")";
    TFDConnection c("Pooled");
    TFDQuery q(&c);
    long run = 0;
    for (auto _ : state) {
        q.SetSQL(new_text ? sql + " /* " + std::to_string(++run) + " */" : sql);
        for (int i = 1; i <= markers; ++i) q.ParamByName("IdRec" + std::to_string(i)).AsLargeInt(std::int64_t{i} * 3);
        q.Open();
        benchmark::DoNotOptimize(q.Fields(0).AsInteger());
    }
    state.SetItemsProcessed(state.iterations() * markers);
}
void BM_KeyListStatement(benchmark::State& state) { key_list_statement(state, false); }
void BM_KeyListStatementNewText(benchmark::State& state) { key_list_statement(state, true); }
BENCHMARK(BM_KeyListStatement)->Arg(100)->Arg(500)->Arg(1000)->Arg(2100)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_KeyListStatementNewText)->Arg(100)->Arg(500)->Arg(1000)->Arg(2100)->Unit(benchmark::kMicrosecond);

}  // namespace
