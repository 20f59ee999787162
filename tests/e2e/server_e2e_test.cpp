// The service as a client sees it before any resource is involved: preflight, 404
// forms, size limit, compression, system endpoints, method override, authorization,
// the request log and stopping by signal (a database server that has gone silent
// included).
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <regex>
#include <vector>

#include "host/main_wm.hpp"
#include "host/service_u.hpp"
#include "platform/web/engine.hpp"
#include "server_process.hpp"
#include "support/http_client.hpp"
#include "support/wait.hpp"
#include "tds_test_server.hpp"

using namespace tovrel;
using tovrel::testing::HttpConnection;
using tovrel::testing::http_request;

namespace {

std::string read_file(const std::filesystem::path& p) {
    std::ifstream in(p);
    return {std::istreambuf_iterator<char>(in), {}};
}

void expect_cors(const tovrel::testing::HttpAnswer& a) {
    EXPECT_EQ(a.header("Access-Control-Allow-Origin"), "*");
    EXPECT_EQ(a.header("Access-Control-Allow-Methods"), "POST,GET,OPTIONS,PUT,DELETE");
    EXPECT_EQ(a.header("Access-Control-Allow-Headers"),
              "Content-Type, Accept, jwtusername, jwtpassword, authentication, authorization");
    EXPECT_EQ(a.header("Access-Control-Allow-Credentials"), "true");
    EXPECT_FALSE(a.header("Access-Control-Expose-Headers"));
}

}  // namespace

TEST(ServerE2E, OptionsOnAnyPath) {
    e2e::ServerProcess server;
    for (const char* path : {"/", "/api/bancos", "/api/nothing/at/all?x=1", "/system/describeserver.info"}) {
        auto a = http_request("127.0.0.1", server.port(), "OPTIONS", path);
        ASSERT_TRUE(a) << path;
        EXPECT_EQ(a->status, 200);
        EXPECT_EQ(a->body, "");
        EXPECT_EQ(a->header("Content-Length"), "0");
        expect_cors(*a);
        EXPECT_EQ(a->header("Server"), "KorvaMVCFramework");
        EXPECT_EQ(a->header("X-Powered-By"), "KMVCFramework 3.4.0-neon-beta");
        EXPECT_TRUE(a->header("Date"));
    }
}

TEST(ServerE2E, NotFoundFormsByAccept) {
    e2e::ServerProcess server;
    HttpConnection c("127.0.0.1", server.port());  // one persistent connection for all three
    auto html = c.request("GET", "/api/nothing", {{"Accept", "text/html"}});
    ASSERT_TRUE(html);
    EXPECT_EQ(html->status, 404);
    EXPECT_EQ(html->reason, "[EMVCException] Not Found");
    EXPECT_TRUE(html->header("Content-Type")->starts_with("text/html"));
    EXPECT_NE(html->body.find("HTTP 404: [EMVCException] Not Found"), std::string::npos);
    expect_cors(*html);

    auto json = c.request("GET", "/api/nothing", {{"Accept", "application/json"}});
    ASSERT_TRUE(json);
    EXPECT_EQ(json->status, 404);
    EXPECT_EQ(json->reason, "[EMVCException] Not Found");
    EXPECT_EQ(json->header("Content-Type"), "application/json;charset=utf-8");
    EXPECT_EQ(
        json->body,
        R"({"classname":"EMVCException","detailedmessage":"","apperrorcode":0,"items":[],"message":"[EMVCException] Not Found","data":null,"objectdictionary":null})");

    auto any = c.request("GET", "/api/nothing", {{"Accept", "*/*"}});
    ASSERT_TRUE(any);
    EXPECT_EQ(any->status, 404);
    EXPECT_EQ(any->reason, "[EMVCException] Not Found");
    EXPECT_EQ(any->body, "KorvaMVCFramework\r\nHTTP 404: [EMVCException] Not Found");
}

TEST(ServerE2E, OversizedRequestRefusedBeforeItsBody) {
    e2e::ServerProcess server;
    HttpConnection c("127.0.0.1", server.port());
    c.send_raw("POST /api/bancos HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\nContent-Length: 6291456\r\n\r\n");
    auto a = c.read_answer();
    ASSERT_TRUE(a);
    EXPECT_EQ(a->status, 413);
    EXPECT_EQ(a->body, "Request size exceeded the max allowed size [5120 KiB] (1)");
    EXPECT_FALSE(a->header("Access-Control-Allow-Origin"));
    EXPECT_TRUE(c.peer_closed(5000));
    // The service goes on serving.
    auto after = http_request("127.0.0.1", server.port(), "OPTIONS", "/");
    ASSERT_TRUE(after);
    EXPECT_EQ(after->status, 200);
}

