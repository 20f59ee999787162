/*
 * Checks the web module's settings and the order in which controllers and middleware take part in
 * a request, then drives the service through start, stop and shutdown over a real socket. In the
 * lifecycle cases RunServiceThread blocks on a second thread, while the test thread polls the
 * status and sends control codes; the join must come before the service leaves its scope. The last
 * cases cover the registry text written after an uninstall and the port read from the environment.
 */
#include <gtest/gtest.h>

#include <thread>

#include "host/main_wm.hpp"
#include "host/service_u.hpp"
#include "platform/web/engine.hpp"
#include "support/http_client.hpp"
#include "support/wait.hpp"

using namespace tovrel;
using namespace tovrel::host;

namespace {

// The status changes on another thread, so it is polled rather than read once. A timeout is a
// non-fatal failure: the calling test goes on after it.
void wait_for(const service::TService& s, service::ServiceStatus status) {
    EXPECT_TRUE(tovrel::testing::eventually([&] { return s.Status() == status; }))
        << "the service never reached status " << static_cast<int>(status) << "; it is " << static_cast<int>(s.Status());
}

// Records the middleware order the web module builds.
struct Marker final : web::IMVCMiddleware {
    // Leaves the bool alone, so the request goes on to routing; the header is the only trace that
    // the middleware ran.
    void OnBeforeRouting(web::TWebContext& ctx, bool&) override { ctx.Response().set_header("X-Marker", "conn"); }
};

}  // namespace

TEST(MainWM, ConfigurationTable) {
    web::TMVCEngine engine(&ConfigureEngine);
    const auto& c = engine.Config();
    const std::pair<const char*, const char*> expected[] = {{"sessiontimeout", "0"},
                                                            {"default_content_type", "application/json"},
                                                            {"default_content_charset", "UTF-8"},
                                                            {"allow_unhandled_action", "false"},
                                                            {"default_view_file_extension", "html"},
                                                            {"view_path", "templates"},
                                                            {"max_entities_record_count", "40"},
                                                            {"server_signature", "true"},
                                                            {"max_request_size", "5242880"},
                                                            {"pathprefix", ""},
                                                            {"server_name", "KorvaMVCFramework"},
                                                            {"xpoweredby", "true"},
                                                            {"session_type", "memory"},
                                                            {"hateos", "_links"},
                                                            {"load_system_controllers", "true"}};
    for (auto [k, v] : expected) EXPECT_EQ(c[k], v) << k;
    // The settings are already frozen once the engine's constructor has run the configuring
    // function.
    EXPECT_TRUE(c.Frozen());
}

TEST(MainWM, RegistersControllersAndMiddlewaresInOrder) {
    // substr(5) drops "/api/", so "/api/b" gives the class name "TXb" and the two resources differ
    // in name as well as in mount.
    auto resource = [](const std::string& mount) {
        return std::make_shared<const web::ControllerDecl>(
            web::ControllerDecl{.unit = "Controller.X", .class_name = "TX" + mount.substr(5), .mount = mount});
    };
    // The mounts are passed as b, then a, so that a module which sorted them would fail the order
    // checks below.
    TTMainLibraryWebModule module({.controllers = {resource("/api/b"), resource("/api/a")},
                                   .connection_middleware = [] { return std::make_shared<Marker>(); }});
    const auto& controllers = module.Engine().Controllers();
    ASSERT_EQ(controllers.size(), 3u);
    EXPECT_EQ(controllers[0]->mount, "/system");
    EXPECT_EQ(controllers[1]->mount, "/api/b");
    EXPECT_EQ(controllers[2]->mount, "/api/a");

    // CORS answers OPTIONS before the connection middleware runs; every other request passes it.
    http::Request options;
    options.method = "OPTIONS";
    options.path = "/api/a";
    http::Response r1;
    module.Engine().Execute(options, r1);
    EXPECT_FALSE(r1.has_header("X-Marker"));
    EXPECT_EQ(r1.header("Access-Control-Allow-Credentials"), "true");
    http::Request get;
    get.method = "GET";
    // No controller has this path. The marker together with the 404 shows that the connection
    // middleware runs before the route is looked up, so unknown paths pass through it too.
    get.path = "/api/zzz";
    get.headers = {{"Accept-Encoding", "gzip"}, {"Accept", "text/html"}};
    http::Response r2;
    module.Engine().Execute(get, r2);
    EXPECT_EQ(r2.header("X-Marker"), "conn");
    EXPECT_EQ(r2.status, 404);
}

