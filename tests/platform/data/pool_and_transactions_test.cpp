// Transactions, leases and the pool, locking and concurrency on the embedded backend.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "data_test_support.hpp"
#include "platform/data/backend.hpp"
#include "platform/data/query.hpp"
#include "platform/data/sqlite_backend.hpp"
#include "platform/data/sqlite_dialect.hpp"
#include "platform/data/definition_runtime.hpp"
#include "platform/data/statement_slots.hpp"
#include "platform/data/write_lock_signal.hpp"
#include "support/wait.hpp"

namespace tovrel::data {
namespace {

using tovrel::testing::eventually;

class TransactionTest : public testing::SqliteDbTest {
protected:
    void SetUp() override {
        SqliteDbTest::SetUp();
        TFDConnection c("DEFAULT");
        run(c, "CREATE TABLE Itens (Id INTEGER PRIMARY KEY AUTOINCREMENT, Grupo int NOT NULL, Nome nvarchar(40))");
    }
    static void run(TFDConnection& c, std::string_view sql) {
        TFDQuery q(&c);
        q.SetSQL(sql);
        q.ExecSQL();
    }
    static int count(std::string_view where = "") {
        TFDConnection c("MSSQL_Demo");
        TFDQuery q(&c);
        q.Open("SELECT COUNT(*) AS N FROM Itens " + std::string(where));
        return q.Fields(0).AsInteger();
    }
    static PoolStats stats(const char* def) { return pool_stats(FDManager::instance().get(def)); }
};

TEST_F(TransactionTest, CommitKeepsRollbackDiscards) {
    TFDConnection c("DEFAULT");
    EXPECT_FALSE(c.InTransaction());
    c.StartTransaction();
    EXPECT_TRUE(c.Connected());
    EXPECT_TRUE(c.InTransaction());
    run(c, "INSERT INTO Itens (Grupo) values (1)");
    EXPECT_EQ(count(), 0);  // another connection does not see it yet
    c.Commit();
    EXPECT_FALSE(c.InTransaction());
    EXPECT_EQ(count(), 1);
    c.StartTransaction();
    run(c, "INSERT INTO Itens (Grupo) values (2)");
    c.Rollback();
    EXPECT_EQ(count(), 1);
    EXPECT_THROW((c.StartTransaction(), c.StartTransaction()), EDatabaseError);
    c.Rollback();
    c.Commit();  // nothing open: nothing happens
}

TEST_F(TransactionTest, FailedStatementInsideATransactionLeavesNothingAfterRollback) {
    TFDConnection c("DEFAULT");
    c.StartTransaction();
    run(c, "INSERT INTO Itens (Grupo) values (1)");
    EXPECT_THROW(run(c, "INSERT INTO Itens (Grupo) values (NULL)"), EDBEngineError);
    c.Rollback();
    EXPECT_EQ(count(), 0);
}

TEST_F(TransactionTest, SeveralWritesOfOneTextAreAllOrNothing) {
    TFDConnection c("DEFAULT");
    const char* batch = "INSERT INTO Itens (Grupo) values (1); INSERT INTO Itens (Grupo) values (NULL)";
    EXPECT_THROW(run(c, batch), EDBEngineError);
    EXPECT_FALSE(c.InTransaction());
    EXPECT_EQ(count(), 0);

    c.StartTransaction();
    run(c, "INSERT INTO Itens (Grupo) values (7)");
    EXPECT_THROW(run(c, batch), EDBEngineError);
    EXPECT_TRUE(c.InTransaction());  // only the failed text is undone
    c.Commit();
    EXPECT_EQ(count(), 1);
    EXPECT_EQ(count("WHERE Grupo = 7"), 1);

    TFDQuery q(&c);
    q.SetSQL("INSERT INTO Itens (Grupo) values (2); INSERT INTO Itens (Grupo) values (3)");
    q.ExecSQL();
    EXPECT_EQ(q.RowsAffected(), 2);
    EXPECT_FALSE(c.InTransaction());
    EXPECT_EQ(count(), 3);
}

TEST_F(TransactionTest, LeaseReturnsCleanAndIsReused) {
    {
        TFDConnection c("DEFAULT");
        c.StartTransaction();
        run(c, "INSERT INTO Itens (Grupo) values (1)");
        EXPECT_EQ(stats("DEFAULT").in_use, 1u);
    }  // freed with the transaction open
    EXPECT_EQ(count(), 0);
    const auto after_first = stats("DEFAULT");
    EXPECT_EQ(after_first.in_use, 0u);
    for (int i = 0; i < 20; ++i) {
        TFDConnection c("DEFAULT");
        c.Open();
        EXPECT_FALSE(c.InTransaction());
    }
    EXPECT_EQ(stats("DEFAULT").idle, after_first.idle);  // the same physical connections
}

TEST_F(TransactionTest, NumberSettingThatIsNoNumberIsAClearError) {
    for (const char* setting :
         {"POOL_MaximumItems=abc", "POOL_MaximumItems=0", "BusyTimeout=10s", "StatementCacheSize=-1"}) {
        define(setting);
        TFDConnection c("DEFAULT");
        try {
            c.Open();
            FAIL() << setting;
        } catch (const EDatabaseError& e) {
            const std::string text(setting), key = text.substr(0, text.find('=')), value = text.substr(text.find('=') + 1);
            EXPECT_EQ(std::string(e.what()),
                      "Invalid value [" + value + "] of " + key + " in connection definition [DEFAULT]");
        }
        EXPECT_FALSE(c.Connected());
    }
}

TEST_F(TransactionTest, NotPooledDefinitionKeepsNothingIdle) {
    define("Pooled=False");
    {
        TFDConnection c("DEFAULT");
        c.Open();
    }
    EXPECT_EQ(stats("DEFAULT").idle, 0u);
}

int open_files_on(const std::string& path) {
    int n = 0;
    for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code ec;
        if (std::filesystem::read_symlink(fd.path(), ec).string() == path) ++n;
    }
    return n;
}

TEST_F(TransactionTest, DefinitionsLoadedAnewCloseTheOldPoolsIdleConnections) {
    for (int round = 0; round < 5; ++round) {
        define();
        TFDConnection a("DEFAULT"), b("DEFAULT");
        a.Open();
        b.Open();
    }
    define();
    TFDConnection c("DEFAULT");
    c.Open();  // a new pool: the earlier ones go
    EXPECT_EQ(open_files_on(db_path()), 1);
}

// A lease taken before the definitions were loaded anew keeps its definition's runtime:
// it goes on writing (through that definition's shared writer) until it ends, and then
// the runtime goes with its connections.
TEST_F(TransactionTest, LeaseHeldAcrossAReloadKeepsItsRuntimeUntilItEnds) {
    TFDConnection held("DEFAULT");
    run(held, "INSERT INTO Itens (Grupo) values (1)");
    define();
    run(held, "INSERT INTO Itens (Grupo) values (2)");
    EXPECT_EQ(count(), 2);
    held.Close();
    TFDConnection fresh("DEFAULT");
    run(fresh, "INSERT INTO Itens (Grupo) values (3)");
    EXPECT_EQ(count(), 3);
    fresh.Close();
    // The new definitions' pool connection and shared writer, and the one count reads on:
    // nothing of the replaced definitions is left open.
    EXPECT_EQ(open_files_on(db_path()), 3);
}

// Fails every translation as if the link had broken.
class BrokenLinkDialect : public PassThroughDialect {
public:
    std::shared_ptr<const TranslatedBatch> translate(std::string_view) override {
        throw EDBEngineError("link lost", DbErrorKind::connection);
    }
};

TEST_F(TransactionTest, BrokenPhysicalConnectionIsDiscarded) {
    use_dialect(std::make_shared<BrokenLinkDialect>());
    {
        TFDConnection c("DEFAULT");
        TFDQuery q(&c);
        q.SetSQL("SELECT 1");
        EXPECT_THROW(q.Open(), EDBEngineError);
    }
    EXPECT_EQ(stats("DEFAULT").idle, 0u);
    EXPECT_EQ(stats("DEFAULT").in_use, 0u);
}

TEST_F(TransactionTest, LockedBeyondTheBusyTimeoutIsAClearError) {
    define("BusyTimeout=150");
    TFDConnection holder("DEFAULT"), waiter("MSSQL_Demo");
    holder.StartTransaction();
    run(holder, "INSERT INTO Itens (Grupo) values (1)");
    try {
        waiter.StartTransaction();
        FAIL();
    } catch (const EDBEngineError& e) {
        EXPECT_EQ(e.kind(), DbErrorKind::busy);
        EXPECT_STREQ(e.what(), "database is locked");
    }
    EXPECT_THROW(run(waiter, "INSERT INTO Itens (Grupo) values (2)"), EDBEngineError);
    holder.Commit();
    run(waiter, "INSERT INTO Itens (Grupo) values (2)");
    EXPECT_EQ(count(), 2);
}

// Another process holds the write lock of a database file (BEGIN IMMEDIATE, a row written)
// from construction until destruction.
class WriteLockHolder {
public:
    explicit WriteLockHolder(const std::string& file) {
        int ready[2], release[2];
        if (::pipe(ready) != 0 || ::pipe(release) != 0) throw std::runtime_error("pipe failed");
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(ready[0]);
            ::close(release[1]);
            sqlite3* db = nullptr;
            const bool held = sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK &&
                              sqlite3_exec(db, "BEGIN IMMEDIATE; INSERT INTO Itens (Grupo) VALUES (1)", nullptr,
                                           nullptr, nullptr) == SQLITE_OK;
            char c = held ? 'y' : 'n';
            [[maybe_unused]] auto w = ::write(ready[1], &c, 1);
            [[maybe_unused]] auto r = ::read(release[0], &c, 1);
            ::_exit(0);  // the lock goes with the process, the row is never committed
        }
        ::close(ready[1]);
        ::close(release[0]);
        release_ = release[1];
        char c = 0;
        held_ = ::read(ready[0], &c, 1) == 1 && c == 'y';
        ::close(ready[0]);
    }
    ~WriteLockHolder() {
        ::close(release_);
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }
    bool held() const { return held_; }

private:
    pid_t pid_ = -1;
    int release_ = -1;
    bool held_ = false;
};

