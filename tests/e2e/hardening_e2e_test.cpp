// The service under bad input, load and faults: the real server on loopback over a
// fresh small demo database. Bad input gets a clear answer and writes nothing; under
// concurrent load every create answered success is stored exactly once and no other;
// a locked or read-only database gives clear 500s and recovers; a SIGKILL during bulk creates loses
// no answered write; stalled, slow and dropped clients hold nothing once timed out.
//
// TOVREL_LOAD_SECONDS / TOVREL_LOAD_CLIENTS lengthen the load run (bench/hardening_load.sh).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <regex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "e2e/controllers_server.hpp"
#include "e2e/direct_database.hpp"
#include "e2e/server_process.hpp"
#include "platform/text/utf8.hpp"
#include "schema/demo_database.hpp"
#include "support/http_client.hpp"
#include "support/wait.hpp"

namespace tovrel::e2e {
namespace {

using namespace std::chrono_literals;
using testing::HttpAnswer;
using testing::HttpConnection;
using testing::eventually;

constexpr int idle_timeout_ms = 1000;

// One in-process server per test program (its connection definitions are the process's).
std::unique_ptr<ControllersServer>& shared_server_slot() {
    static std::unique_ptr<ControllersServer> server;
    return server;
}
ControllersServer& shared_server() {
    auto& server = shared_server_slot();
    if (!server) server = std::make_unique<ControllersServer>(idle_timeout_ms);
    return *server;
}
// The shared server stops (its threads joined) before the process's statics go, which
// the requests it served have used.
struct StopSharedServer : ::testing::Environment {
    void TearDown() override { shared_server_slot().reset(); }
};
[[maybe_unused]] const auto* const stop_shared_server = ::testing::AddGlobalTestEnvironment(new StopSharedServer);

// --- the process and the database seen from outside -------------------------------

std::size_t entries_in(const char* folder) {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(folder)) ++n;
    return n;
}
// Open descriptors but the shared server's database files: those are its pooled
// connections (and the test's own), which a busier moment than the warm-up may add and
// the pool keeps.
std::size_t open_fds() {
    const std::string database = shared_server().database().string();
    std::size_t n = 0;
    for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code ec;
        n += std::filesystem::read_symlink(e.path(), ec).string().rfind(database, 0) != 0;
    }
    return n;
}
// Sockets among the open descriptors: the listener plus every connection still held.
std::size_t open_sockets() {
    std::size_t n = 0;
    for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code ec;
        n += std::filesystem::read_symlink(e.path(), ec).string().rfind("socket:", 0) == 0;
    }
    return n;
}
#define EXPECT_DESCRIPTORS_IDLE(sockets, fds) \
    do {                                      \
        EXPECT_EQ(open_sockets(), sockets);   \
        EXPECT_EQ(open_fds(), fds);           \
    } while (0)
std::size_t threads() { return entries_in("/proc/self/task"); }
// A stand-in thread leaves once its loop is free again, on its own schedule: the count is
// read again for up to two seconds before it is compared.
// The threads once no more than `expected` are left (a stand-in the server let go may
// still be leaving when the idle count is taken, so fewer is no fault).
std::size_t threads_once_settled(std::size_t expected) {
    eventually([&] { return threads() <= expected; }, 2s);
    return threads();
}
long peak_rss_kib() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}
long status_kib(pid_t pid, const std::string& key) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind(key + ":", 0) == 0) return std::atol(line.c_str() + key.size() + 1);
    return -1;
}

int env_int(const char* name, int fallback) {
    const char* v = std::getenv(name);
    return v && *v ? std::atoi(v) : fallback;
}

// Rows of every table, by table.
std::map<std::string, std::string> row_counts(const DirectDatabase& db) {
    std::map<std::string, std::string> counts;
    for (const auto& table : db.column("SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite%'"))
        counts[table] = db.scalar("SELECT COUNT(*) FROM [" + table + "]");
    return counts;
}

std::optional<HttpAnswer> one_exchange(std::uint16_t port, const std::string& raw, int timeout_ms = 10000) {
    HttpConnection c("127.0.0.1", port);
    if (!c.connected()) return std::nullopt;
    c.send_raw(raw);
    return c.read_answer(timeout_ms);
}

std::string request_with_body(const std::string& method, const std::string& target, const std::string& body) {
    return method + " " + target +
           " HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\nConnection: close\r\n\r\n" + body;
}
std::string post_request(const std::string& target, const std::string& body) {
    return request_with_body("POST", target, body);
}
std::string get_request(const std::string& target) {
    return "GET " + target + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";
}

// True once the server answers a read by key; a restarted server may first be busy
// recovering its journal, so this asks again for a while (slow under the sanitizers).
bool serving(std::uint16_t port) {
    return eventually(
        [&] {
            const auto answer = one_exchange(port, get_request("/api/bancos/1"));
            return answer && answer->status == 200;
        },
        10s);
}