TEST(ServerE2E, SystemEndpointsAnswerLocalCallers) {
    e2e::ServerProcess server;
    for (const char* address : {"127.0.0.1", "::1"}) {
        for (const char* path :
             {"/system/describeserver.info", "/system/describeplatform.info", "/system/serverconfig.info"}) {
            auto a = http_request(address, server.port(), "GET", path);
            ASSERT_TRUE(a) << address << path;
            EXPECT_EQ(a->status, 200) << address << path;
            EXPECT_EQ(a->header("Content-Type"), "application/json;charset=utf-8");
            EXPECT_EQ(a->body.front(), '{');
        }
    }
    auto config = http_request("127.0.0.1", server.port(), "GET", "/system/serverconfig.info");
    EXPECT_NE(config->body.find(R"("max_request_size":"5242880")"), std::string::npos);
}

// A caller on another host, made with a network namespace and a veth pair of the test's
// own; needs root and iproute2, and is skipped without them.
TEST(ServerE2E, SystemEndpointsRefuseOtherHosts) {
    if (::geteuid() != 0 || std::system("command -v ip >/dev/null 2>&1 && command -v curl >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "needs root, ip and curl";
    const std::string id = std::to_string(::getpid() % 100000);
    const std::string ns = "tovrel-e2e-" + id, host_if = "tvh" + id, peer_if = "tvp" + id;
    const int subnet = static_cast<int>(::getpid() % 250) + 1;
    const std::string host_ip = "10.213." + std::to_string(subnet) + ".1",
                      peer_ip = "10.213." + std::to_string(subnet) + ".2";
    auto sh = [](const std::string& cmd) { return std::system((cmd + " >/dev/null 2>&1").c_str()); };
    if (sh("ip netns add " + ns) != 0) GTEST_SKIP() << "cannot create a network namespace";
    struct Cleanup {
        std::string ns, host_if;
        ~Cleanup() {
            std::system(("ip link del " + host_if + " >/dev/null 2>&1").c_str());
            std::system(("ip netns del " + ns + " >/dev/null 2>&1").c_str());
        }
    } cleanup{ns, host_if};
    bool ok = sh("ip link add " + host_if + " type veth peer name " + peer_if) == 0 &&
              sh("ip link set " + peer_if + " netns " + ns) == 0 &&
              sh("ip addr add " + host_ip + "/30 dev " + host_if) == 0 && sh("ip link set " + host_if + " up") == 0 &&
              sh("ip netns exec " + ns + " ip addr add " + peer_ip + "/30 dev " + peer_if) == 0 &&
              sh("ip netns exec " + ns + " ip link set " + peer_if + " up") == 0;
    if (!ok) GTEST_SKIP() << "cannot set up the veth pair";

    e2e::ServerProcess server;
    auto fetch = [&](const std::string& path, const std::string& extra) {
        std::string out_file = server.folder().string() + "/netns-answer.txt";
        std::string cmd = "ip netns exec " + ns + " curl -s --max-time 10 -o " + out_file + " -w '%{http_code}' " + extra +
                          " http://" + host_ip + ":" + std::to_string(server.port()) + path + " > " + out_file + ".code";
        std::system(cmd.c_str());
        return std::make_pair(read_file(out_file + ".code"), read_file(out_file));
    };
    for (const char* path : {"/system/describeserver.info", "/system/describeplatform.info", "/system/serverconfig.info"}) {
        auto [code, body] = fetch(path, "-H 'X-Forwarded-For: 127.0.0.1' -H 'X-Real-IP: ::1' -H 'Host: localhost'");
        EXPECT_EQ(code, "403") << path;
        EXPECT_EQ(body, "") << path;
    }
    auto [code, body] = fetch("/api/nothing", "");
    EXPECT_EQ(code, "404");  // the rest of the service answers remote callers as usual
}

TEST(ServerE2E, MethodOverrideAndAuthorization) {
    e2e::ServerProcess server;
    // POST handled as OPTIONS: the CORS answer, no body.
    auto options = http_request("127.0.0.1", server.port(), "POST", "/api/x", {{"X-HTTP-Method-Override", "OPTIONS"}});
    ASSERT_TRUE(options);
    EXPECT_EQ(options->status, 200);
    EXPECT_EQ(options->body, "");
    // POST handled as GET reaches a GET action.
    auto get = http_request("127.0.0.1", server.port(), "POST", "/system/serverconfig.info", {{"X-HTTP-Method", "GET"}});
    ASSERT_TRUE(get);
    EXPECT_EQ(get->status, 200);
    EXPECT_EQ(get->body.front(), '{');

    auto bearer = http_request("127.0.0.1", server.port(), "OPTIONS", "/", {{"Authorization", "BEARER some.jwt.token"}});
    ASSERT_TRUE(bearer);
    EXPECT_EQ(bearer->status, 200);
    auto basic = http_request("127.0.0.1", server.port(), "OPTIONS", "/", {{"Authorization", "Basic dXNlcjpwYXNz"}});
    ASSERT_TRUE(basic);
    EXPECT_EQ(basic->status, 200);
    auto other = http_request("127.0.0.1", server.port(), "OPTIONS", "/", {{"Authorization", "Digest username=\"x\""}});
    ASSERT_TRUE(other);
    EXPECT_EQ(other->status, 401);
}

TEST(ServerE2E, RequestLogLinesAndStopBySignal) {
    e2e::ServerProcess server;
    ASSERT_TRUE(http_request("127.0.0.1", server.port(), "GET", "/api/nothing?a=1"));
    ASSERT_TRUE(http_request("127.0.0.1", server.port(), "GET", "/system/serverconfig.info"));
    HttpConnection big("127.0.0.1", server.port());
    big.send_raw("PUT /api/x HTTP/1.1\r\nHost: x\r\nContent-Length: 9999999\r\n\r\n");
    ASSERT_TRUE(big.read_answer());
    EXPECT_EQ(server.signal_and_wait(SIGTERM, 30000), 0);  // the stop request ends the process cleanly

    const std::string log = read_file(server.log_file());
    const std::string stamp = R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}:\d{3} \[TID [0-9 ]{8}\])";
    auto has_line = [&](const std::string& level_and_message) {
        return std::regex_search(log, std::regex("(^|\n)" + stamp + level_and_message + R"( \[kmvcframework\]\n)"));
    };
    EXPECT_TRUE(has_line(R"(\[INFO {6}\] ENTER: Config default values)")) << log;
    EXPECT_TRUE(has_line(R"(\[INFO {6}\] GET /api/nothing \[127\.0\.0\.1\] -> \{NOT FOUND\} - 404 \[EMVCException\] Not Found)"))
        << log;
    EXPECT_TRUE(has_line(
        R"(\[INFO {6}\] GET /system/serverconfig\.info \[127\.0\.0\.1\] -> MVCFramework\.SystemControllers\.TMVCSystemController\.ServerConfig - 200 OK)"))
        << log;
    EXPECT_TRUE(has_line(R"(\[ERROR {5}\] \[EMVCException\] Request size exceeded the max allowed size \[5120 KiB\] \(1\))"))
        << log;
}

