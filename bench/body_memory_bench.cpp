// Heap that reading a request body costs, against the body's size: bulk bodies of many
// small items, an entity body whose value nests a large array, and a command body of
// many members. Every allocation of the process is counted while a body is read; the
// figure is the peak of live heap bytes above what was live before.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <new>
#include <string>

#include "controllers/command_body.hpp"
#include "model/bancos.hpp"
#include "model/entity_json.hpp"

namespace {
std::atomic<std::size_t> live{0}, peak{0};

void* counted(std::size_t n) {
    void* p = std::malloc(n == 0 ? 1 : n);
    if (!p) throw std::bad_alloc();
    const std::size_t now = live.fetch_add(malloc_usable_size(p)) + malloc_usable_size(p);
    std::size_t seen = peak.load();
    while (now > seen && !peak.compare_exchange_weak(seen, now)) {}
    return p;
}
void uncounted(void* p) {
    if (!p) return;
    live.fetch_sub(malloc_usable_size(p));
    std::free(p);
}
}  // namespace

void* operator new(std::size_t n) { return counted(n); }
void* operator new[](std::size_t n) { return counted(n); }
void operator delete(void* p) noexcept { uncounted(p); }
void operator delete[](void* p) noexcept { uncounted(p); }
void operator delete(void* p, std::size_t) noexcept { uncounted(p); }
void operator delete[](void* p, std::size_t) noexcept { uncounted(p); }

namespace {
using namespace tovrel;

// Runs `read` on `body` and reports the peak heap above the start against the body size.
template <class F>
void measure(benchmark::State& state, const std::string& body, F&& read) {
    std::size_t worst = 0;
    for (auto _ : state) {
        const std::size_t start = live.load();
        peak.store(start);
        read(body);
        worst = std::max(worst, peak.load() - start);
    }
    state.counters["body_MB"] = static_cast<double>(body.size()) / 1e6;
    state.counters["peak_heap_MB"] = static_cast<double>(worst) / 1e6;
    state.counters["peak_per_body_byte"] = static_cast<double>(worst) / static_cast<double>(body.size());
}

// [{"banco":"7"},...]: 14 bytes an item, the bulk body of the smallest items.
std::string bulk_body(std::size_t bytes) {
    std::string body = "[";
    for (int i = 0; body.size() < bytes; ++i)
        body += (i ? ",{\"banco\":\"" : "{\"banco\":\"") + std::to_string(i % 10) + "\"}";
    return body + "]";
}

void BM_BulkBodyRead(benchmark::State& state) {
    const std::string body = bulk_body(static_cast<std::size_t>(state.range(0)));
    measure(state, body, [](const std::string& b) {
        std::size_t items = 0;
        model::read_json_items(b, Model::Bancos::TBancos::Class(), [&](auto) { ++items; });
        benchmark::DoNotOptimize(items);
    });
}
BENCHMARK(BM_BulkBodyRead)->Arg(100'000)->Arg(1'000'000)->Arg(5'000'000)->Unit(benchmark::kMillisecond);

// One entity whose text property receives an object holding a large array, beside a
// key that names no property and holds another.
void BM_EntityBodyRead(benchmark::State& state) {
    const std::size_t half = static_cast<std::size_t>(state.range(0)) / 2;
    std::string zeros;
    while (zeros.size() < half) zeros += "0,";
    zeros += "0";
    const std::string body = "{\"banco\":{\"a\":[" + zeros + "]},\"other\":[" + zeros + "]}";
    measure(state, body, [](const std::string& b) {
        Model::Bancos::TBancos entity;
        model::read_json(b, entity);
        benchmark::DoNotOptimize(entity);
    });
}
BENCHMARK(BM_EntityBodyRead)->Arg(1'000'000)->Arg(5'000'000)->Unit(benchmark::kMillisecond);

// {"k0":0,"k1":0,...}: a command body of many short members.
void BM_CommandBodyRead(benchmark::State& state) {
    std::string body = "{";
    for (int i = 0; body.size() < static_cast<std::size_t>(state.range(0)); ++i)
        body += (i ? ",\"k" : "\"k") + std::to_string(i) + "\":0";
    body += "}";
    measure(state, body, [](const std::string& b) {
        auto parsed = controllers::CommandBody::parse(b);
        benchmark::DoNotOptimize(parsed.get_string("k1"));
    });
}
BENCHMARK(BM_CommandBodyRead)->Arg(1'000'000)->Arg(5'000'000)->Unit(benchmark::kMillisecond);

}  // namespace
