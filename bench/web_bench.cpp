// Cost of the web engine per request (routing among 66 controllers, binding,
// middlewares, answers) and of a keep-alive round trip through the HTTP server.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>

#include "platform/http/server.hpp"
#include "platform/web/engine.hpp"
#include "platform/web/log.hpp"
#include "platform/web/middlewares.hpp"
#include "platform/web/web_module.hpp"
#include "support/http_client.hpp"

using namespace tovrel;
using namespace tovrel::web;

namespace {

// 65 resources of seven actions each, like the service's, the last one answering.
std::vector<std::shared_ptr<const ControllerDecl>> resources() {
    std::vector<std::shared_ptr<const ControllerDecl>> out;
    for (int i = 0; i < 65; ++i) {
        std::string name = "res" + std::to_string(i);
        // The handlers capture nothing, so they hold no reference to the loop's locals and can
        // outlive this pass. This one answers {"id":123} for the path /123.
        auto render_id = [](TMVCController& c, ActionArgs& a) {
            c.RenderData("{\"id\":" + std::to_string(a.Int("ID")) + "}");
        };
        // The body grows with the filter: "eq(a,1)" has seven characters, so the answer is
        // [1111111], and an empty filter gives []. Both are valid JSON.
        auto render_list = [](TMVCController& c, ActionArgs& a) {
            c.RenderData("[" + std::string(a.Text("RQLFilter").size(), '1') + "]");
        };
        // 65,536 letters between two quotes make a body of 65,538 bytes. A run of one letter is
        // close to the best case for gzip, so the compression timing does not stand for mixed
        // text.
        auto big = [](TMVCController& c, ActionArgs&) {
            c.RenderData("\"" + std::string(std::size_t{64} * 1024, 'x') + "\"");
        };
        // Mounts run from /api/res0 to /api/res64, and the benchmarks below name these paths
        // literally. Changing the count or the prefix would turn their requests into misses.
        out.push_back(std::make_shared<const ControllerDecl>(ControllerDecl{
            .unit = "Controller.R",
            .class_name = "T" + name,
            .mount = "/api/" + name,
            .actions = {
                {.name = "List", .method = httpGET, .path = "", .params = {param::query("RQLFilter", "rql")}, .handler = render_list},
                {.name = "NPages", .method = httpGET, .path = "/npages", .handler = render_list},
                {.name = "Big", .method = httpGET, .path = "/big", .handler = big},
                {.name = "ByID", .method = httpGET, .path = "/($ID)", .params = {param::path_int("ID")}, .handler = render_id},
                {.name = "Update", .method = httpPUT, .path = "/($ID)", .params = {param::path_int("ID")}, .handler = render_id},
                {.name = "Delete", .method = httpDELETE, .path = "/deletar/($ID)", .params = {param::path_int("ID")}, .handler = render_id},
                {.name = "Create", .method = httpPOST, .path = "", .handler = render_list}}}));
    }
    return out;
}

// Each call declares the controllers afresh and returns an engine that shares nothing with earlier
// ones made here.
std::unique_ptr<TMVCEngine> service_like_engine() {
    auto engine = std::make_unique<TMVCEngine>();
    for (auto& c : resources()) engine->AddController(c);
    engine->AddMiddleware(std::make_shared<TMVCCORSMiddleware>());
    engine->AddMiddleware(std::make_shared<TMVCCompressionMiddleware>(1024));
    return engine;
}

// The engine is built before the loop and stays out of the timing. The request is filled inside
// it, so its string copies are part of each measured iteration.
void run_request(benchmark::State& state, const char* method, const char* target, const http::HeaderList& headers = {}) {
    auto engine = service_like_engine();
    for (auto _ : state) {
        http::Request r;
        r.method = method;
        r.target = target;
        std::string_view t(target);
        // The target is split at the first '?': "/api/res32?rql=eq(a,1)" gives the path
        // "/api/res32" and the query "rql=eq(a,1)". Without a '?', find returns npos, substr takes
        // the whole target as path and the query stays empty.
        auto q = t.find('?');
        r.path = std::string(t.substr(0, q));
        if (q != std::string_view::npos) r.query = std::string(t.substr(q + 1));
        r.headers = headers;
        r.client_address = "127.0.0.1";
        // A new response each time keeps one iteration's body and headers out of the next.
        http::Response response;
        engine->Execute(r, response);
        benchmark::DoNotOptimize(response.body.data());
    }
}

// res64 is the last controller added, so a search in order of registration passes all the others
// first.
void BM_EngineReadByKeyLastController(benchmark::State& s) { run_request(s, "GET", "/api/res64/123"); }
void BM_EngineListWithQuery(benchmark::State& s) { run_request(s, "GET", "/api/res32?rql=eq(a,1)"); }
void BM_EngineNotFound(benchmark::State& s) { run_request(s, "GET", "/api/nothing", {{"Accept", "application/json"}}); }
// No resource declares an OPTIONS action, so the answer has to come from the engine or its
// middlewares.
void BM_EngineOptions(benchmark::State& s) { run_request(s, "OPTIONS", "/api/res10/1"); }
void BM_EngineGzip64KiB(benchmark::State& s) { run_request(s, "GET", "/api/res1/big", {{"Accept-Encoding", "gzip"}}); }
// The engine is a temporary, so its destruction is timed together with the building of its 65
// controllers and 455 actions.
void BM_EngineBuild(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(service_like_engine());
}

// The engine is created with the module, so each module the pool makes owns a separate one.
struct Module final : TWebModule {
    std::unique_ptr<TMVCEngine> engine = service_like_engine();
    TMVCEngine& Engine() override { return *engine; }
};

// A read by key as the server hands it over: the header check and the request, each
// on a module of the pool, with the request log written; one pool for all threads.
void BM_PoolReadByKeyLogged(benchmark::State& state) {
    // Thread 0 fills the pool before the loop. The library holds all threads at the loop's start
    // until every one has arrived, so the others may use the pool inside the loop but not before
    // it.
    static std::shared_ptr<WebModulePool> pool;
    const auto folder = std::filesystem::temp_directory_path() / ("tovrel-web-bench-" + std::to_string(::getpid()));
    if (state.thread_index() == 0) {
        log::Start({.folder = folder, .file_base = "web_bench"});
        pool = std::make_shared<WebModulePool>([] { return std::make_unique<Module>(); });
    }
    http::Request r;
    r.method = "GET";
    r.target = r.path = "/api/res64/123";
    r.client_address = "127.0.0.1";
    for (auto _ : state) {
        http::Response response;
        if (!pool->accept_headers(r, response)) state.SkipWithError("refused");
        pool->handle(r, response);
        benchmark::DoNotOptimize(response.body.data());
    }
    // The threads also meet at the loop's end, so no request is still running here. The log is
    // stopped before its folder is removed.
    if (state.thread_index() == 0) {
        log::Stop();
        std::filesystem::remove_all(folder);
    }
}

// One keep-alive connection, request after request, through sockets, parser and pool.
void BM_LoopbackKeepAliveRoundTrip(benchmark::State& state) {
    auto pool = std::make_shared<WebModulePool>([] { return std::make_unique<Module>(); });
    // Port 0 lets the system choose a free port, which is known only after Activate. The locals
    // are destroyed in reverse order: the client connection first, then the server, then this
    // function's hold on the pool.
    http::HttpServer server(http::ServerOptions{.port = 0, .ipv6 = false}, pool);
    server.Activate();
    tovrel::testing::HttpConnection c("127.0.0.1", server.ipv4_port());
    for (auto _ : state) {
        auto a = c.request("GET", "/api/res64/7");
        // A missing answer or any status but 200 marks the run as failed, so that quick error
        // answers are not reported as a good time.
        if (!a || a->status != 200) state.SkipWithError("request failed");
    }
}

// A request record's message as the log writes it (control characters escaped) and, for
// comparison, copied as it is: the escaping's cost on the plain ASCII nearly every
// record is.
const std::string completed_record = "GET /api/bancos/1 [127.0.0.1] -> Controllers.Bancos.TBancosController.GetBancosByID - 200 OK";
void BM_LogMessageCopied(benchmark::State& state) {
    // The string lives outside the loop and keeps its capacity, so later iterations measure
    // copying without allocation.
    std::string line;
    for (auto _ : state) {
        line.assign("2026-01-01 00:00:00:000 [TID 1234    ][INFO      ] ");
        line.append(completed_record);
        benchmark::DoNotOptimize(line.data());
    }
}
void BM_LogMessageEscaped(benchmark::State& state) {
    std::string line;
    for (auto _ : state) {
        // The same prefix as in the copying benchmark, so the difference between the two times
        // comes from append_escaped.
        line.assign("2026-01-01 00:00:00:000 [TID 1234    ][INFO      ] ");
        log::append_escaped(line, completed_record);
        benchmark::DoNotOptimize(line.data());
    }
}

}  // namespace

BENCHMARK(BM_LogMessageCopied);
BENCHMARK(BM_LogMessageEscaped);
BENCHMARK(BM_EngineReadByKeyLastController);
BENCHMARK(BM_EngineListWithQuery);
BENCHMARK(BM_EngineNotFound);
BENCHMARK(BM_EngineOptions);
BENCHMARK(BM_EngineGzip64KiB);
BENCHMARK(BM_EngineBuild)->Unit(benchmark::kMillisecond);
// Much of the round trip is spent waiting for the server's threads, which this thread's CPU time
// would leave out; hence wall-clock time.
BENCHMARK(BM_LoopbackKeepAliveRoundTrip)->UseRealTime();
// Four threads against one show what sharing the pool and the log costs.
BENCHMARK(BM_PoolReadByKeyLogged)->Threads(1)->Threads(4);