// Writes queued behind one that waits for the lock another process holds: each gives up
// once its own busy timeout has passed since it came, not a timeout after the one before
// it gave up. B comes 0.3 s after A; the lock goes at 4.6 s, well after B's timeout
// (3.3 s) and well before the end of a second wait begun when A gave up (6.0 s), so that
// a loaded machine's scheduling cannot turn one outcome into the other.
TEST_F(TransactionTest, QueuedWritersWaitForTheLockNoLongerThanAlone) {
    define("BusyTimeout=3000");
    {
        TFDConnection c("DEFAULT");  // the writer and its table, before the lock is taken
        run(c, "INSERT INTO Itens (Grupo) values (1)");
    }
    const auto write = [](std::string& outcome) {
        try {
            TFDConnection c("DEFAULT");
            run(c, "INSERT INTO Itens (Grupo) values (2)");
            outcome = "stored";
        } catch (const EDBEngineError& e) { outcome = e.kind() == DbErrorKind::busy ? "busy" : e.what(); }
    };
    std::string a, b;
    {
        auto holder = std::make_unique<WriteLockHolder>(db_path());
        ASSERT_TRUE(holder->held());
        const auto file = embedded_file(db_path());
        WriteLockSignal* const signal = &file->write_lock_released();
        const auto start = std::chrono::steady_clock::now();
        std::thread first(write, std::ref(a));
        // B comes while A waits for the lock, so that it queues behind A.
        EXPECT_TRUE(eventually([&] { return signal->waiting() > 0; }));
        std::this_thread::sleep_until(start + std::chrono::milliseconds(300));
        std::thread second(write, std::ref(b));
        std::this_thread::sleep_until(start + std::chrono::milliseconds(4600));
        holder.reset();
        first.join();
        second.join();
    }
    EXPECT_EQ(a, "busy");
    EXPECT_EQ(b, "busy");
    EXPECT_EQ(count(), 1);
}