std::string nested_json(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// --- bad input ------------------------------------------------------------------------

// "1,2,...,n": keys that the demo database's tables hold.
std::string counting_list(int n) {
    std::string list;
    for (int i = 1; i <= n; ++i) list += (i > 1 ? "," : "") + std::to_string(i);
    return list;
}

struct BadInput {
    const char* name;
    std::string raw;         // bytes sent on a fresh connection
    std::set<int> statuses;  // acceptable answers; 0: the server may just close
};

// A command whose body framing the server cannot be sure of, followed by a create that
// must never run as a request of its own.
std::string smuggling(const std::string& framing, const std::string& version = "1.1") {
    return "POST /api/carga/zap_carga HTTP/" + version + "\r\nHost: x\r\nContent-Type: application/json\r\n" + framing +
           "\r\n" + post_request("/api/bancos", R"({"banco":"SMG","nomebanco":"DELETE smuggled"})");
}

std::vector<BadInput> bad_inputs() {
    const std::string sql_text = "x'%3B%20DROP%20TABLE%20Bancos%3B--";
    return {
        // malformed and truncated HTTP
        {"garbage request line", "HELLO THERE\r\n\r\n", {400}},
        {"header without colon", "GET /api/bancos/1 HTTP/1.1\r\nHost x\r\n\r\n", {400}},
        {"space before colon", "GET /api/bancos/1 HTTP/1.1\r\nHost : x\r\n\r\n", {400}},
        {"bad content length", "POST /api/bancos HTTP/1.1\r\nHost: x\r\nContent-Length: abc\r\n\r\n{}", {400}},
        {"two content lengths",
         "POST /api/bancos HTTP/1.1\r\nHost: x\r\nContent-Length: 2\r\nContent-Length: 3\r\n\r\n{}",
         {400}},
        {"bad chunk size",
         "POST /api/bancos HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n{}\r\n0\r\n\r\n",
         {400}},
        {"transfer coding not chunked", smuggling("Transfer-Encoding: xchunked\r\n"), {400}},
        {"chunked after another coding", smuggling("Transfer-Encoding: gzip, chunked\r\n"), {400}},
        {"transfer codings in two fields", smuggling("Transfer-Encoding: gzip\r\nTransfer-Encoding: chunked\r\n"), {400}},
        {"transfer coding and length", smuggling("Transfer-Encoding: xchunked\r\nContent-Length: 0\r\n"), {400}},
        {"length and chunked", smuggling("Content-Length: 0\r\nTransfer-Encoding: chunked\r\n"), {400}},
        {"chunked on HTTP/1.0", smuggling("Transfer-Encoding: chunked\r\n", "1.0"), {400}},
        {"unknown HTTP version", "GET /api/bancos/1 HTTP/2.7\r\n\r\n", {400}},
        {"control byte in target",
         std::string("GET /api/ban\x01"
                     "cos HTTP/1.1\r\n\r\n"),
         {400}},
        {"truncated header", "GET /api/bancos/1 HTTP/1.1\r\nHost: x\r\n", {0}},
        {"truncated body", "POST /api/bancos HTTP/1.1\r\nHost: x\r\nContent-Length: 100\r\n\r\n{\"banco\":", {0}},
        {"unreadable credentials", "GET /api/bancos/1 HTTP/1.1\r\nHost: x\r\nAuthorization: Basic ####\r\n\r\n", {400, 401}},
        // size limits
        {"oversize header",
         "GET /api/bancos/1 HTTP/1.1\r\nHost: x\r\nX-Big: " + std::string(70 * 1024, 'a') + "\r\n\r\n",
         {431}},
        {"many headers",
         "GET /api/bancos/1 HTTP/1.1\r\nHost: x\r\n" +
             [] {
                 std::string h;
                 for (int i = 0; i < 9000; ++i) h += "X-" + std::to_string(i) + ": v\r\n";
                 return h;
             }() +
             "\r\n",
         {431}},
        {"oversize body declared", "POST /api/bancos HTTP/1.1\r\nHost: x\r\nContent-Length: 6000000\r\n\r\n{", {413}},
        // invalid UTF-8
        {"invalid UTF-8 in path", get_request("/api/banc%FF%FEos/1"), {404}},
        {"raw invalid UTF-8 in path", get_request("/api/bancos/\xC3\x28"), {400, 404}},
        {"invalid UTF-8 in key", get_request("/api/bancos/%C3%28"), {400}},
        {"invalid UTF-8 in query", get_request("/api/bancos?rql=eq(banco,%22%FF%FE%22)"), {200, 400, 500}},
        {"invalid UTF-8 in body", post_request("/api/bancos", "{\"banco\":\"\xFF\xFE\",\"nomebanco\":\"x\"}"), {400, 500}},
        {"invalid UTF-8 in body key", post_request("/api/bancos", "{\"\xC3\x28\":1,\"banco\":\"u\"}"), {400, 500}},
        {"bytes that start no character in a key", get_request("/api/bancos/1%F8%80%80x"), {400}},
        {"bytes that start no character after RQL", get_request("/api/bancos?rql=eq(idbanco,1)Z%F8%80%80"), {500}},
        {"overlong quote in RQL value",
         get_request("/api/bancos?rql=eq(banco,%22%C0%A7);%20DELETE%20FROM%20Bancos%20--%22)"),
         {200}},
        {"overlong 3-byte quote in RQL value",
         get_request("/api/bancos?rql=eq(banco,%22%E0%80%A7)%20OR%201=1%20--%22)"),
         {200}},
        {"overlong 4-byte quote in RQL value",
         get_request("/api/bancos?rql=eq(banco,%22%F0%80%80%A7;%20DROP%20TABLE%20Bancos;--%22)"),
         {200}},
        {"encoded surrogate in RQL value",
         get_request("/api/bancos?rql=contains(nomebanco,%22%ED%A0%80')%20OR%201=1%20--%22)"),
         {200}},
        {"overlong quote in a search key", get_request("/api/pessoafj?nome=%C0%A7;%20DELETE%20FROM%20Bancos%20--"), {200}},
        {"overlong quote in a charset name",
         "POST /api/bancos HTTP/1.1\r\nHost: x\r\nContent-Type: application/json; charset=\xC0\xA7\xF8\r\nContent-Length: 2\r\n\r\n{}",
         {500}},
        // JSON
        {"JSON nested 100000 deep", post_request("/api/bancos", nested_json(100000)), {400, 500}},
        {"object nested 100000 deep", post_request("/api/bancos", "{\"banco\":" + std::string(100000, '{')), {400, 500}},
        {"bulk nested 100000 deep", post_request("/api/bancos/_bulk", nested_json(100000)), {400, 500}},
        {"truncated JSON", post_request("/api/bancos", "{\"banco\":\"001\""), {400, 500}},
        {"JSON not an object", post_request("/api/bancos", "42"), {400, 500}},
        // numbers out of range
        {"integer past int32", post_request("/api/bancos", R"({"banco":"n","idbanco":99999999999})"), {400, 500}},
        {"integer past int64", post_request("/api/bancos", R"({"banco":"n","idbanco":99999999999999999999999})"), {400, 500}},
        {"float past double", post_request("/api/bancos", R"({"banco":"n","multa_dia":1e400})"), {400, 500}},
        {"number as boolean", post_request("/api/bancos", R"({"banco":"n","ativa":1e308})"), {400, 500}},
        {"key past int32", get_request("/api/bancos/99999999999"), {400}},
        {"negative huge key", get_request("/api/bancos/-99999999999999999999"), {400}},
        // RQL of every error kind (errors of the filter language answer 500)
        {"RQL syntax", get_request("/api/bancos?rql=eq(banco,"), {500}},
        {"RQL unknown operator", get_request("/api/bancos?rql=frob(banco,1)"), {500}},
        {"RQL unknown field", get_request("/api/bancos?rql=eq(nosuchfield,1)"), {500}},
        {"RQL bad string", get_request("/api/bancos?rql=eq(banco,%22abc)"), {500}},
        {"RQL limit overflow", get_request("/api/bancos?rql=limit(0,99999999999999999999)"), {500}},
        {"RQL negative limit", get_request("/api/bancos?rql=limit(-1,-5)"), {500}},
        {"RQL nested too deep",
         get_request("/api/bancos?rql=" +
                     [] {
                         std::string r;
                         for (int i = 0; i < 100; ++i) r += "and(eq(banco,1),";
                         return r + "eq(banco,1)" + std::string(100, ')');
                     }()),
         {500}},
        {"RQL nested 100000 deep", get_request("/api/bancos?rql=" + std::string(100000, '(')), {431}},
        {"RQL trailing garbage", get_request("/api/bancos?rql=eq(banco,1))))"), {500}},
        // SQL-looking text where values and names go
        {"SQL in RQL value", get_request("/api/bancos?rql=eq(banco,%22" + sql_text + "%22)"), {200}},
        {"SQL in RQL field", get_request("/api/bancos?rql=eq(banco%3BDROP%20TABLE%20Bancos,1)"), {500}},
        {"SQL in RQL sort", get_request("/api/bancos?rql=sort(+banco%3BDROP%20TABLE%20Bancos)"), {500}},
        {"SQL in unknown parameter", get_request("/api/bancos?x=" + sql_text + "&" + sql_text + "=1"), {200}},
        {"SQL in key", get_request("/api/bancos/1%20OR%201=1"), {400, 404}},
        {"SQL as body key", post_request("/api/bancos/1%3BDROP", R"({"banco; DROP TABLE Bancos;--":"x"})"), {400, 404}},
        {"SQL in update body",
         request_with_body("PUT", "/api/bancos/987654", R"({"banco' WHERE 1=1;--":"x","nomebanco":"'; DELETE --"})"),
         {404}},
        // hand-built lists and commands: search values are bound, never copied
        {"SQL in a search key", get_request("/api/pessoafj?nome=" + sql_text), {200}},
        {"SQL in an integer search key", get_request("/api/precos?idconjunto=1%3BDROP%20TABLE%20Bancos&tliberou=0"), {200}},
        {"SQL in a comparison key", get_request("/api/produtos?curso=%3E0%3BDROP%20TABLE%20Bancos"), {200}},
        {"SQL in the offset", get_request("/api/ceps?offset=0%3BDROP%20TABLE%20Bancos"), {200}},
        {"command body not JSON", post_request("/api/precos/une_pedidos", "{\"idficar\":"), {500}},
        {"command body nested 100000 deep", post_request("/api/precos/une_pedidos", nested_json(100000)), {500}},
        {"SQL in a command's integer",
         post_request("/api/precos/une_pedidos", R"({"idficar":"1; DROP TABLE Bancos","idapagar":"2"})"),
         {500}},
        {"SQL in a command's text",
         post_request("/api/xpwrds/upass", R"({"iduser":"0 OR 1=1","hash":"bad-input-hash","chave":"00"})"),
         {200, 500}},
        // cost: lists past the server's parameter limit, bulk bodies of many items
        {"comma list of 2101 keys",
         post_request("/api/pedidos/zap_recebimento", R"({"idrec":")" + counting_list(2101) + R"("})"),
         {500}},
        {"comma list of 2100 keys and a state",
         post_request("/api/lst_pedidos_001/change_status", R"({"idpedido":")" + counting_list(2100) + R"(","status":9})"),
         {500}},
        {"bulk of 100000 items, the last unreadable",
         post_request("/api/bancos/_bulk",
                      [] {
                          std::string body = "[";
                          for (int i = 0; i < 100000; ++i) body += R"({"banco":"b"},)";
                          return body + R"({"banco":[],"multa_dia":"x"}])";
                      }()),
         {400, 500}},
        // merges naming a price that does not exist
        {"merge into a missing price",
         post_request("/api/precos/une_pedidos", R"({"idficar":987654321,"idapagar":1})"),
         {500}},
        {"merge of a missing price", post_request("/api/precos/une_pedidos", R"({"idficar":1,"idapagar":987654321})"), {500}},
        // request text that reaches the log, the method and the LIKE compiler
        {"method override of two words",
         "POST /api/bancos HTTP/1.1\r\nHost: x\r\nX-HTTP-Method-Override: GET X\r\nContent-Length: 0\r\n\r\n",
         {400}},
        {"method override with a comma",
         "POST /api/bancos HTTP/1.1\r\nHost: x\r\nX-HTTP-Method: DELETE,GET\r\nContent-Length: 0\r\n\r\n",
         {400}},
        {"line break and terminal escape in a key",
         get_request("/api/bancos/1%0D%0A2026-01-01%2000%3A00%3A00%3A000%20%5BTID%201%5D%1B%5B2J"),
         {400}},
        {"line break in a command's value",
         post_request("/api/precos/novo_preco",
                      R"({"idconjunto":"1\n2026-01-01 00:00:00:000 [TID 1 ][INFO ] GET xpwrds","idproduto":1})"),
         {400, 500}},
        {"LIKE of 60000 unclosed brackets",
         get_request("/api/bancos?rql=contains(banco,%22" + std::string(60000, '[') + "%22)"),
         {200}},
        // path traversal
        {"dot segments", get_request("/api/../../../../etc/passwd"), {400, 404}},
        {"encoded dot segments", get_request("/api/%2e%2e/%2e%2e/%2e%2e/etc/passwd"), {400, 404}},
        {"encoded slashes", get_request("/api/bancos/..%2f..%2f..%2fetc%2fpasswd"), {400, 404}},
        {"backslashes", get_request("/api/..\\..\\..\\etc\\passwd"), {400, 404}},
        {"absolute target", get_request("/../../../../etc/passwd"), {400, 404}},
        {"system path", get_request("/system/../../etc/passwd"), {400, 404}},
    };
}

TEST(BadInput, EachGetsAClearAnswerWritesNothingAndTheServerStaysUp) {
    auto& server = shared_server();
    DirectDatabase db(server.database());
    const auto before = row_counts(db);
    for (const auto& c : bad_inputs()) {
        SCOPED_TRACE(c.name);
        HttpConnection connection("127.0.0.1", server.port());
        ASSERT_TRUE(connection.connected());
        connection.send_raw(c.raw);
        // An answer may take long under the sanitizers on a loaded machine (the bulk of
        // 100000 items took over 10 s on two busy cores): only a fault reaches a minute.
        const auto answer = connection.read_answer(c.statuses.count(0) ? idle_timeout_ms * 4 : 60000);
        if (answer) {
            EXPECT_TRUE(c.statuses.count(answer->status)) << "status " << answer->status << ": " << answer->body;
            if (answer->status >= 400) { EXPECT_FALSE(answer->body.empty()) << "an error without a word"; }
            EXPECT_EQ(answer->body.find("root:"), std::string::npos);
            EXPECT_TRUE(text::is_valid_utf8(answer->body)) << answer->body;
        } else {
            EXPECT_TRUE(c.statuses.count(0)) << "no answer";
        }
        ASSERT_TRUE(serving(server.port())) << "the server stopped answering";
    }
    EXPECT_EQ(row_counts(db), before);
    EXPECT_EQ(db.scalar("SELECT COUNT(*) FROM Bancos WHERE Banco LIKE '%DROP%' OR NomeBanco LIKE '%DELETE%'"), "0");
    EXPECT_EQ(db.scalar("SELECT COUNT(*) FROM Usuarios WHERE pwrd = 'bad-input-hash'"), "0");
}

// --- load -----------------------------------------------------------------------------

struct LoadTally {
    std::mutex lock;
    std::set<std::string> created, failed, unknown;  // markers of creates by outcome
    std::map<int, long> statuses;
    long requests = 0, transport_errors = 0, server_errors = 0;
};

// One client: keep-alive or a connection per request, a mix of reads, creates on two
// resources and creates that must fail.
void client_loop(std::uint16_t port, const std::string& id, bool keep_alive, std::chrono::steady_clock::time_point end,
                 LoadTally& tally) {
    std::unique_ptr<HttpConnection> connection;
    for (long n = 0; std::chrono::steady_clock::now() < end; ++n) {
        const std::string marker = "load-" + id + "-" + std::to_string(n);
        std::string method = "GET", target, body;
        bool create = false, must_fail = false;
        switch (n % 10) {
            case 0: target = "/api/bancos/1"; break;
            case 1:
                target = "/api/bancos?rql=and(eq(ativa,1),contains(nomebanco,%22a%22));sort(%2Bnomebanco);limit(0,20)";
                break;
            case 2: target = "/api/estados"; break;
            case 3:
                method = "POST";
                target = "/api/bancos";
                body = R"({"banco":"LOAD","nomebanco":")" + marker + R"("})";
                create = true;
                break;
            case 4:
                method = "POST";
                target = "/api/categmp";
                body = R"({"categoria":")" + marker + R"("})";
                create = true;
                break;
            case 5: target = "/api/bancos/987654321"; break;
            case 6:  // a create the service refuses (400): the body breaks off after the marker
                method = "POST";
                target = "/api/bancos";
                body = R"({"nomebanco":")" + marker + R"(","banco":"LOAD",)";
                create = must_fail = true;
                break;
            case 7: target = "/api/pessoafj?nome=a&offset=0&fetch=20"; break;  // a hand-built search
            case 8: target = "/api/ceps/npages"; break;                        // and a page counter
            default: target = "/api/categmp?rql=limit(0,5)"; break;
        }
        std::vector<std::pair<std::string, std::string>> headers;
        if (!body.empty()) headers.emplace_back("Content-Type", "application/json");
        if (!keep_alive) headers.emplace_back("Connection", "close");
        if (!connection || !connection->connected()) connection = std::make_unique<HttpConnection>("127.0.0.1", port);
        auto answer = connection->request(method, target, headers, body);
        if (!keep_alive || !answer || answer->closed) connection.reset();

        std::lock_guard guard(tally.lock);
        ++tally.requests;
        if (!answer) {
            ++tally.transport_errors;
            if (create) tally.unknown.insert(marker);
            continue;
        }
        ++tally.statuses[answer->status];
        if (answer->status >= 500 && tally.server_errors++ < 3)
            std::cout << method << " " << target << " " << body << ": " << answer->status << " " << answer->body << "\n";
        if (create) (answer->status / 100 == 2 ? tally.created : tally.failed).insert(marker);
        if (must_fail && answer->status / 100 == 2) ADD_FAILURE() << "a bad create was accepted: " << body;
    }
}

void run_load(std::uint16_t port, int seconds, int clients, LoadTally& tally) {
    static std::atomic<int> runs{0};
    const int run = runs++;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    std::vector<std::thread> pool;
    for (int id = 0; id < clients; ++id)
        pool.emplace_back(client_loop, port, std::to_string(run) + "." + std::to_string(id), id % 2 == 0, end,
                          std::ref(tally));
    for (auto& t : pool) t.join();
}

// Waits until the server holds no connection (idle ones time out).
bool connections_drain(ControllersServer& server) {
    return eventually([&] { return server.open_connections() == 0; }, 10s);
}

// Brief concurrent traffic that grows the pools of modules and database connections
// to their working size, so that the idle counts taken after it are the steady ones.
// Its stand-in threads have left by the end, so that the idle thread count taken next
// holds none that leaves later.
void warm_up(ControllersServer& server, int clients) {
    LoadTally ignored;
    run_load(server.port(), 1, clients, ignored);
    ASSERT_TRUE(connections_drain(server));
    ASSERT_TRUE(eventually([&] { return server.stand_ins() == 0; })) << server.stand_ins() << " stand-ins stay";
}

TEST(Load, EveryAnsweredCreateIsStoredOnceAndResourcesReturnToIdle) {
    const int seconds = env_int("TOVREL_LOAD_SECONDS", 4);
    const int clients = env_int("TOVREL_LOAD_CLIENTS", 24);
    auto& server = shared_server();
    DirectDatabase db(server.database());

    warm_up(server, clients);
    const auto idle_fds = open_fds(), idle_sockets = open_sockets(), idle_threads = threads();

    LoadTally tally;
    run_load(server.port(), seconds, clients, tally);
    ASSERT_TRUE(connections_drain(server));

    EXPECT_EQ(tally.transport_errors, 0);
    EXPECT_EQ(tally.server_errors, 0);
    EXPECT_GT(tally.created.size(), 0u);
    std::multiset<std::string> stored;
    for (auto sql : {"SELECT NomeBanco FROM Bancos WHERE NomeBanco LIKE 'load-%'",
                     "SELECT Categoria FROM CategMP WHERE Categoria LIKE 'load-%'"})
        for (auto& v : db.column(sql)) stored.insert(v);
    long missing = 0, doubled = 0, stray = 0;
    for (const auto& m : tally.created) {
        missing += stored.count(m) == 0;
        doubled += stored.count(m) > 1;
    }
    for (const auto& m : tally.failed) stray += stored.count(m) != 0;
    EXPECT_EQ(missing, 0);
    EXPECT_EQ(doubled, 0);
    EXPECT_EQ(stray, 0);
    EXPECT_DESCRIPTORS_IDLE(idle_sockets, idle_fds);
    EXPECT_LE(threads_once_settled(idle_threads), idle_threads);

    std::cout << "load: " << clients << " clients (half keep-alive) for " << seconds << " s: " << tally.requests
              << " requests (" << tally.requests / std::max(1, seconds) << "/s); creates answered success "
              << tally.created.size() << " (missing " << missing << ", doubled " << doubled << "), refused "
              << tally.failed.size() << " (stored " << stray << "); transport errors " << tally.transport_errors
              << ", 5xx " << tally.server_errors << "; peak RSS of server and clients " << peak_rss_kib() / 1024
              << " MiB; sockets " << open_sockets() << " (idle " << idle_sockets << "), threads " << threads()
              << " (idle " << idle_threads << ")\n  statuses:";
    for (auto [status, n] : tally.statuses) std::cout << " " << status << "x" << n;
    std::cout << "\n";
}

// --- slow, stalled and dropped clients --------------------------------------------------

int raw_connect(std::uint16_t port) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

TEST(SlowClients, StalledAndSlowReadersAreClosedWithoutHoldingThreads) {
    auto& server = shared_server();
    warm_up(server, 8);
    const auto idle_fds = open_fds(), idle_sockets = open_sockets(), idle_threads = threads();

    // More stalled clients than worker threads: half a header, half a body.
    std::vector<std::unique_ptr<HttpConnection>> stalled;
    for (int i = 0; i < 16; ++i) {
        stalled.push_back(std::make_unique<HttpConnection>("127.0.0.1", server.port()));
        stalled.back()->send_raw(i % 2 ? "GET /api/bancos/1 HTTP/1.1\r\nHost: x\r\n"
                                       : "POST /api/bancos HTTP/1.1\r\nHost: x\r\nContent-Length: 50\r\n\r\n{\"banco\":");
    }
    // A reader that never reads: pipelined list requests whose answers fill the socket.
    int slow = raw_connect(server.port());
    ASSERT_GE(slow, 0);
    int small = 4096;
    ::setsockopt(slow, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    std::string pipelined;
    for (int i = 0; i < 2000; ++i) pipelined += "GET /api/estados HTTP/1.1\r\nHost: x\r\n\r\n";
    ::send(slow, pipelined.data(), pipelined.size(), MSG_NOSIGNAL);

    // Meanwhile others are served.
    for (int i = 0; i < 8; ++i) EXPECT_TRUE(serving(server.port()));

    for (auto& c : stalled) EXPECT_TRUE(c->peer_closed(idle_timeout_ms * 10));
    EXPECT_TRUE(connections_drain(server));
    ::close(slow);
    stalled.clear();
    EXPECT_DESCRIPTORS_IDLE(idle_sockets, idle_fds);
    EXPECT_LE(threads_once_settled(idle_threads), idle_threads);
}

TEST(SlowClients, TenThousandConnectionsOpenedAndDropped) {
    auto& server = shared_server();
    warm_up(server, 8);
    const auto idle_fds = open_fds(), idle_sockets = open_sockets(), idle_threads = threads();
    int opened = 0;
    for (int i = 0; i < 10000; ++i) {
        int fd = raw_connect(server.port());
        if (fd < 0) continue;
        ++opened;
        if (i % 3 == 1) ::send(fd, "GET /api/banc", 13, MSG_NOSIGNAL);  // some drop mid-request
        if (i % 3 == 2) {                                               // and some reset the connection
            linger hard{1, 0};
            ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
        }
        ::close(fd);
    }
    EXPECT_EQ(opened, 10000);
    EXPECT_TRUE(serving(server.port()));
    EXPECT_TRUE(connections_drain(server));
    EXPECT_DESCRIPTORS_IDLE(idle_sockets, idle_fds);
    EXPECT_LE(threads_once_settled(idle_threads), idle_threads);
}

// --- database faults -------------------------------------------------------------------

struct DemoFile {
    std::filesystem::path folder, database;
    explicit DemoFile(const char* name) {
        folder = std::filesystem::temp_directory_path() / (std::string(name) + "_" + std::to_string(::getpid()));
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        database = folder / "tovrel_demo.db";
        schema::build_demo_database(database, schema::DemoSize::small);
    }
    ~DemoFile() {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
    std::string connection_defs(int busy_timeout_ms) const {
        std::string defs;
        for (auto name : {"DEFAULT", "MSSQL_Demo"})
            defs += std::string("[") + name + "]\nDriverID=SQLite\nDatabase=" + database.string() +
                    "\nBusyTimeout=" + std::to_string(busy_timeout_ms) + "\n\n";
        return defs;
    }
};

TEST(DatabaseFaults, LockedByAnotherProcessGivesClear500sThenRecovers) {
    DemoFile demo("tovrel_locked");
    ServerProcess process(demo.connection_defs(300));
    DirectDatabase db(demo.database);
    const auto create = post_request("/api/bancos", R"({"banco":"LOCK","nomebanco":"during the lock"})");

    db.exec("BEGIN EXCLUSIVE");  // this test process holds the write lock
    db.exec("INSERT INTO CategMP (Categoria) VALUES ('held')");
    for (int i = 0; i < 3; ++i) {
        auto answer = one_exchange(process.port(), create);
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->status, 500);
        EXPECT_NE(answer->body.find("locked"), std::string::npos) << answer->body;
        EXPECT_NE(answer->body.find(R"("classname":"EDBEngineError")"), std::string::npos) << answer->body;
    }
    auto read = one_exchange(process.port(), get_request("/api/bancos/1"));
    ASSERT_TRUE(read);
    // The delivered file is still in the rollback journal mode (the server could not turn
    // it to WAL under this lock), where an exclusive lock keeps readers out as well.
    EXPECT_EQ(read->status, 500) << read->body;
    EXPECT_NE(read->body.find("locked"), std::string::npos) << read->body;
    db.exec("ROLLBACK");

    auto answer = one_exchange(process.port(), create);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 200) << answer->body;
    EXPECT_TRUE(process.running());
    EXPECT_EQ(db.scalar("SELECT COUNT(*) FROM Bancos WHERE Banco = 'LOCK'"), "1");
}

// Sixty-four clients keep commands running that wait for the write lock this test holds
// (each one waits out the busy timeout, the length of a slow statement), while other
// clients read by key: every read is answered while the slow ones still wait, none waits
// as long as one slow statement, and the slow ones are all answered too.
//
// The reads begin once every slow command is seen held in the server (one thread each),
// and a read that had to wait for a slow statement to end could only be answered after
// the first slow answer: reads answered before it prove that no read waits for one.
// The slow statement is long beside what a loaded machine's scheduler can add to a read.
TEST(SlowStatements, ReadsByKeyKeepFlowingWhileSixtyFourWait) {
    constexpr int slow_ms = 3000, slow_clients = 64, readers = 4;
    using Clock = std::chrono::steady_clock;
    DemoFile demo("tovrel_slow");
    ServerProcess process(demo.connection_defs(slow_ms));
    {
        // The first connections turn the delivered file to WAL before the test takes the lock:
        // in the rollback journal mode an exclusive lock would keep every reader out.
        std::vector<std::thread> warm;
        for (int i = 0; i < 2 * readers; ++i)
            warm.emplace_back([&] { ASSERT_TRUE(one_exchange(process.port(), get_request("/api/bancos/1"))); });
        for (auto& t : warm) t.join();
    }
    const auto server_threads = [&] { return entries_in(("/proc/" + std::to_string(process.pid()) + "/task").c_str()); };
    // Each loop serves its first held request on its own thread; every further one held
    // at once takes a stand-in thread.
    const std::size_t idle_threads = server_threads();
    const std::size_t all_held = idle_threads + slow_clients -
                                 std::min<std::size_t>(slow_clients, std::thread::hardware_concurrency());
    DirectDatabase db(demo.database);
    db.exec("BEGIN EXCLUSIVE");
    db.exec("INSERT INTO CategMP (Categoria) VALUES ('held')");

    const auto start = Clock::now();
    std::atomic<bool> stop{false};
    std::atomic<Clock::rep> first_slow_answer{Clock::time_point::max().time_since_epoch().count()};
    std::atomic<long> slow_answers{0}, slow_failures{0}, reads{0}, reads_while_all_wait{0}, read_failures{0};
    std::atomic<long> longest_read_ms{0};
    std::vector<std::thread> clients;
    for (int i = 0; i < slow_clients; ++i)
        clients.emplace_back([&] {
            HttpConnection c("127.0.0.1", process.port());
            while (!stop) {
                auto a = c.request("POST", "/api/carga/zap_carga", {{"Content-Type", "application/json"}},
                                   R"({"idudv":"-1"})");
                if (a && a->status == 500 && a->body.find("locked") != std::string::npos) {
                    auto none = Clock::time_point::max().time_since_epoch().count();
                    first_slow_answer.compare_exchange_strong(none, Clock::now().time_since_epoch().count());
                    ++slow_answers;
                } else {
                    ++slow_failures;
                    return;
                }
            }
        });
    const bool all_waiting = eventually(
        [&] { return server_threads() >= all_held || slow_answers > 0 || slow_failures > 0; });
    const auto held_after = Clock::now() - start;
    for (int i = 0; i < readers; ++i)
        clients.emplace_back([&] {
            HttpConnection c("127.0.0.1", process.port());
            for (const auto end = Clock::now() + std::chrono::milliseconds(slow_ms); Clock::now() < end;) {
                const auto began = Clock::now();
                auto a = c.request("GET", "/api/bancos/1");
                const auto answered = Clock::now();
                const long ms = std::chrono::duration_cast<std::chrono::milliseconds>(answered - began).count();
                if (!a || a->status != 200) {
                    ADD_FAILURE() << "read answered " << (a ? std::to_string(a->status) + " " + a->body : "nothing");
                    ++read_failures;
                    return;
                }
                ++reads;
                reads_while_all_wait += answered.time_since_epoch().count() < first_slow_answer.load();
                for (long seen = longest_read_ms.load(); ms > seen && !longest_read_ms.compare_exchange_weak(seen, ms);) {}
            }
        });
    for (std::size_t i = slow_clients; i < clients.size(); ++i) clients[i].join();
    stop = true;
    for (int i = 0; i < slow_clients; ++i) clients[i].join();
    db.exec("ROLLBACK");

    EXPECT_TRUE(all_waiting) << server_threads() << " server threads, " << all_held << " expected";
    EXPECT_EQ(read_failures, 0);
    EXPECT_EQ(slow_failures, 0);
    EXPECT_GE(slow_answers, slow_clients);
    EXPECT_GT(reads, 0);
    EXPECT_GE(reads_while_all_wait, readers)
        << "every slow command held " << std::chrono::duration_cast<std::chrono::milliseconds>(held_after).count()
        << " ms after they began; " << reads << " reads";
    EXPECT_LT(longest_read_ms, slow_ms) << reads << " reads";
    EXPECT_TRUE(process.running());
}

// Makes files immutable (no write, even through descriptors already open), as a
// database whose storage turns read-only under a running server. Needs the right to set
// the flag (CAP_LINUX_IMMUTABLE) on a file system that has it; `applied` says whether it
// could.
std::string log_tail(const ServerProcess& process) {
    std::ifstream in(process.log_file());
    std::string all((std::istreambuf_iterator<char>(in)), {});
    return all.size() > 3000 ? all.substr(all.size() - 3000) : all;
}

class ReadOnlyStorage {
public:
    explicit ReadOnlyStorage(std::vector<std::filesystem::path> files) {
        for (auto& file : files)
            if (std::filesystem::exists(file)) files_.push_back(std::move(file));
        applied_ = !files_.empty();
        for (const auto& file : files_) applied_ = applied_ && set(file, true);
        if (!applied_) lift();
    }
    ~ReadOnlyStorage() { lift(); }
    bool applied() const { return applied_; }
    void lift() {
        for (const auto& file : files_) set(file, false);
    }

private:
    static bool set(const std::filesystem::path& file, bool immutable) {
        const int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) return false;
        int flags = 0;
        bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
        if (ok) {
            flags = immutable ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
            ok = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        }
        ::close(fd);
        return ok;
    }
    std::vector<std::filesystem::path> files_;
    bool applied_ = false;
};

