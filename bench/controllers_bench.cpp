// In-process cost of the controllers' own work per request: reading a hand-built list's
// query and assembling its statement, and parsing a command body with its defaults.
#include <benchmark/benchmark.h>

#include "controllers/command_body.hpp"
#include "controllers/hand_built_list.hpp"

namespace {
using namespace tovrel::controllers;

TOVREL_ENTITY(TBenchRow, "Model.Bench", "[Bench]",
    key("IdCep"),
    col("Cep", text),
    col("LogNome", text),
    col("Rate", float64));

// The left name of each pair is what a query uses and the right one the column, so cep in the
// query below leads to Cep. Rate is a column of the row with no entry here.
const ListProfile profile{.row = table_of<TBenchRow>(),
                          .keys = {{"idcep", "IdCep"}, {"cep", "Cep"}, {"log_nome", "LogNome"}},
                          .default_column = "IdCep",
                          .source = "CEPs"};

void BM_AssembleList(benchmark::State& state) {
    // Built once before the loop, so its construction stays out of the figure. Of its four
    // parameters only cep is among the profile's keys.
    const QueryParameters query({{"cep", "0131%"}, {"fetch", "50"}, {"offset", "20"}, {"rql", ""}});
    for (auto _ : state) {
        SqlStatement sql;
        assemble(profile, query, sql);
        benchmark::DoNotOptimize(sql.text().data());
    }
}
BENCHMARK(BM_AssembleList);

void BM_CommandBody(benchmark::State& state) {
    const std::string text = R"({"idksl":1234,"idklc":"56","iduser":"","qtdcsm":12.5,"extra":{"a":[1,2]}})";
    const std::vector<CommandBody::KeyDefault> keys{{"idksl"}, {"idklc"}, {"iduser"}, {"qtdcsm"}};
    for (auto _ : state) {
        // Parsed anew in every pass, so apply_defaults meets the body as sent and not one it has
        // already handled.
        auto body = CommandBody::parse(text);
        body.apply_defaults(keys);
        benchmark::DoNotOptimize(body.get_string("idksl").size());
    }
}
BENCHMARK(BM_CommandBody);

}  // namespace

BENCHMARK_MAIN();
