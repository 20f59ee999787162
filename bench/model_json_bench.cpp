// Cost of the entity JSON form: writing lists as the list actions render them, and
// reading single and bulk bodies as the create actions do.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "model/bancos.hpp"
#include "model/entity_json.hpp"
#include "model/pessoafj.hpp"

namespace {
using namespace tovrel;
using namespace tovrel::model;
using Model::PessoaFJ::TPessoaFJ;

// Runs during static initialisation, before main starts any benchmark, so the whole run has one
// fixed zone whatever the machine's setting. The 1 replaces a TZ that is already set, and tzset
// makes the C library take it up.
const bool zone = [] {
    setenv("TZ", "America/Sao_Paulo", 1);
    tzset();
    return true;
}();

// A partner with every field filled: texts, numbers, flags and dates.
TPessoaFJ filled_partner(int i) {
    TPessoaFJ p;
    const auto& members = p.entity_class().members();
    const auto n = static_cast<std::size_t>(i);
    for (std::size_t m = 0; m < members.size(); ++m) {
        // A reference into the entity, so the assignments below fill it in place. Each case casts
        // to the type its tag names, because a plain int expression would not have that type. With
        // i = 2 and m = 3 a text becomes "Texto 17 Ltda. São Paulo" and an int32 becomes 2003.
        auto& v = p.value(m);
        switch (members[m].type) {
            case persistence::ValueType::text: v = "Texto " + std::to_string(n * 7 + m) + " Ltda. São Paulo"; break;
            case persistence::ValueType::uint8: v = static_cast<std::uint8_t>(m); break;
            case persistence::ValueType::int16: v = static_cast<std::int16_t>(i); break;
            case persistence::ValueType::int32: v = static_cast<std::int32_t>(n * 1000 + m); break;
            case persistence::ValueType::float32: v = static_cast<float>(i) * 1.1f; break;
            case persistence::ValueType::float64: v = i * 3.25; break;
            case persistence::ValueType::currency: v = Currency{std::int64_t{i} * 12345}; break;
            case persistence::ValueType::boolean: v = (i + m) % 2 == 0; break;
            case persistence::ValueType::datetime: v = TDateTime{40000.5 + i}; break;
            case persistence::ValueType::nullable_int32: v = NullableInt32{i}; break;
            // A member of a type not listed keeps the value it had after construction.
            default: break;
        }
    }
    return p;
}

void WriteFullPartnerList(benchmark::State& state) {
    std::vector<TPessoaFJ> list;
    list.reserve(static_cast<std::size_t>(state.range(0)));
    for (int i = 0; i < state.range(0); ++i) list.push_back(filled_partner(i));
    std::size_t bytes = 0;
    for (auto _ : state) {
        // A new string in each pass, so the growth of the buffer is part of the cost.
        std::string out;
        append_json_array(out, list);
        bytes += out.size();
        benchmark::DoNotOptimize(out.data());
    }
    // bytes already sums the output of all passes, so it is not multiplied by the iterations as
    // the item count is.
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(WriteFullPartnerList)->Arg(1000);

void ReadBulkPartners(benchmark::State& state) {
    std::vector<TPessoaFJ> list;
    list.reserve(static_cast<std::size_t>(state.range(0)));
    for (int i = 0; i < state.range(0); ++i) list.push_back(filled_partner(i));
    std::string body;
    // The body comes from the writer itself, once and outside the timing, so only reading is
    // measured.
    append_json_array(body, list);
    for (auto _ : state) {
        auto read = read_json_list<TPessoaFJ>(body);
        benchmark::DoNotOptimize(read.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * body.size()));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(ReadBulkPartners)->Arg(1000);

void ReadOneBank(benchmark::State& state) {
    const std::string body = to_json(Model::Bancos::TBancos{});
    for (auto _ : state) {
        // A fresh entity per pass, so its construction is timed too and no pass reads into values
        // left by the one before.
        Model::Bancos::TBancos b;
        read_json(body, b);
        benchmark::DoNotOptimize(&b);
    }
}
BENCHMARK(ReadOneBank);

void WriteDateTime(benchmark::State& state) {
    std::string out;
    double day = 40000.25;
    for (auto _ : state) {
        // Clearing keeps the string's capacity, so after the first passes the figure is formatting
        // and hardly any allocation.
        out.clear();
        append_json_datetime(out, TDateTime{day});
        // Moves on by 0.001 day, or 86.4 seconds, so that successive passes format different
        // instants.
        day += 0.001;
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(WriteDateTime);

void WriteNumber(benchmark::State& state) {
    std::string out;
    double v = 1.1;
    for (auto _ : state) {
        out.clear();
        append_json_number(out, v);
        // The steps give 1.1, 1.47, 1.84 and so on, with binary rounding adding up, so the digits
        // to write vary from pass to pass.
        v += 0.37;
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(WriteNumber);

}  // namespace