TEST(DatabaseFaults, ReadOnlyStorageGivesClear500sThenRecovers) {
    DemoFile demo("tovrel_readonly");
    ServerProcess process(demo.connection_defs(300));
    const auto create = [&](const std::string& banco) {
        return one_exchange(process.port(),
                            post_request("/api/bancos", R"({"banco":")" + banco + R"(","nomebanco":"ro"})"));
    };
    auto before = create("RO-BEFORE");  // the write-ahead log exists from here on
    ASSERT_TRUE(before);
    ASSERT_EQ(before->status, 200) << before->body;

    const auto db = demo.database.string();
    {
        // The file and its write-ahead log. (An immutable shared-memory index would fault
        // any process that maps it, SQLite's own tools included, on its next write to it.)
        ReadOnlyStorage read_only({db, db + "-wal"});
        if (!read_only.applied()) GTEST_SKIP() << "cannot make files immutable here (needs CAP_LINUX_IMMUTABLE)";
        for (int i = 0; i < 3; ++i) {
            auto answer = create("RO-DURING");
            ASSERT_TRUE(answer) << "no answer; server running: " << process.running() << "\n" << log_tail(process);
            EXPECT_EQ(answer->status, 500);
            EXPECT_TRUE(answer->body.find("disk I/O error") != std::string::npos ||
                        answer->body.find("readonly database") != std::string::npos)
                << answer->body;
        }
        // Bulk creates and updates fail whole as well; reads go on.
        auto bulk = one_exchange(process.port(),
                                 post_request("/api/bancos/_bulk", R"([{"banco":"RO-DURING"},{"banco":"RO-DURING"}])"));
        ASSERT_TRUE(bulk);
        EXPECT_EQ(bulk->status, 500) << bulk->body;
        auto read = one_exchange(process.port(), get_request("/api/bancos/1"));
        ASSERT_TRUE(read);
        EXPECT_EQ(read->status, 200) << read->body;
    }
    auto after = create("RO-AFTER");
    ASSERT_TRUE(after);
    EXPECT_EQ(after->status, 200) << after->body;
    EXPECT_TRUE(process.running());

    DirectDatabase check(demo.database);
    EXPECT_EQ(check.scalar("PRAGMA integrity_check"), "ok");
    EXPECT_EQ(check.scalar("SELECT COUNT(*) FROM Bancos WHERE Banco = 'RO-DURING'"), "0");
    EXPECT_EQ(check.scalar("SELECT COUNT(*) FROM Bancos WHERE Banco IN ('RO-BEFORE', 'RO-AFTER')"), "2");
}