TEST(ServerE2E, ShutdownSignalEndsTheProcess) {
    e2e::ServerProcess server;
    EXPECT_EQ(server.signal_and_wait(SIGPWR, 30000), 0);
}

// A definitions file that would only fail requests refuses the start: the service says
// why on standard error, names the file, and ends without listening.
TEST(ServerE2E, StartRefusedOnDefinitionsThatWouldFailRequests) {
    const std::string demo = "[MSSQL_Demo]\nDriverID=MSSQL\nServer=127.0.0.1\nPort=1\nDatabase=none\n";
    struct Case {
        std::optional<std::string> defs;
        std::string reason;  // {file}: the definitions file
    };
    const Case cases[] = {
        {std::nullopt, "The connection definitions file [{file}] is missing"},
        {demo, "Connection definition [DEFAULT] is not found in [{file}]"},
        {"[DEFAULT]\nDriverID=SQLite\nDatabase=:memory:\n\n" + demo,
         "Invalid value [:memory:] of Database in connection definition [DEFAULT] of {file}: accepted is the path "
         "of a database file (an in-memory database is not served)"},
        {"[DEFAULT]\nDriverID=SQLite\n\n" + demo,
         "Invalid value [] of Database in connection definition [DEFAULT] of {file}: accepted is the path "
         "of a database file (an in-memory database is not served)"},
        {"[DEFAULT]\nDriverID=SQLit\nDatabase=x.db\n\n" + demo,
         "Invalid value [SQLit] of DriverID in connection definition [DEFAULT] of {file}: accepted is one of "
         "SQLite, MSSQL, ODBC"},
        {"[DEFAULT]\nDriverID=SQLite\nDatabase=x.db\nPOOL_MaximumItems=abc\n\n" + demo,
         "Invalid value [abc] of POOL_MaximumItems in connection definition [DEFAULT] of {file}: accepted is a "
         "whole number from 1 to 1073741824, or nothing for the default"},
    };
    for (const Case& c : cases) {
        e2e::ServerProcess refused(c.defs, e2e::ServerProcess::RefusedStart{});
        EXPECT_EQ(refused.exit_status(), 1);
        const std::string file = (std::filesystem::canonical(refused.folder()) / "FDConnectionDefs.ini").string();
        const std::string reason = std::regex_replace(c.reason, std::regex("\\{file\\}"), file);
        const std::string output = refused.error_output();
        EXPECT_NE(output.find("Service failed on start: " + reason + "\n"), std::string::npos) << output;
        EXPECT_EQ(output.find("ready"), std::string::npos) << output;
        EXPECT_FALSE(std::filesystem::exists(refused.folder() / ":memory:"));
    }
}