// A file delivered in the rollback journal mode, opened while another process writes to
// it: turning it to WAL would need the write lock, so the first connection reads in the
// file's mode and a later one, opened once the lock is gone, turns the file to WAL.
TEST_F(TransactionTest, FirstConnectionOpensAndReadsWhileAnotherProcessHoldsTheWriteLock) {
    const std::string file = dir.file("delivered.db");
    const auto plain = embedded_file(file, std::make_shared<PassThroughDialect>());
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
        EXPECT_EQ(sqlite3_exec(db, "PRAGMA journal_mode=DELETE; CREATE TABLE Itens (Id INTEGER PRIMARY KEY, Grupo int)",
                               nullptr, nullptr, nullptr),
                  SQLITE_OK);
        sqlite3_close(db);
    }
    FDManager::instance().load_from_text("[Delivered]\nDriverID=SQLite\nBusyTimeout=2000\nDatabase=" + file + "\n");
    const auto journal_mode = [](TFDConnection& c) {
        TFDQuery q(&c);
        q.Open("PRAGMA journal_mode");
        return q.Fields(0).AsString();
    };
    {
        WriteLockHolder holder(file);
        ASSERT_TRUE(holder.held());
        TFDConnection reader("Delivered");
        TFDQuery q(&reader);
        q.Open("SELECT COUNT(*) AS N FROM Itens");
        EXPECT_EQ(q.Fields(0).AsInteger(), 0);
        EXPECT_EQ(journal_mode(reader), "delete");
    }
    TFDConnection reused("Delivered");
    EXPECT_EQ(journal_mode(reused), "wal");  // the pooled connection turns the file once it may
    TFDConnection opened("Delivered");
    EXPECT_EQ(journal_mode(opened), "wal");
}

