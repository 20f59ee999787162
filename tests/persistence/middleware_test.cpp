/*
 * Tests the middleware that gives each routed request its own database connection. The first
 * fixture calls EnsureConnection and the hooks directly, with a definitions file of its own, to
 * check when definitions are loaded, which mistakes are reported and how often. The second puts
 * the middleware into a real engine on the fixture database and checks that actions see a
 * connection and that none is left on the thread afterwards. Both depend on the process-wide
 * definition manager and the per-thread registry, so their setup and teardown must leave these
 * clean for the next test.
 */
#include "persistence/middleware.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "persistence/connections.hpp"
#include "persistence/expect_error.hpp"
#include "persistence/fixture.hpp"
#include "persistence/queries.hpp"
#include "persistence/test_entities.hpp"
#include "platform/data/connection_defs.hpp"
#include "platform/web/engine.hpp"
#include "platform/web/exceptions.hpp"
#include "platform/web/middlewares.hpp"

namespace {
using namespace tovrel;
using namespace tovrel::persistence;
using namespace tovrel::persistence::testing;

IMVCActiveRecordConnections& registry() { return ActiveRecordConnectionsRegistry(); }

// A definitions file of its own per test, and nothing loaded yet.
class ConnectionMiddleware : public ::testing::Test {
protected:
    void SetUp() override {
        // The manager is shared by the whole process. Without the reset, definitions loaded by an
        // earlier test would keep the middleware from loading this test's file.
        data::FDManager::instance().reset();
        // Process id and test name together keep parallel runs and different tests out of each
        // other's folder.
        folder = std::filesystem::temp_directory_path() /
                 ("tovrel_mw_" + std::to_string(::getpid()) + "_" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(folder);
        defs_file = (folder / "FDConnectionDefs.ini").string();
    }
    void TearDown() override {
        // Some tests never register a connection, so a missing one has to be accepted here.
        registry().RemoveDefaultConnection(false);
        data::FDManager::instance().reset();
        std::filesystem::remove_all(folder);
    }
    // Replaces the whole file. The temporary stream is closed at the end of the statement, so the
    // text is on disk before a following load reads it.
    void write_definitions(const std::string& text) { std::ofstream(defs_file) << text; }

    std::filesystem::path folder;
    std::string defs_file;
};

TEST_F(ConnectionMiddleware, MissingDefaultIsReportedByExactlyOneRequest) {
    // The file exists and can be parsed but has no DEFAULT section, which separates this case from
    // an absent file.
    write_definitions("[MSSQL_Demo]\nDriverID=SQLite\nDatabase=" + (folder / "x.db").string() + "\n");
    // Each thread uses a middleware object of its own, so reporting the error once requires state
    // shared between the objects, not a flag inside one of them.
    constexpr int modules = 8;
    std::vector<std::unique_ptr<TMVCActiveRecordMiddleware>> middlewares;
    for (int i = 0; i < modules; ++i)
        middlewares.push_back(std::make_unique<TMVCActiveRecordMiddleware>("DEFAULT", defs_file));
    std::atomic<int> reported{0}, ready{0};
    std::string message;
    std::vector<std::thread> threads;
    for (int i = 0; i < modules; ++i)
        threads.emplace_back([&, i] {
            // Each thread counts itself in and then waits until all eight have arrived, so that
            // the calls to EnsureConnection overlap as much as possible.
            ++ready;
            while (ready.load() < modules) std::this_thread::yield();
            try {
                middlewares[i]->EnsureConnection();
                // Whoever did not load waited for the loading to end.
                EXPECT_TRUE(data::FDManager::instance().definitions_loaded());
            } catch (const web::EMVCConfigException& e) {
                ++reported;
                message = e.what();
                EXPECT_EQ(e.HTTPStatusCode(), 500);
            }
        });
    for (auto& t : threads) t.join();
    // One of the eight calls raises and the other seven return normally, even though the
    // definition is missing for all of them.
    EXPECT_EQ(reported.load(), 1);
    EXPECT_EQ(message, "ConnectionDefName \"DEFAULT\" not found in config file \"" + defs_file +
                           "\" - or config file not present");

    // Later requests get a connection on the missing definition, which fails when opened.
    for (auto& m : middlewares) {
        m->EnsureConnection();
        EXPECT_TRUE(data::FDManager::instance().definitions_loaded());
    }
    // Through the hooks: the connection is there, unopened, and cannot open.
    auto& m = *middlewares[0];
    web::TMVCConfig config;
    http::Request request;
    request.method = "GET";
    request.target = request.path = "/api/x";
    http::Response response;
    web::TWebContext context(request, response, config);
    // Starts as true so that the check below proves the hook itself sets it to false, which lets
    // routing go on.
    bool handled = true;
    m.OnBeforeRouting(context, handled);
    EXPECT_FALSE(handled);
    data::TFDConnection* connection = registry().GetCurrent(true);
    EXPECT_FALSE(connection->Connected());
    EXPECT_THROW(connection->Open(), data::EDatabaseError);
    // Has to run on the same thread as OnBeforeRouting, because the registry finds the connection
    // to remove by thread.
    m.OnAfterRouting(context, false);
    EXPECT_EQ(registry().GetCurrent(false), nullptr);
}

TEST_F(ConnectionMiddleware, MissingFileReadsAsMissingDefinition) {
    // The fixture creates the folder but no file in it, so this path does not exist.
    TMVCActiveRecordMiddleware m("DEFAULT", (folder / "none.ini").string());
    try {
        m.EnsureConnection();
        FAIL();
    } catch (const web::EMVCConfigException& e) {
        EXPECT_NE(std::string(e.what()).find("- or config file not present"), std::string::npos);
    }
    EXPECT_TRUE(data::FDManager::instance().definitions_loaded());  // as no definitions
    EXPECT_NO_THROW(m.EnsureConnection());                          // checked once per process only
}

// The service loads its definitions at start: the middleware then neither loads again
// nor points the manager at its own file name.
TEST_F(ConnectionMiddleware, DefinitionsLoadedAtStartStayAsTheyAre) {
    write_definitions("[DEFAULT]\nDriverID=SQLite\nDatabase=" + (folder / "x.db").string() + "\n");
    data::FDManager& manager = data::FDManager::instance();
    manager.set_definitions_file(defs_file);
    manager.load_for_start({"DEFAULT"});
    write_definitions("[OTHER]\nDriverID=SQLite\n");  // a later load would lose DEFAULT
    TMVCActiveRecordMiddleware m("DEFAULT");          // "FDConnectionDefs.ini" beside the executable
    EXPECT_NO_THROW(m.EnsureConnection());
    // The middleware was built with a different file name, so an unchanged path shows that it left
    // the manager alone.
    EXPECT_EQ(manager.definitions_file(), defs_file);
    EXPECT_TRUE(manager.contains("DEFAULT"));
}

TEST_F(ConnectionMiddleware, AdditionalConnectionsMustPairUp) {
    // DEFAULT is present in the file, so the error about a missing definition cannot come up in
    // place of the one about lengths.
    write_definitions("[DEFAULT]\nDriverID=SQLite\nDatabase=" + (folder / "x.db").string() + "\n");
    // Two connection names are given against one definition name, which leaves "audit" without a
    // partner.
    TMVCActiveRecordMiddleware m("DEFAULT", {"reports", "audit"}, {"DEFAULT"}, defs_file);
    expect_error<web::EMVCConfigException>(
        [&] { m.EnsureConnection(); },
        "AdditionalARConnectionNames must have the same length of AdditionalConnectionDefNames");
}

// The real engine: every request but OPTIONS holds its own connection while routed,
// and it is gone afterwards, whatever the action did.
class MiddlewareInEngine : public DatabaseTest {
protected:
    void SetUp() override {
        DatabaseTest::SetUp();
        // Requests run on the test's own thread here, so a "default" left by the fixture would
        // collide with the one the middleware registers.
        registry().RemoveDefaultConnection(false);  // the middleware gives the requests theirs
        // The fixture's exec needs a current connection, and that was just removed. This single
        // row is what makes GetBancos count 1.
        exec_on_own_connection("INSERT INTO Bancos (Banco, NomeBanco, Ativa, multa_dia) VALUES ('001', 'BB', 1, 0)");
        // The declaration is shared by pointer so that several engines can use it. Its handlers
        // capture this fixture and may therefore run on several threads at once.
        controller = std::make_shared<web::ControllerDecl>(web::ControllerDecl{
            .unit = "Test.Controller",
            .class_name = "TBancosController",
            .mount = "/api/bancos",
            .actions = {
                {.name = "GetBancos",
                 .method = web::httpGET,
                 .path = "",
                 .handler =
                     [this](web::TMVCController& c, web::ActionArgs&) {
                         // Raises when the thread has no current connection, so a request without
                         // one fails instead of passing unnoticed.
                         seen_connection = registry().GetCurrent(true);
                         c.RenderData(std::to_string(TMVCActiveRecordHelper::All<TBancosT>().Count()));
                     }},
                {.name = "Boom",
                 .method = web::httpGET,
                 .path = "/boom",
                 .handler =
                     [this](web::TMVCController&, web::ActionArgs&) {
                         seen_connection = registry().GetCurrent(true);
                         // Only one row was inserted, so key 999 is not found and the action
                         // leaves by an exception, the path on which cleanup is easiest to miss.
                         TMVCActiveRecordHelper::GetByPK<TBancosT>(999);  // 404
                     }},
            }});
        engine = std::make_unique<web::TMVCEngine>();
        engine->AddController(controller);
        engine->AddMiddleware(std::make_shared<web::TMVCCORSMiddleware>());
        // An empty file name keeps the definitions the fixture loaded.
        engine->AddMiddleware(std::make_shared<TMVCActiveRecordMiddleware>("DEFAULT", ""));
    }
    // Uses a connection that is never registered, so the thread's registry entries stay untouched
    // and the connection ends with this call.
    void exec_on_own_connection(const std::string& sql) {
        data::TFDConnection c("DEFAULT");
        data::TFDQuery q(&c);
        q.SetSQL(sql);
        q.ExecSQL();
    }
    // Sends a request with any method, OPTIONS included, despite the name. The engine runs on the
    // calling thread, which is why the tests can look at the registry right after it returns.
    http::Response get(const std::string& method, const std::string& path) {
        http::Request request;
        request.method = request.original_method = method;
        request.target = request.path = path;
        http::Response response;
        engine->Execute(request, response);
        return response;
    }