TEST(ArticlesService, Settings) {
    TArticlesService s(0);
    EXPECT_EQ(s.Settings().name, "ArticlesService");
    EXPECT_EQ(s.Settings().display_name, "TovrelWinServiceAPI");
    EXPECT_FALSE(s.Settings().allow_pause);
    EXPECT_TRUE(s.Settings().automatic_start);
    EXPECT_EQ(s.Settings().wait_hint_ms, 5000u);
}

TEST(ArticlesService, StopFreesTheServerAndShutdownDoesNot) {
    // Port 0: the system chooses a free one, which the server then names.
    {
        TArticlesService s(0);
        // The thread holds a reference to the service, so it has to be joined before the block
        // ends.
        std::thread t([&] { s.RunServiceThread(); });
        wait_for(s, service::ServiceStatus::running);
        ASSERT_NE(s.Server(), nullptr);
        // The port is read while the service runs, because Server() is null once a stop has been
        // carried out.
        const auto port = s.Server()->ipv4_port();
        auto answer = tovrel::testing::http_request("127.0.0.1", port, "OPTIONS", "/x");
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->status, 200);
        s.Controller(service::ControlCode::stop);
        wait_for(s, service::ServiceStatus::stop_pending);
        t.join();
        EXPECT_EQ(s.Server(), nullptr);
        // A refused connection on the old port shows that the listening socket was closed, not
        // just that the pointer was cleared.
        EXPECT_FALSE(tovrel::testing::HttpConnection("127.0.0.1", port).connected());
    }
    {
        TArticlesService s(0);
        std::thread t([&] { s.RunServiceThread(); });
        wait_for(s, service::ServiceStatus::running);
        s.Controller(service::ControlCode::shutdown);
        t.join();
        EXPECT_NE(s.Server(), nullptr);  // the server is not freed by a shutdown
    }
}

TEST(ArticlesService, StartFailsWhenThePortIsTaken) {
    TArticlesService first(0);
    bool started = true;
    // Calling ServiceStart directly is enough to bind a port, with no service thread needed. The
    // second service is then given that same port.
    first.ServiceStart(started);
    ASSERT_NE(first.Server(), nullptr);
    TArticlesService second(first.Server()->ipv4_port());
    ::testing::internal::CaptureStderr();
    // A failed start makes RunServiceThread return false at once, so it can be called here without
    // blocking the test.
    EXPECT_FALSE(second.RunServiceThread());
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Service failed on start: Address already in use\n");
    EXPECT_EQ(second.Status(), service::ServiceStatus::stopped);
}

TEST(ArticlesService, AfterUninstallWritesOnlyWhenTheKeyExists) {
    auto file = std::filesystem::temp_directory_path() / ("tovrel-reg-" + std::to_string(::getpid()) + ".ini");
    std::filesystem::remove(file);
    TArticlesService s(0);
    s.registry_file = file;
    const std::string key = "\\SYSTEM\\CurrentControlSet\\Services\\ArticlesService";
    // The key does not exist yet, so this call must leave the registry without the key and without
    // a Name.
    s.ServiceAfterUninstall();
    service::RegistryStore registry(file);
    EXPECT_FALSE(registry.KeyExists(key));
    EXPECT_FALSE(registry.ReadString(key, "Name"));

    // With the key in place the same call writes both values, and the store opened before the call
    // sees them.
    registry.CreateKey(key);
    s.ServiceAfterUninstall();
    EXPECT_EQ(registry.ReadString(key, "Name"), "Serviço de End Points (API porta 8082) do ERP TOVREL (KorvaMVC)");
    EXPECT_EQ(registry.ReadString(key, "Description"), "Serviço de End Points (API porta 8082) do ERP TOVREL (KorvaMVC)");
    std::filesystem::remove(file);
}

TEST(ArticlesService, PortSetting) {
    // 0 is a valid setting, while -1 and 65536 lie just outside the port range 0 to 65535. Text
    // that is no number and numbers outside the range both fall back to 8083.
    const std::pair<const char*, int> cases[] = {{"18099", 18099},
                                                 {"0", 0 /* the system chooses; the ready line names it */},
                                                 {"junk", 8083},
                                                 {"-1", 8083},
                                                 {"65536", 8083}};
    for (const auto& [text, port] : cases) {
        ::setenv("TOVREL_PORT", text, 1);
        EXPECT_EQ(configured_port(), port) << text;
    }
    ::unsetenv("TOVREL_PORT");
    // With the variable unset the result is the same fallback as for bad text.
    EXPECT_EQ(configured_port(), 8083);
}