// Writes that find the lock taken wait for it within the busy timeout, whether the holder
// lets it go by commit or by rollback, and then run.
TEST_F(TransactionTest, WritersWaitingForTheLockRunOnceItIsLetGo) {
    const auto file = embedded_file(db_path());
    WriteLockSignal* const signal = &file->write_lock_released();
    for (const bool commit : {true, false}) {
        TFDConnection holder("DEFAULT");
        holder.StartTransaction();
        run(holder, "INSERT INTO Itens (Grupo) values (1)");
        std::atomic<int> errors{0};
        std::vector<std::thread> waiters;
        for (int w = 0; w < 4; ++w)
            waiters.emplace_back([&errors] {
                try {
                    TFDConnection c("MSSQL_Demo");
                    run(c, "INSERT INTO Itens (Grupo) values (2)");
                } catch (...) { ++errors; }
            });
        // The writes wait for the lock before it goes: the wait is what this test is about.
        EXPECT_TRUE(eventually([&] { return signal->waiting() > 0; }));
        commit ? holder.Commit() : holder.Rollback();
        for (auto& w : waiters) w.join();
        EXPECT_EQ(errors, 0);
    }
    EXPECT_EQ(count("WHERE Grupo = 1"), 1);
    EXPECT_EQ(count("WHERE Grupo = 2"), 8);
}

TEST_F(TransactionTest, PoolWaitsForAFreeConnectionThenGivesUpClearly) {
    define("POOL_MaximumItems=2\nPOOL_WaitTimeout=100");
    auto a = std::make_unique<TFDConnection>("DEFAULT");
    TFDConnection b("DEFAULT"), c("DEFAULT");
    a->Open();
    b.Open();
    EXPECT_THROW(c.Open(), EDatabaseError);
    define("POOL_MaximumItems=2\nPOOL_WaitTimeout=60000");
    auto x = std::make_unique<TFDConnection>("DEFAULT");
    TFDConnection y("DEFAULT"), z("DEFAULT");
    x->Open();
    y.Open();
    std::atomic<bool> released{false};
    std::thread release([&] {
        // x goes only once z waits for a connection.
        EXPECT_TRUE(eventually([] { return FDManager::instance().runtime("DEFAULT")->pool_stats().waiting == 1; }));
        released = true;
        x.reset();
    });
    z.Open();  // waits for x
    EXPECT_TRUE(released);
    release.join();
    EXPECT_TRUE(z.Connected());
}