    std::shared_ptr<web::ControllerDecl> controller;
    std::unique_ptr<web::TMVCEngine> engine;
    // Atomic because concurrent requests store into it. The pointer serves only for comparison
    // with null, as the request's connection has been removed by the time a test reads it.
    std::atomic<data::TFDConnection*> seen_connection{nullptr};
};

TEST_F(MiddlewareInEngine, EachRequestHoldsItsConnectionOnlyWhileRouted) {
    const auto ok = get("GET", "/api/bancos");
    EXPECT_EQ(ok.status, 200);
    EXPECT_EQ(ok.body, "{\"data\":1}");
    EXPECT_NE(seen_connection, nullptr);
    EXPECT_EQ(registry().GetCurrent(false), nullptr);

    // Cleared so that a value found after the next request can only come from the Boom action.
    seen_connection = nullptr;
    const auto missing = get("GET", "/api/bancos/boom");
    EXPECT_EQ(missing.status, 404);
    // An unknown route could also answer 404; this text shows that the status came from the failed
    // lookup inside the action.
    EXPECT_NE(missing.body.find("No data found"), std::string::npos);
    EXPECT_NE(seen_connection, nullptr);
    EXPECT_EQ(registry().GetCurrent(false), nullptr);

    get("GET", "/api/nothing-here");
    EXPECT_EQ(registry().GetCurrent(false), nullptr);
    const auto preflight = get("OPTIONS", "/api/bancos");
    EXPECT_EQ(preflight.status, 200);
    EXPECT_EQ(registry().GetCurrent(false), nullptr);
}

// Eight threads send 40 requests each, 320 in all, against the one database file.
TEST_F(MiddlewareInEngine, ConcurrentRequestsEachGetTheirOwnConnection) {
    constexpr int threads = 8, requests = 40;
    std::atomic<int> failures{0};
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t)
        pool.emplace_back([&] {
            for (int r = 0; r < requests; ++r) {
                http::Request request;
                request.method = request.original_method = "GET";
                request.target = request.path = "/api/bancos";
                http::Response response;
                // One engine per thread, as the web modules have.
                thread_local std::unique_ptr<web::TMVCEngine> own;
                // Built on the thread's first request and reused for the other 39, so later
                // requests would meet anything an earlier one left behind.
                if (!own) {
                    own = std::make_unique<web::TMVCEngine>();
                    own->AddController(controller);
                    own->AddMiddleware(std::make_shared<TMVCActiveRecordMiddleware>("DEFAULT", ""));
                }
                own->Execute(request, response);
                // The registry is checked on the thread that ran the request, the only place where
                // a leftover connection would be visible.
                if (response.status != 200 || registry().GetCurrent(false) != nullptr) ++failures;
            }
        });
    // Each thread's engine is destroyed when that thread ends, so after the joins none of them
    // still refers to the fixture's controller.
    for (auto& t : pool) t.join();
    EXPECT_EQ(failures.load(), 0);
}

}  // namespace