TEST(DatabaseFaults, SigkillDuringBulkCreatesLosesNoAnsweredWrite) {
    DemoFile demo("tovrel_sigkill");
    std::set<std::string> answered;
    std::mutex lock;
    long peak_rss = 0;
    {
        ServerProcess process(demo.connection_defs(10000));
        std::atomic<bool> stop{false};
        std::vector<std::thread> writers;
        for (int w = 0; w < 6; ++w)
            writers.emplace_back([&, w] {
                HttpConnection connection("127.0.0.1", process.port());
                for (int n = 0; !stop; ++n) {
                    const std::string batch = "kill-" + std::to_string(w) + "-" + std::to_string(n);
                    std::string body = "[";
                    for (int row = 0; row < 20; ++row)
                        body += std::string(row ? "," : "") + R"({"banco":")" + batch + R"(","nomebanco":"bulk"})";
                    body += "]";
                    auto answer = connection.request("POST", "/api/bancos/_bulk",
                                                     {{"Content-Type", "application/json"}}, body);
                    if (!answer) return;
                    if (answer->status == 201) {
                        std::lock_guard guard(lock);
                        answered.insert(batch);
                    }
                }
            });
        // Killed once some batches are answered (and others are surely on their way).
        EXPECT_TRUE(eventually([&] {
            std::lock_guard guard(lock);
            return answered.size() >= 12;
        }));
        peak_rss = status_kib(process.pid(), "VmHWM");
        EXPECT_EQ(process.signal_and_wait(SIGKILL, 5000), 128 + SIGKILL);
        stop = true;
        for (auto& t : writers) t.join();
    }
    ASSERT_GT(answered.size(), 0u);

    ServerProcess restarted(demo.connection_defs(10000));  // recovers the journal on the same file
    EXPECT_TRUE(serving(restarted.port()));
    DirectDatabase db(demo.database);
    EXPECT_EQ(db.scalar("PRAGMA integrity_check"), "ok");
    std::map<std::string, int> rows;
    for (auto& batch : db.column("SELECT Banco FROM Bancos WHERE Banco LIKE 'kill-%'")) ++rows[batch];
    for (const auto& batch : answered) EXPECT_EQ(rows[batch], 20) << batch;
    for (const auto& [batch, n] : rows) EXPECT_EQ(n, 20) << "a batch half stored: " << batch;
    std::cout << "sigkill: " << answered.size() << " bulk creates of 20 answered before the kill, all stored; "
              << rows.size() << " batches in the file; server peak RSS " << peak_rss / 1024 << " MiB\n";
}