// Leases from many threads at once, each given back to the pool and taken again by its
// own thread where it can: never more connections than the limit, none lost, and every
// lease served.
TEST_F(TransactionTest, LeasesFromManyThreadsKeepThePoolLimit) {
    define("POOL_MaximumItems=3\nPOOL_WaitTimeout=60000");
    constexpr int threads = 12, leases = 300;
    std::atomic<int> errors{0}, over_limit{0};
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
        workers.emplace_back([&] {
            for (int i = 0; i < leases; ++i) {
                try {
                    TFDConnection c("DEFAULT");
                    TFDQuery q(&c);
                    q.Open("SELECT 1 AS One");
                    if (stats("DEFAULT").in_use > 3) ++over_limit;
                } catch (...) { ++errors; }
            }
        });
    for (auto& w : workers) w.join();
    EXPECT_EQ(errors, 0);
    EXPECT_EQ(over_limit, 0);
    const auto after = stats("DEFAULT");
    EXPECT_EQ(after.in_use, 0u);
    EXPECT_GE(after.idle, 1u);
    EXPECT_LE(after.idle, 3u);
    EXPECT_EQ(open_files_on(db_path()), static_cast<int>(after.idle));
}

// With one long-statement slot, a second long statement waits for it and gives up
// after the wait limit with the exhausted-pool error, while short statements run
// meanwhile without waiting at all.
TEST_F(TransactionTest, LongStatementsBeyondTheirSlotsWaitShortOnesNever) {
    // The one that holds the slot runs long enough for the other to come, however late a
    // loaded machine starts it, and to wait out its whole wait limit behind it.
    define("MaxLongStatements=1\nPOOL_WaitTimeout=300\nStatementTimeout=4000");
    const std::string endless = "WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n) SELECT COUNT(*) AS C FROM n";
    auto run_long = [&](std::string& error) {
        try {
            TFDConnection c("DEFAULT");
            TFDQuery q(&c);
            q.Open(endless);
        } catch (const EDatabaseError& e) { error = e.what(); }
    };
    // Whichever of the two comes first to its slot holds it; the other waits for it.
    std::string first, second;
    std::thread holder([&] { run_long(first); });
    std::thread waiter([&] { run_long(second); });
    const auto runtime = FDManager::instance().runtime("DEFAULT");
    EXPECT_TRUE(eventually([&] { return runtime->long_statements().waiting() == 1; }));
    int short_ones = 0;
    for (; short_ones < 20; ++short_ones) {
        TFDConnection c("DEFAULT");
        TFDQuery q(&c);
        q.Open("SELECT 7 AS N");
        ASSERT_EQ(q.Fields(0).AsInteger(), 7);
    }
    waiter.join();
    holder.join();
    const std::multiset<std::string> errors{first, second};
    EXPECT_EQ(errors,
              (std::multiset<std::string>{"Cannot run a long statement on [DEFAULT]: its 1 long-statement slots "
                                          "(MaxLongStatements) stayed taken for the wait limit (POOL_WaitTimeout, 300 ms)",
                                          "The statement ran longer than 4000 ms and was stopped"}));
}

// A read is long by the work it has done. With the one slot taken and no room to wait
// for it, any read sent to the slots fails at once. Short reads whose thread is held off a
// core past the threshold in the middle of the statement, as on a crowded machine, are
// served every time: one of a few thousand steps of the engine run over and over on one
// connection (its kept statement's steps adding up over the runs), and one of some
// 20,000 steps (about 0.3 ms of work), the engine's calls coming after the hold in every
// run. A read that works past the threshold is refused, the error naming what was exhausted.
TEST_F(TransactionTest, ReadHeldOffACoreIsServedOneThatWorksLongIsRefused) {
    define("MaxLongStatements=1\nPOOL_MaximumItems=2");
    StatementSlots& slots = FDManager::instance().runtime("DEFAULT")->long_statements();
    ASSERT_EQ(slots.most_waiting(), 0u);
    ASSERT_EQ(slots.take(), StatementSlots::Refusal::none);  // as a long read holding it would
    struct GiveBack {
        StatementSlots& slots;
        ~GiveBack() { slots.give_back(); }
    } give_back{slots};

    TFDConnection c("DEFAULT");
    sqlite3_create_function(
        static_cast<SqliteConnection&>(c.physical()).db(), "held", 0, SQLITE_UTF8, nullptr,
        [](sqlite3_context* context, int, sqlite3_value**) {
            // The fault itself, not a wait: the read's thread is held off a core in the
            // middle of its statement for longer than a long read's threshold.
            std::this_thread::sleep_for(StatementSlots::long_after + std::chrono::milliseconds(2));
            sqlite3_result_int(context, 1);
        },
        nullptr, nullptr);
    TFDQuery q(&c);
    for (const int rows : {300, 1200}) {
        const std::string read = "WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < " +
                                 std::to_string(rows) + " AND (x <> " + std::to_string(rows / 4) +
                                 " OR held())) SELECT COUNT(*) AS C FROM n";
        for (int run = 0; run < 12; ++run) {
            q.Open(read);
            ASSERT_EQ(q.Fields(0).AsInteger(), rows) << rows << " rows, run " << run;
            q.Close();
        }
    }
    try {
        q.Open("WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n) SELECT COUNT(*) AS C FROM n");
        FAIL() << "a read that worked past the threshold got past the full slots";
    } catch (const EDatabaseError& e) {
        EXPECT_STREQ(e.what(),
                     "Cannot run a long statement on [DEFAULT]: its 1 long-statement slots (MaxLongStatements) "
                     "are taken and as many statements as may wait for one (0) do already");
    }
}