// A start that could not serve refuses with its reason and exit code 1, and never says
// it is ready: a request log folder it cannot create (a file holds its name, as a full
// disk would refuse it), a demo database it cannot build (its folder does not exist).
TEST(ServerE2E, StartRefusedWhenItCouldNotServe) {
    const std::string unreached = "DriverID=MSSQL\nServer=127.0.0.1\nPort=1\nDatabase=none\n\n";
    struct Case {
        std::string defs;
        std::function<void(const std::filesystem::path&)> prepare;
        std::string reason;  // a regular expression; {folder}: the server's folder
    };
    const Case cases[] = {
        {"[DEFAULT]\n" + unreached + "[MSSQL_Demo]\n" + unreached,
         [](const std::filesystem::path& folder) { std::ofstream(folder / "logs") << "not a folder"; },
         R"(Cannot create the request log's folder {folder}/logs: .+)"},
        {"[DEFAULT]\nDriverID=SQLite\nDatabase=no-such-folder/tovrel_demo.db\n\n[MSSQL_Demo]\n" + unreached,
         {},
         R"(Demo database not built at {folder}/no-such-folder/tovrel_demo\.db: .+)"},
    };
    for (const Case& c : cases) {
        e2e::ServerProcess refused(c.defs, e2e::ServerProcess::RefusedStart{c.prepare});
        EXPECT_EQ(refused.exit_status(), 1);
        const std::string folder = std::filesystem::canonical(refused.folder()).string();
        const std::string reason = std::regex_replace(c.reason, std::regex("\\{folder\\}"), folder);
        const std::string output = refused.error_output();
        EXPECT_TRUE(std::regex_search(output, std::regex("(^|\n)Service failed on start: " + reason + "\n"))) << output;
        EXPECT_EQ(output.find("ready"), std::string::npos) << output;
    }
}

// A file written for a Windows installation carries keys this service does not read: it
// starts all the same.
TEST(ServerE2E, DefinitionsWithKeysNotReadStart) {
    e2e::ServerProcess server(
        "\xEF\xBB\xBF[DEFAULT]\r\nDriverID=MSSQL\r\nServer=127.0.0.1\r\nPort=1\r\nDatabase=none\r\nOSAuthent=No\r\n"
        "MonitorBy=Remote\r\nApplicationName=Tovrel\r\nPOOL_MaximumItems=100\r\n\r\n"
        "[MSSQL_Demo]\r\nDriverID=MSSQL\r\nServer=127.0.0.1\r\nPort=1\r\nMARS=yes\r\nLoginTimeout=30\r\n");
    const auto answer = http_request("127.0.0.1", server.port(), "OPTIONS", "/api/bancos");
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 200);
}

