// Parse + compile of RQL texts over a 41-column mapping, as a list request does it.
// "allocs" counts heap allocations per iteration.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>

#include "rql/mssql_compiler.hpp"
#include "rql/parser.hpp"

namespace {
std::atomic<std::size_t> allocations{0};
}  // namespace

// The counting replacements pair malloc with free; GCC cannot see that across them.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(std::size_t size) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

using namespace tovrel::rql;

// A table like Bancos: the key and 40 columns.
TMVCFieldMaps bancos_mapping() {
    TMVCFieldMaps m{{"idbanco", "IdBanco", ""}, {"banco", "Banco", ""}, {"nomebanco", "NomeBanco", ""}};
    for (int i = 0; i < 38; ++i) {
        const std::string column = "Coluna" + std::to_string(i);
        m.push_back({"coluna" + std::to_string(i), column, ""});
    }
    return m;
}

const std::string typical = R"(and(eq(banco,"001"),contains(nomebanco,"Bra"));sort(+nomebanco);limit(0,20))";

void run(benchmark::State& state, const std::string& rql, bool fresh_objects) {
    const TMVCFieldMaps mapping = bancos_mapping();
    TRQLMSSQLCompiler compiler(mapping);
    TRQL2SQL parser;
    std::string sql;
    const std::size_t before = allocations.load();
    for (auto _ : state) {
        if (fresh_objects) {
            // A list request builds its generator, and so its compiler and parser, anew.
            TRQLMSSQLCompiler own_compiler(mapping);
            TRQL2SQL own_parser;
            own_parser.Execute(rql, sql, own_compiler, true, false, 1000);
        } else {
            parser.Execute(rql, sql, compiler, true, false, 1000);
        }
        benchmark::DoNotOptimize(sql.data());
    }
    state.counters["allocs"] = benchmark::Counter(static_cast<double>(allocations.load() - before),
                                                  benchmark::Counter::kAvgIterations);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * rql.size()));
}

void BM_TypicalFilter(benchmark::State& state) { run(state, typical, false); }
void BM_TypicalFilterFreshCompiler(benchmark::State& state) { run(state, typical, true); }
void BM_SingleEquality(benchmark::State& state) { run(state, R"(eq(banco,"001"))", false); }
void BM_InListOf1000(benchmark::State& state) {
    std::string rql = "in(idbanco,[";
    for (int i = 0; i < 1000; ++i) rql += (i ? "," : "") + std::to_string(i);
    run(state, rql + "])", false);
}

BENCHMARK(BM_TypicalFilter);
BENCHMARK(BM_TypicalFilterFreshCompiler);
BENCHMARK(BM_SingleEquality);
BENCHMARK(BM_InListOf1000);

}  // namespace