// A connection goes back to the pool by what it holds, never by how long its statement
// ran. A read that works past the long-read threshold and fills the page cache on the way
// leaves its connection to the next lease, which opens none, its caches within their
// bound. One whose temporary table holds more than the bound in pages that are its only
// copy closes as its lease ends (and the temporary table with it); the next lease opens
// a new one.
TEST_F(TransactionTest, ConnectionIsKeptByWhatItHoldsNotByHowLongItsReadRan) {
    define("POOL_MaximumItems=4\nCacheSize=64");
    {
        TFDConnection c("DEFAULT");
        run(c,
            "INSERT INTO Itens (Grupo, Nome) WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < 5000) "
            "SELECT x % 7, printf('%040d', x) FROM n");  // about 300 KB, against a cache of 64 KiB
    }
    const std::string works_long =
        "SELECT (SELECT COUNT(*) FROM (WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < 1000000) "
        "SELECT x FROM n)) + (SELECT SUM(length(Nome)) FROM Itens) AS N";
    const struct {
        const char* what;
        std::string sql;
        bool kept;
    } leases[] = {
        {"a short read", "SELECT 7 AS N", true},
        {"a read that works long and fills the cache", works_long, true},
        {"the same again", works_long, true},
        {"a temporary table past the bound",
         "CREATE TEMP TABLE Copia AS SELECT * FROM Itens, (SELECT 1 UNION ALL SELECT 2 UNION ALL SELECT 3)", false},
    };
    ASSERT_EQ(stats("DEFAULT").opened, 1u);
    for (const auto& lease : leases) {
        const std::size_t opened = stats("DEFAULT").opened;
        {
            TFDConnection c("DEFAULT");
            TFDQuery q(&c);
            q.SetSQL(lease.sql);
            if (lease.sql.starts_with("SELECT")) {
                q.Open();
                EXPECT_GT(q.Fields(0).AsInteger(), 0) << lease.what;
            } else {
                q.ExecSQL();
            }
        }
        EXPECT_EQ(stats("DEFAULT").idle, lease.kept ? 1u : 0u) << lease.what;
        TFDConnection next("DEFAULT");
        next.Open();
        EXPECT_EQ(stats("DEFAULT").opened, lease.kept ? opened : opened + 1) << lease.what;
        const auto& connection = static_cast<SqliteConnection&>(next.physical());
        EXPECT_LE(connection.held_memory(), connection.memory_bound()) << lease.what;
    }
}

// Waiters get a freed slot in the order they came.
TEST(StatementSlots, FreedSlotsGoToWaitersInTurn) {
    constexpr auto taken = StatementSlots::Refusal::none;
    StatementSlots slots("X", 1, std::chrono::seconds(30));
    ASSERT_EQ(slots.take(), taken);
    std::mutex order_lock;
    std::vector<int> order;
    std::vector<std::thread> waiters;
    for (int n = 0; n < 4; ++n) {
        waiters.emplace_back([&, n] {
            ASSERT_EQ(slots.take(), taken);
            {
                std::lock_guard guard(order_lock);
                order.push_back(n);
            }
            slots.give_back();
        });
        // queued before the next comes
        EXPECT_TRUE(eventually([&] { return slots.waiting() == static_cast<std::size_t>(n + 1); }));
    }
    EXPECT_TRUE(order.empty());
    slots.give_back();
    for (auto& w : waiters) w.join();
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3}));
    StatementSlots none("X", 1, std::chrono::milliseconds(10));
    ASSERT_EQ(none.take(), taken);
    EXPECT_EQ(none.take(), StatementSlots::Refusal::waited_out);
}