// The same stack in-process, with a controller whose answer size the test chooses.
TEST(ServerE2E, CompressionAboveTheThreshold) {
    auto blob = std::make_shared<const web::ControllerDecl>(
        web::ControllerDecl{.unit = "Controller.Blob",
                            .class_name = "TBlobController",
                            .mount = "/api/blob",
                            .actions = {{.name = "GetBlob",
                                         .method = web::httpGET,
                                         .path = "/($Size)",
                                         .params = {web::param::path_int("Size")},
                                         .handler = [](web::TMVCController& c, web::ActionArgs& a) {
                                             std::string body = "\"";
                                             body.resize(static_cast<std::size_t>(a.Int("Size")) - 1, 'a');
                                             c.Render(body + "\"");
                                         }}}});
    host::TArticlesService service(0, {.controllers = {blob}});
    bool started = true;
    service.ServiceStart(started);
    ASSERT_NE(service.Server(), nullptr);
    const auto port = service.Server()->ipv4_port();

    HttpConnection c("127.0.0.1", port);
    struct Case {
        int size;
        const char* accept_encoding;
        const char* encoding;
        int window_bits;
    };
    const Case cases[] = {{1024, "gzip", nullptr, 0},        {1025, "gzip", "gzip", 31},
                          {1025, "deflate", "deflate", -15}, {100000, "identity, deflate, gzip", "deflate", -15},
                          {100000, "", nullptr, 0},          {100000, "gzip;q=1", nullptr, 0}};
    for (const auto& k : cases) {
        auto a = c.request("GET", "/api/blob/" + std::to_string(k.size), {{"Accept-Encoding", k.accept_encoding}});
        ASSERT_TRUE(a);
        ASSERT_EQ(a->status, 200);
        if (!k.encoding) {
            EXPECT_FALSE(a->header("Content-Encoding")) << k.size << k.accept_encoding;
            EXPECT_EQ(a->body.size(), static_cast<std::size_t>(k.size));
            continue;
        }
        EXPECT_EQ(a->header("Content-Encoding"), k.encoding);
        auto plain = tovrel::testing::inflate(a->body, k.window_bits);
        EXPECT_EQ(plain.size(), static_cast<std::size_t>(k.size));
        EXPECT_LT(a->body.size(), plain.size());
    }
    bool stopped = true;
    service.ServiceStop(stopped);
}

// SIGTERM ends the process within a few seconds while the database server (SQL Server
// through FreeTDS, here the stand-in) has gone silent, its sockets open: with requests
// waiting on it (each statement would wait twice its 30 s limit), and with the closes of
// its connections waiting on it (each unprepares its statement first, under the same
// limit). Nothing else is a fault here: the requests fail or go unanswered.
TEST(ServerE2E, StopBySignalWhileTheDatabaseServerIsSilent) {
    using Clock = std::chrono::steady_clock;
    struct Case {
        const char* name;
        bool closes_queued;  // else requests waiting
    };
    for (const Case c : {Case{"requests waiting", false}, Case{"closes queued", true}}) {
        SCOPED_TRACE(c.name);
        tovrel::testing::TdsTestServer database;
        std::string definitions;
        for (const char* name : {"DEFAULT", "MSSQL_Demo"})
            definitions += std::string("[") + name +
                           "]\nDriverID=MSSQL\nODBCDriver=/usr/lib/x86_64-linux-gnu/odbc/libtdsodbc.so\n"
                           "Server=127.0.0.1\nPort=" +
                           std::to_string(database.port()) +
                           "\nDatabase=tovrel\nUser_Name=api\nPassword=x\nODBCAdvanced=TDS_Version=7.4\n"
                           "LoginTimeout=2\n\n";
        e2e::ServerProcess server(definitions);
        const auto requests_at_once = [&](int count) {
            std::vector<std::unique_ptr<HttpConnection>> clients;
            for (int i = 0; i < count; ++i) {
                clients.push_back(std::make_unique<HttpConnection>("127.0.0.1", server.port()));
                clients.back()->send_raw("GET /api/bancos/1 HTTP/1.1\r\nHost: x\r\n\r\n");
            }
            return clients;
        };
        // Pooled connections, more than one, each with a prepared statement.
        ASSERT_TRUE(tovrel::testing::eventually([&] {
            for (auto& client : requests_at_once(4)) client->read_answer();
            return database.open_connections() >= 2;
        }));
        std::vector<std::unique_ptr<HttpConnection>> waiting;
        if (c.closes_queued) {
            // Idle past a second: the next request checks its connection, finds the server
            // silent, and drops the idle ones beside it, whose closes then wait on it.
            const auto idle_from = Clock::now();
            ASSERT_TRUE(
                tovrel::testing::eventually([&] { return Clock::now() - idle_from > std::chrono::milliseconds(1100); }));
            database.silence_open_connections();
            ASSERT_TRUE(requests_at_once(1).front()->read_answer(20000));
        } else {
            database.silence_open_connections();
            waiting = requests_at_once(3);
        }
        const std::size_t reached = c.closes_queued ? 3 : 1;  // the check, and closes; a statement
        ASSERT_TRUE(tovrel::testing::eventually([&] { return database.unanswered() >= reached; }))
            << database.unanswered();
        const auto signalled = Clock::now();
        const int status = server.signal_and_wait(SIGTERM, 15000);
        const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - signalled);
        EXPECT_EQ(status, 0);
        EXPECT_LT(took, std::chrono::seconds(5));
        ::testing::Test::RecordProperty(std::string("stop_ms_") + (c.closes_queued ? "closes_queued" : "requests_waiting"),
                                        static_cast<int>(took.count()));
        database.close_silent_connections();
    }
}