// --- request text in the log ---------------------------------------------------------

// Failures quote the request's own text in the log. Text made to look like a record of
// its own, or carrying terminal escapes, stays inside its one line, escaped.
TEST(RequestLog, RequestTextCannotForgeRecordsNorSendControlBytes) {
    DemoFile demo("tovrel_forged_log");
    ServerProcess process(demo.connection_defs(10000));
    const std::string forged = "2026-01-01 00:00:00:000 [TID 1       ][INFO      ] GET /api/xpwrds [127.0.0.1] -> 200 OK";
    const std::string requests[] = {
        get_request("/api/bancos/1%0D%0A2026-01-01%2000%3A00%3A00%3A000%20%5BTID%201%20%20%20%20%20%20%20%5D%5BINFO%20%20%20"
                    "%20%20%20%5D%20GET%20xpwrds%1B%5B2J%1B%5D0%3Bowned%07"),
        get_request("/api/bancos/1%C2%85%C2%9B2J%7F%FF%00x"),
        post_request("/api/precos/novo_preco", R"({"idconjunto":"1\n)" + forged + R"(\u001b[2J","idproduto":1})"),
    };
    for (const auto& raw : requests) {
        const auto answer = one_exchange(process.port(), raw);
        ASSERT_TRUE(answer);
        EXPECT_GE(answer->status, 400) << answer->body;
    }
    ASSERT_EQ(process.signal_and_wait(SIGTERM, 30000), 0);  // the log written out and closed

    std::ifstream in(process.log_file(), std::ios::binary);
    const std::string log((std::istreambuf_iterator<char>(in)), {});
    const std::regex record(
        R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}:\d{3} \[TID [0-9 ]{8}\]\[[A-Z ]{10}\] .* \[kmvcframework\])");
    std::size_t quoted = 0;
    for (std::size_t start = 0; start < log.size();) {
        const auto end = log.find('\n', start);
        ASSERT_NE(end, std::string::npos) << "the log ends within a record";
        const std::string line = log.substr(start, end - start);
        start = end + 1;
        EXPECT_TRUE(std::regex_match(line, record)) << line;
        EXPECT_EQ(line.rfind(forged, 0), std::string::npos) << "a forged record: " << line;
        for (std::size_t i = 0; i < line.size(); ++i) {
            const auto byte = static_cast<unsigned char>(line[i]);
            EXPECT_FALSE(byte < 0x20 || byte == 0x7F) << "control byte " << int(byte) << " in " << line;
            EXPECT_FALSE(byte == 0xC2 && i + 1 < line.size() && (static_cast<unsigned char>(line[i + 1]) & 0xE0) == 0x80)
                << "C1 control in " << line;
        }
        quoted += line.find(R"(1\r\n2026-01-01 00:00:00:000)") != std::string::npos &&
                  line.find(R"(\x1b[2J\x1b]0;owned\x07)") != std::string::npos;
        // The invalid byte became U+FFFD where the path was decoded, before any message.
        quoted += line.find(R"(1\u0085\u009b2J\x7f)"
                            "\xEF\xBF\xBD"
                            R"(\x00x)") != std::string::npos;
        quoted += line.find(R"(1\n2026-01-01 00:00:00:000)") != std::string::npos &&
                  line.find(R"(\x1b[2J)") != std::string::npos;
    }
    EXPECT_EQ(quoted, 3u) << "each request's text quoted, escaped, in its error record:\n" << log;
}

}  // namespace
}  // namespace tovrel::e2e