// Waiting statements hold pooled connections: past the bound on waiters, one is refused at
// once (no wait-limit pause), so the rest of the pool stays free for short statements;
// the bound comes from the pool's size.
TEST(StatementSlots, WaitersBeyondTheirBoundAreRefusedAtOnce) {
    StatementSlots slots("X", 1, std::chrono::seconds(30), 2);
    ASSERT_EQ(slots.take(), StatementSlots::Refusal::none);
    std::vector<std::thread> waiters;
    for (int n = 0; n < 2; ++n) {
        waiters.emplace_back([&] {
            EXPECT_EQ(slots.take(), StatementSlots::Refusal::none);
            slots.give_back();
        });
        EXPECT_TRUE(eventually([&] { return slots.waiting() == static_cast<std::size_t>(n + 1); }));
    }
    EXPECT_EQ(slots.take(), StatementSlots::Refusal::too_many_wait);  // would wait 30 s if it queued
    slots.give_back();
    for (auto& w : waiters) w.join();

    const auto bound_for = [](const char* slots, const char* pool) {
        auto def = std::make_shared<ConnectionDef>();
        def->name = "Bound";
        def->params["DriverID"] = "SQLite";
        def->params["Database"] = "bound.db";  // never opened
        def->params["MaxLongStatements"] = slots;
        if (pool) def->params["POOL_MaximumItems"] = pool;
        return DefinitionRuntime(def, read_settings(*def)).long_statements().most_waiting();
    };
    EXPECT_EQ(bound_for("4", nullptr), 50u - 4 - 12);  // a quarter of the default 50 kept for short ones
    EXPECT_EQ(bound_for("2", "8"), 8u - 2 - 2);
    EXPECT_EQ(bound_for("4", "4"), 0u);
}

TEST_F(TransactionTest, ConcurrentWritersThroughLeasesLoseNothing) {
    constexpr int threads = 32, inserts = 200;
    std::atomic<int> errors{0};
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([t, &errors] {
            for (int i = 0; i < inserts; ++i) {
                try {
                    TFDConnection c("DEFAULT");
                    TFDQuery q(&c);
                    q.SetSQL("INSERT INTO Itens (Grupo, Nome) values (:Grupo, :Nome)");
                    q.ParamByName("Grupo").AsInteger(t);
                    q.ParamByName("Nome").AsWideString("n" + std::to_string(i));
                    q.ExecSQL();
                } catch (...) { ++errors; }
            }
        });
    }
    for (auto& w : workers) w.join();
    EXPECT_EQ(errors, 0);
    EXPECT_EQ(count(), threads * inserts);
}

