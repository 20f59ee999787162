// The ODBC backend while the database misbehaves: a throw-away PostgreSQL cluster
// through psqlODBC (and SQLite's ODBC driver for a file that cannot be written), with
// the data layer as a request uses it. Each case prints one row of bench/README.md's
// table: the time from the fault to the first failed request, the failed requests, the
// longest request, and the time from the end of the fault to the first request that
// succeeds again. Then the cost per request of the liveness rule and of the time limit.
//
//   build/release/bench/odbc_faults_bench [case ...]   cases: lock freeze fast immediate
//                                                      killed quick spoiled cost connect isolation
//                                                      silent (default all)
// Uses only what the layer has always offered, so that the same source builds against
// an older tree for a before-and-after comparison.
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/data/connection_defs.hpp"
#include "platform/data/query.hpp"
#include "platform/data/pg_cluster.hpp"
#include "platform/data/tds_test_server.hpp"
#include "support/syn_dropping_port.hpp"

namespace {

using namespace tovrel;
using namespace tovrel::data;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

testing::PgCluster* server = nullptr;
std::string sqlite_file;
std::string definitions;  // the definitions every case but the isolation uses

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

std::string pg(const std::string& name, const std::string& keys) {
    return "[" + name + "]\nDriverID=MSSQL\nODBCDriver=" + testing::PgCluster::odbc_driver() +
           "\nServer=" + server->socket_dir() + "\nDatabase=" + testing::PgCluster::database +
           "\nUser_Name=" + testing::PgCluster::user + "\nLoginTimeout=5\n" + keys;
}

void run(const char* def, const std::string& sql) {
    TFDConnection c(def);
    TFDQuery q(&c);
    q.SetSQL(sql);
    q.ExecSQL();
}

struct Record {
    Clock::time_point start, end;
    bool ok;
};

// `count` connections of `definition` used at once, then given back: that many idle ones.
void warm_pool(const char* definition, int count) {
    std::vector<std::unique_ptr<TFDConnection>> held;
    for (int i = 0; i < count; ++i) {
        held.push_back(std::make_unique<TFDConnection>(definition));
        TFDQuery q(held.back().get());
        q.Open("SELECT 1 AS one");
    }
}

// One request, recorded with its times.
void record(const std::function<void()>& request, std::mutex& mutex, std::vector<Record>& records) {
    const auto start = Clock::now();
    bool ok = true;
    try {
        request();
    } catch (const std::exception&) { ok = false; }
    const std::lock_guard lock(mutex);
    records.push_back({start, Clock::now(), ok});
}

// One request on `definition` (a lease, SELECT 1, given back), recorded with its times.
void record_select_one(const char* definition, std::mutex& mutex, std::vector<Record>& records) {
    record(
        [definition] {
            TFDConnection c(definition);
            TFDQuery q(&c);
            q.Open("SELECT 1 AS one");
        },
        mutex, records);
}

// `threads` threads repeating `request` (given the thread's number) until stopped.
class Stream {
public:
    Stream(int threads, std::function<void(int)> request) : request_(std::move(request)) {
        for (int t = 0; t < threads; ++t)
            threads_.emplace_back([this, t] {
                while (!stop_) one(t);
            });
    }
    ~Stream() { finish(); }
    void finish() {
        stop_ = true;
        for (std::thread& t : threads_)
            if (t.joinable()) t.join();
    }
    void one(int t) {
        const auto start = Clock::now();
        bool ok = true;
        try {
            request_(t);
        } catch (const std::exception&) { ok = false; }
        const std::lock_guard lock(mutex_);
        records_.push_back({start, Clock::now(), ok});
        if (!ok) std::this_thread::sleep_for(5ms);  // a client backs off a little
    }
    std::vector<Record> records() {
        const std::lock_guard lock(mutex_);
        return records_;
    }

private:
    std::function<void(int)> request_;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::vector<Record> records_;
    std::vector<std::thread> threads_;
};

// One row: the fault from t0 to t1.
void report(const char* name, const std::vector<Record>& records, Clock::time_point t0, Clock::time_point t1) {
    double first_error = -1, longest = 0, recovery = -1;
    int failures = 0;
    for (const Record& r : records) {
        longest = std::max(longest, ms(r.end - r.start));
        if (!r.ok) {
            ++failures;
            if (r.end >= t0 && (first_error < 0 || ms(r.end - t0) < first_error)) first_error = ms(r.end - t0);
        } else if (r.end >= t1 && (recovery < 0 || ms(r.end - t1) < recovery)) {
            recovery = ms(r.end - t1);
        }
    }
    std::printf("| %s | %s | %d of %zu | %.0f ms | %s |\n", name,
                first_error < 0 ? "none" : (std::to_string(static_cast<long>(first_error)) + " ms").c_str(), failures,
                records.size(), longest,
                recovery < 0 ? "none" : (std::to_string(static_cast<long>(recovery)) + " ms").c_str());
    std::fflush(stdout);
}

// A row locked by another program for 5 s while 4 clients write to it.
void lock_case() {
    run("PG", "DROP TABLE IF EXISTS b; CREATE TABLE b (id integer PRIMARY KEY, n integer); INSERT INTO b VALUES (1, 0)");
    TFDConnection holder("ADM");
    holder.StartTransaction();
    TFDQuery h(&holder);
    h.SetSQL("UPDATE b SET n = -1 WHERE id = 1");
    const auto t0 = Clock::now();
    h.ExecSQL();
    Stream stream(4, [](int) { run("PG", "UPDATE b SET n = n + 1 WHERE id = 1"); });
    std::this_thread::sleep_for(5s);
    holder.Rollback();
    const auto t1 = Clock::now();
    std::this_thread::sleep_for(2s);
    stream.finish();
    report("lock held 5 s, 4 clients writing the row", stream.records(), t0, t1);
}

// The server frozen (SIGSTOP) for 5 s while 4 clients write.
void freeze_case() {
    run("PG",
        "DROP TABLE IF EXISTS b; CREATE TABLE b (id integer PRIMARY KEY, n integer);"
        "INSERT INTO b SELECT g, 0 FROM generate_series(0, 3) g");
    Stream stream(4, [](int t) { run("PG", "UPDATE b SET n = n + 1 WHERE id = " + std::to_string(t)); });
    std::this_thread::sleep_for(1s);
    const auto t0 = Clock::now();
    server->freeze();
    std::this_thread::sleep_for(5s);
    server->thaw();
    const auto t1 = Clock::now();
    std::this_thread::sleep_for(2s);
    stream.finish();
    report("server frozen 5 s, 4 clients writing", stream.records(), t0, t1);
}

// FreeTDS on the stand-in TDS server (StatementTimeout=3000, LoginTimeout=5, pooled): two
// writes (a transaction, an UPDATE, the commit), then the server's open connections fall
// silent, their sockets open, and 0.3 s later a third write: once silent before its
// transaction starts, once silent after its statement answered (at the commit). The fault
// ends when the silent sockets close, after 30 s at most; a fourth write follows.
void silent_case() {
    for (const bool at_commit : {false, true}) {
        testing::TdsTestServer tds;
        FDManager::instance().load_from_text(
            "[TDS]\nDriverID=MSSQL\nODBCDriver=/usr/lib/x86_64-linux-gnu/odbc/libtdsodbc.so\nServer=127.0.0.1\nPort=" +
            std::to_string(tds.port()) +
            "\nDatabase=tovrel\nUser_Name=api\nPassword=x\nODBCAdvanced=TDS_Version=7.4\n"
            "StatementTimeout=3000\nLoginTimeout=5\n");
        const auto write = [&](bool fall_silent_before_commit) {
            TFDConnection c("TDS");
            c.StartTransaction();
            TFDQuery q(&c);
            q.SetSQL("UPDATE pedidos SET status = 1");
            q.ExecSQL();
            if (fall_silent_before_commit) tds.silence_open_connections();
            c.Commit();
        };
        std::mutex mutex;
        std::vector<Record> records;
        const auto recorded = [&](bool fall_silent_before_commit) {
            record([&] { write(fall_silent_before_commit); }, mutex, records);
        };
        recorded(false);
        recorded(false);
        const auto t0 = Clock::now();
        if (!at_commit) {
            tds.silence_open_connections();
            std::this_thread::sleep_for(300ms);
        }
        std::atomic<bool> done{false};
        std::thread third([&] {
            recorded(at_commit);
            done = true;
        });
        for (const auto until = Clock::now() + 30s; !done && Clock::now() < until;) std::this_thread::sleep_for(10ms);
        tds.close_silent_connections();
        const auto t1 = Clock::now();
        third.join();
        recorded(false);
        report(at_commit ? "FreeTDS server silent at the commit, one write"
                         : "FreeTDS server silent at the start of a transaction, one write",
               records, t0, t1);
    }
    FDManager::instance().load_from_text(definitions);
}

// A warm idle pool (8 connections, idle 1.5 s) across `fault`; then a burst of 16
// requests at once and 16 one after the other. The fault's end is when the burst starts.
void idle_pool_case(const char* name, const std::function<void()>& fault) {
    warm_pool("PG", 8);
    std::this_thread::sleep_for(200ms);
    fault();
    std::this_thread::sleep_for(1500ms);
    const auto t0 = Clock::now();
    std::mutex mutex;
    std::vector<Record> records;
    const auto request = [&] { record_select_one("PG", mutex, records); };
    std::vector<std::thread> burst;
    burst.reserve(16);
    for (int i = 0; i < 16; ++i) burst.emplace_back(request);
    for (std::thread& t : burst) t.join();
    for (int i = 0; i < 16; ++i) request();
    report(name, records, t0, t0);
}

// A warm idle pool (8 connections) and `fault` 0.3 s after its last request, so that
// the pool's connections are still taken without a check; then, as soon as the server
// is back, 15 requests one after the other, or (a round of its own) 32 at once on a pool
// of 20 (the server takes 30 sessions). Five rounds of each; the fault's end is when
// the requests start.
void quick_restart_case(const char* name, const std::function<void()>& fault) {
    for (const bool burst : {false, true}) {
        std::vector<Record> records;
        std::mutex mutex;
        Clock::time_point first_start{};
        for (int round = 0; round < 5; ++round) {
            warm_pool("PG20", 8);
            std::this_thread::sleep_for(300ms);
            fault();
            if (round == 0) first_start = Clock::now();
            const auto request = [&] { record_select_one("PG20", mutex, records); };
            if (burst) {
                std::vector<std::thread> threads;
                threads.reserve(32);
                for (int i = 0; i < 32; ++i) threads.emplace_back(request);
                for (std::thread& t : threads) t.join();
            } else {
                for (int i = 0; i < 15; ++i) request();
            }
        }
        report((std::string(name) + (burst ? ", then 32 at once (5 rounds)" : ", then 15 in turn (5 rounds)")).c_str(),
               records, first_start, first_start);
    }
}

// SQLite's ODBC driver over a file made immutable for 2 s while 4 clients write.
void spoiled_case() {
    std::filesystem::remove(sqlite_file);
    run("SQ", "CREATE TABLE t (v integer)");
    Stream stream(4, [](int) { run("SQ", "INSERT INTO t VALUES (1)"); });
    std::this_thread::sleep_for(1s);
    const auto t0 = Clock::now();
    if (std::system(("chattr +i '" + sqlite_file + "'").c_str()) != 0) {
        std::printf("| spoiled connection | (chattr +i not available) | | | |\n");
        return;
    }
    std::this_thread::sleep_for(2s);
    std::system(("chattr -i '" + sqlite_file + "'").c_str());
    const auto t1 = Clock::now();
    std::this_thread::sleep_for(3s);
    stream.finish();
    const auto records = stream.records();
    report("file unwritable 2 s (SQLite's driver), 4 clients writing", records, t0, t1);
    int after = 0, after_failed = 0;
    for (const Record& r : records)
        if (r.start >= t1 + 100ms) ++after, after_failed += !r.ok;
    std::printf("|   writes started 0.1-3 s after the file is writable again | | %d of %d failed | | |\n", after_failed,
                after);
}

double per_request_us(const char* def, int n, Clock::duration idle = {}) {
    Clock::duration total{};
    for (int i = 0; i < n; ++i) {
        if (idle.count()) std::this_thread::sleep_for(idle);
        const auto start = Clock::now();
        TFDConnection c(def);
        TFDQuery q(&c);
        q.Open("SELECT 1 AS one");
        total += Clock::now() - start;
    }
    return std::chrono::duration<double, std::micro>(total).count() / n;
}

void cost_case() {
    per_request_us("PG", 200);
    per_request_us("PG0", 200);
    std::printf("\nlease + SELECT 1 + give back, one client:\n");
    std::printf("- pooled connection idle < 1 s (the fast path), StatementTimeout=1000: %.1f us\n",
                per_request_us("PG", 3000));
    std::printf("- the same, StatementTimeout=0 (no query timeout set): %.1f us\n", per_request_us("PG0", 3000));
    std::printf("- pooled connection idle 1.1 s, StatementTimeout=0: %.1f us\n", per_request_us("PG0", 5, 1100ms));
}

// Connections opened afresh (not pooled), as after a restart: 32 at once from 8 threads,
// then 32 one after the other; the wall time of each.
void connect_case() {
    const auto open_one = [] {
        TFDConnection c("ADM");
        TFDQuery q(&c);
        q.Open("SELECT 1 AS one");
    };
    open_one();
    auto start = Clock::now();
    std::vector<std::thread> threads;
    threads.reserve(8);
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 4; ++i) open_one();
        });
    for (std::thread& t : threads) t.join();
    const double at_once = ms(Clock::now() - start);
    start = Clock::now();
    for (int i = 0; i < 32; ++i) open_one();
    std::printf("\n32 connections opened and used once: at once from 8 threads %.0f ms, one after the other %.0f ms\n",
                at_once, ms(Clock::now() - start));
}

