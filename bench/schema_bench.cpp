// Building the demo database: the whole build (DDL through the translator, every
// table filled) per size, in rows per second, and the process's peak memory.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "schema/demo_database.hpp"

namespace {

using namespace tovrel::schema;
namespace fs = std::filesystem;

void build(benchmark::State& state, DemoSize size) {
    const fs::path dir = fs::temp_directory_path() / ("tovrel_schema_bench_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    std::int64_t rows = 0;
    for (auto _ : state) {
        const fs::path file = dir / "demo.db";
        fs::remove(file);
        rows += build_demo_database(file, size).rows;
    }
    fs::remove_all(dir);
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    state.counters["rows/s"] = benchmark::Counter(static_cast<double>(rows), benchmark::Counter::kIsRate);
    state.counters["peak_rss_MB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
}

void BM_BuildSmallDemo(benchmark::State& state) { build(state, DemoSize::small); }
void BM_BuildMediumDemo(benchmark::State& state) { build(state, DemoSize::medium); }

BENCHMARK(BM_BuildSmallDemo)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BuildMediumDemo)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace

BENCHMARK_MAIN();