// Creates from many threads at once, some failing a constraint: each answered key names
// the row that create wrote, exactly once; a failing create fails alone, with the error
// it gets on its own, and leaves nothing behind.
TEST_F(TransactionTest, ConcurrentCreatesAnswerTheirOwnKeysAndFailAlone) {
    constexpr int threads = 16, creates = 150;
    const auto create = [](TFDConnection& c, bool fails, const std::string& name) {
        TFDQuery q(&c);
        q.SetSQL(fails ? "INSERT INTO Itens (Grupo, Nome) values (NULL, :Nome);SELECT SCOPE_IDENTITY() as Id"
                       : "INSERT INTO Itens (Grupo, Nome) values (1, :Nome);SELECT SCOPE_IDENTITY() as Id");
        q.ParamByName("Nome").AsWideString(name);
        q.Open();
        return q.Fields(0).AsLargeInt();
    };
    std::string alone_error;
    {
        TFDConnection c("DEFAULT");
        c.StartTransaction();  // not shared with other writers
        try {
            create(c, true, "alone");
        } catch (const EDBEngineError& e) { alone_error = e.what(); }
        c.Rollback();
    }
    ASSERT_FALSE(alone_error.empty());

    std::mutex lock;
    std::map<std::int64_t, std::string> answered;
    std::vector<std::string> failures;
    std::atomic<int> unexpected{0};
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&, t] {
            for (int i = 0; i < creates; ++i) {
                const bool fails = i % 7 == 3;
                const std::string name = std::to_string(t) + "-" + std::to_string(i);
                try {
                    TFDConnection c("DEFAULT");
                    const std::int64_t key = create(c, fails, name);
                    std::lock_guard guard(lock);
                    if (fails || !answered.emplace(key, name).second) ++unexpected;
                } catch (const EDBEngineError& e) {
                    std::lock_guard guard(lock);
                    if (fails) failures.push_back(e.what());
                    else ++unexpected;
                }
            }
        });
    }
    for (auto& w : workers) w.join();
    EXPECT_EQ(unexpected, 0);
    EXPECT_EQ(failures, std::vector<std::string>(threads * ((creates + 3) / 7), alone_error));
    std::map<std::int64_t, std::string> stored;
    TFDConnection c("MSSQL_Demo");
    TFDQuery q(&c);
    for (q.Open("SELECT Id, Nome FROM Itens"); !q.Eof(); q.Next())
        stored.emplace(q.Fields(0).AsLargeInt(), q.Fields(1).AsString());
    EXPECT_EQ(stored.size(), answered.size());
    EXPECT_TRUE(stored == answered);
}

// A write outside a transaction runs on the definition's shared writer; the key it
// inserted is still its own connection's last, for a later batch that asks for it.
TEST_F(TransactionTest, LastInsertedKeyStaysWithTheConnectionThatWrote) {
    TFDConnection c("DEFAULT"), other("DEFAULT");
    const auto last_key = [](TFDConnection& on) {
        TFDQuery q(&on);
        q.Open("SELECT SCOPE_IDENTITY() AS Id");
        return q.Fields(0).AsLargeInt();
    };
    const auto insert = [](TFDConnection& on, const char* name) {
        TFDQuery q(&on);
        q.SetSQL("INSERT INTO Itens (Grupo, Nome) values (1, :Nome)");
        q.ParamByName("Nome").AsWideString(name);
        q.ExecSQL();
    };
    insert(c, "first");
    const std::int64_t first = last_key(c);
    insert(other, "second");
    EXPECT_EQ(last_key(c), first);
    EXPECT_EQ(last_key(other), first + 1);
    TFDQuery q(&c);
    q.Open("SELECT Nome FROM Itens WHERE Id = " + std::to_string(first));
    EXPECT_EQ(q.Fields(0).AsString(), "first");
}

TEST_F(TransactionTest, ReadersNeverSeeHalfATransaction) {
    std::atomic<bool> done{false};
    std::atomic<int> odd_counts{0}, errors{0}, reads{0};
    std::vector<std::thread> workers;
    for (int w = 0; w < 4; ++w) {
        workers.emplace_back([&, w] {
            for (int i = 0; i < 50; ++i) {
                try {
                    TFDConnection c("DEFAULT");
                    c.StartTransaction();
                    TFDQuery q(&c);
                    q.SetSQL("INSERT INTO Itens (Grupo) values (:G)");
                    q.ParamByName("G").AsInteger(w);
                    q.ExecSQL();
                    q.ExecSQL();
                    c.Commit();
                } catch (...) { ++errors; }
            }
        });
    }
    std::vector<std::thread> readers;
    for (int r = 0; r < 4; ++r) {
        readers.emplace_back([&] {
            while (!done) {
                try {
                    if (count() % 2 != 0) ++odd_counts;
                    ++reads;
                } catch (...) { ++errors; }
            }
        });
    }
    for (auto& w : workers) w.join();
    done = true;
    for (auto& r : readers) r.join();
    EXPECT_EQ(errors, 0);
    EXPECT_EQ(odd_counts, 0);
    EXPECT_GT(reads, 0);
    EXPECT_EQ(count(), 4 * 50 * 2);
}

}  // namespace
}  // namespace tovrel::data