// A healthy definition's connects (not pooled: every request connects) alone for 5 s,
// then for 5 s beside 4 clients looping on a definition whose server drops SYNs
// (LoginTimeout=5 both), with that server's driver psqlODBC, then FreeTDS.
void isolation_case() {
    std::printf("\nconnect + SELECT 1 on a healthy definition (psqlODBC, not pooled), 5 s each:\n");
    for (const auto& [driver_name, driver] :
         {std::pair<const char*, std::string>{"psqlODBC", testing::PgCluster::odbc_driver()},
          {"FreeTDS", "/usr/lib/x86_64-linux-gnu/odbc/libtdsodbc.so"}}) {
        testing::SynDroppingPort down;
        FDManager::instance().load_from_text(pg("ADM", "Pooled=False\n") + "[DOWN]\nDriverID=MSSQL\nODBCDriver=" + driver +
                                             "\nServer=127.0.0.1\nPort=" + std::to_string(down.port()) +
                                             "\nDatabase=x\nUser_Name=u\nLoginTimeout=5\nPooled=False\n");
        const auto healthy = [](Clock::duration span) {
            std::vector<double> took;
            int failed = 0;
            for (const auto until = Clock::now() + span; Clock::now() < until;) {
                const auto start = Clock::now();
                try {
                    run("ADM", "SELECT 1");
                } catch (const std::exception&) { ++failed; }
                took.push_back(ms(Clock::now() - start));
            }
            std::sort(took.begin(), took.end());
            char row[160];
            std::snprintf(row, sizeof row, "%zu requests, median %.1f ms, longest %.0f ms, %d failed", took.size(),
                          took[took.size() / 2], took.back(), failed);
            return std::string(row);
        };
        const std::string alone = healthy(5s);
        Stream clients(4, [](int) { run("DOWN", "SELECT 1"); });
        std::this_thread::sleep_for(100ms);
        const std::string beside = healthy(5s);
        clients.finish();
        int down_failed = 0;
        for (const Record& r : clients.records()) down_failed += !r.ok;
        std::printf("- unreachable side on %s: alone %s; beside %s (the 4 clients: %d connects failed)\n", driver_name,
                    alone.c_str(), beside.c_str(), down_failed);
        std::fflush(stdout);
    }
    FDManager::instance().load_from_text(definitions);
}

void run_cases(int argc, char** argv) {
    testing::PgCluster cluster;
    server = &cluster;
    sqlite_file = (std::filesystem::temp_directory_path() / ("tovrel-faults-" + std::to_string(::getpid()) + ".db")).string();
    definitions = pg("PG", "StatementTimeout=1000\nPOOL_MaximumItems=40\n") + pg("PG0", "StatementTimeout=0\n") +
                  pg("PG20", "StatementTimeout=1000\nPOOL_MaximumItems=20\n") + pg("ADM", "Pooled=False\n") +
                  "[SQ]\nDriverID=MSSQL\nODBCDriver=/usr/lib/x86_64-linux-gnu/odbc/libsqlite3odbc.so\n" +
                  "Database=" + sqlite_file + "\nStatementTimeout=1000\n";
    FDManager::instance().load_from_text(definitions);
    std::vector<std::string> cases(argv + 1, argv + argc);
    if (cases.empty())
        cases = {"lock",    "freeze", "fast",    "immediate", "killed", "quick",
                 "spoiled", "cost",   "connect", "isolation", "silent"};
    std::printf("| case | first error after | failed | longest request | first success after the fault's end |\n");
    std::printf("|---|---|---|---|---|\n");
    for (const std::string& c : cases) {
        if (c == "lock") lock_case();
        if (c == "freeze") freeze_case();
        if (c == "fast")
            idle_pool_case("restart fast, warm idle pool, then 16 at once and 16 in turn", [] {
                server->shut_down();
                server->start();
            });
        if (c == "immediate")
            idle_pool_case("restart immediate, the same", [] {
                server->crash();
                server->start();
            });
        if (c == "killed")
            idle_pool_case("connections ended by the server (pg_terminate_backend), the same", [] {
                run("ADM",
                    "SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE backend_type = 'client backend' "
                    "AND pid <> pg_backend_pid()");
            });
        if (c == "quick") {
            quick_restart_case("restart fast 0.3 s after the last request, warm idle pool", [] {
                server->shut_down();
                server->start();
            });
            quick_restart_case("restart immediate 0.3 s after the last request", [] {
                server->crash();
                server->start();
            });
            quick_restart_case("kill -9 of the server 0.3 s after the last request, then a start", [] {
                server->kill();
                server->start();
            });
            quick_restart_case("sessions ended 0.3 s after the last request", [] {
                run("ADM",
                    "SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE backend_type = 'client backend' "
                    "AND pid <> pg_backend_pid()");
            });
        }
        if (c == "spoiled") spoiled_case();
        if (c == "cost") cost_case();
        if (c == "connect") connect_case();
        if (c == "isolation") isolation_case();
        if (c == "silent") silent_case();
    }
    FDManager::instance().reset();
    std::filesystem::remove(sqlite_file);
}

}  // namespace

int main(int argc, char** argv) {
    try {
        run_cases(argc, argv);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "odbc_faults_bench: %s\n", e.what());
        return 1;
    }
}
