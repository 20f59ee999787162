/*
 * Exercises the connection registry, which keeps named connections separately for each thread and
 * marks one of them as current. The single-threaded tests take entries through registration,
 * lookup, choice of the current connection and removal, while the threaded ones check that entries
 * do not show up on another thread and that a connection has one holding thread at a time. Entries
 * stay in the registry between calls, so a test has to remove what it registered before its local
 * connections go out of scope and before the next test uses the same name.
 */
#include "persistence/connections.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "persistence/errors.hpp"
#include "persistence/expect_error.hpp"
#include "persistence/test_entities.hpp"
#include "platform/data/connection.hpp"

namespace {
using namespace tovrel;
using namespace tovrel::persistence;
using tovrel::persistence::testing::expect_error;
using data::TFDConnection;

IMVCActiveRecordConnections& registry() { return ActiveRecordConnectionsRegistry(); }

// Runs f on a new thread, which starts with no registry entries, and waits for its end. Because of
// the join, f may capture the test's locals by reference. An exception that leaves f would end the
// whole process, so checks inside have to catch what they expect.
template <class F>
void on_other_thread(F f) {
    std::thread t(f);
    t.join();
}

TEST(ConnectionRegistry, BackEndNames) {
    EXPECT_EQ(backend_name_of_kind(2), "mssql");
    EXPECT_EQ(backend_name_of_kind(11), "postgresql");
    EXPECT_EQ(backend_name_of_kind(13), "dataSnap");
    EXPECT_EQ(backend_name_of_kind(17), "other");
    // 17 still maps to the catch-all name "other", while 18 has no name and raises.
    expect_error<EMVCActiveRecord>([&] { backend_name_of_kind(18); }, "Unknown RDBMS Kind", 400);
    TFDConnection c("DEFAULT");
    EXPECT_EQ(GetBackEndByConnection(c), "mssql");
}

TEST(ConnectionRegistry, NamesIgnoreCaseAndStayWithTheirThread) {
    TFDConnection mine("DEFAULT");
    // The last argument says whether the registry owns the connection. It is false here because
    // the object lives on the stack and must not be freed on removal.
    registry().AddConnection("Reports", &mine, false);
    EXPECT_EQ(&registry().GetByName("REPORTS"), &mine);
    EXPECT_EQ(registry().GetCurrent(false), nullptr);  // only "default" becomes current by itself

    on_other_thread([] {
        expect_error<std::runtime_error>([&] { registry().GetByName("reports"); }, "Unknown connection reports");
        expect_error<EMVCActiveRecord>([&] { registry().GetCurrent(true); }, "No current connection for thread", 400);
        EXPECT_EQ(registry().GetCurrent(false), nullptr);
        EXPECT_EQ(registry().GetCurrentConnectionName(false), "");
    });
    registry().RemoveConnection("reports");
    EXPECT_THROW(registry().GetByName("Reports"), std::runtime_error);
}

TEST(ConnectionRegistry, DefaultRegistrationRules) {
    auto* first = new TFDConnection("DEFAULT");
    registry().AddDefaultConnection(first, true);
    EXPECT_EQ(registry().GetCurrent(true), first);
    EXPECT_EQ(registry().GetCurrentConnectionName(), "default");
    EXPECT_EQ(registry().GetCurrentBackend(), "mssql");

    TFDConnection second("DEFAULT");
    // Names are compared without case, so "DEFAULT" collides with the "default" entry made by
    // AddDefaultConnection.
    expect_error<std::runtime_error>([&] { registry().AddConnection("DEFAULT", &second, false); },
                                     "Duplicates not allowed");
    EXPECT_EQ(registry().GetCurrent(true), first);  // the first registration stays

    registry().RemoveDefaultConnection();  // frees the owned connection
    EXPECT_EQ(registry().GetCurrent(false), nullptr);
    // With nothing registered, the argument decides the outcome: false ignores the missing entry,
    // true raises.
    EXPECT_NO_THROW(registry().RemoveDefaultConnection(false));
    expect_error<std::runtime_error>([&] { registry().RemoveDefaultConnection(true); }, "Unknown connection default");
}

TEST(ConnectionRegistry, ACurrentConnectionSetByNameSurvivesANewDefault) {
    TFDConnection other("DEFAULT"), fallback("DEFAULT");
    registry().AddConnection("other", &other, false);
    registry().SetCurrent("OTHER");
    // A new default becomes current only when the thread has no current connection yet. "other"
    // was chosen before, so it stays until SetDefault is called.
    registry().AddDefaultConnection(&fallback, false);
    EXPECT_EQ(registry().GetCurrent(true), &other);
    EXPECT_THROW(registry().SetCurrent("missing"), std::runtime_error);
    registry().SetDefault();
    EXPECT_EQ(registry().GetCurrent(true), &fallback);
    // Removing any connection of the thread clears its current entry.
    registry().RemoveConnection("other");
    EXPECT_EQ(registry().GetCurrent(false), nullptr);
    registry().RemoveDefaultConnection();
}

TEST(ConnectionRegistry, ManyThreadsNeverSeeAnotherThreadsConnection) {
    constexpr int threads = 24, rounds = 300;
    std::atomic<int> wrong{0}, failures{0};
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t)
        pool.emplace_back([&] {
            for (int r = 0; r < rounds; ++r) {
                // An exception escaping a thread function would terminate the process, so it is
                // counted and checked after the joins.
                try {
                    registry().AddDefaultConnection("DEFAULT");
                    TFDConnection* mine = registry().GetCurrent(true);
                    TFDConnection extra("DEFAULT");
                    registry().AddConnection("extra", &extra, false);
                    // Addresses are compared, since all these connections use the same definition
                    // name and only identity tells them apart.
                    if (&registry().GetByName("default") != mine || &registry().GetByName("Extra") != &extra ||
                        registry().GetCurrent(true) != mine)
                        ++wrong;
                    registry().RemoveConnection("extra");
                    // Without this removal the next round's AddDefaultConnection would be refused
                    // as a duplicate and counted as a failure.
                    registry().RemoveDefaultConnection();
                    if (registry().GetCurrent(false) != nullptr) ++wrong;
                } catch (...) { ++failures; }
            }
        });
    for (auto& t : pool) t.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(failures.load(), 0);
}

// A connection is one thread's from its registration to its removal: another thread can
// neither register it meanwhile nor run an entity's statements on it, which is what a
// request moved to another thread while it held its connection would do. Once let go,
// another thread may take it.
TEST(EntityConnection, StaysWithTheThreadThatTookIt) {
    TFDConnection shared("DEFAULT");
    registry().AddDefaultConnection(&shared, false);
    persistence::testing::TBancosT entity;
    ASSERT_EQ(&entity.GetConnection(), &shared);
    // Expects the step to fail with the ownership error. It has to be called from a thread other
    // than the one holding the connection.
    const auto refused = [&](auto&& step) {
        expect_error<std::logic_error>(step, "Connection registered by another thread");
    };
    on_other_thread([&] {
        refused([&] { registry().AddConnection("borrowed", &shared, false); });
        EXPECT_THROW(registry().GetByName("borrowed"), std::runtime_error);  // nothing registered
        refused([&] { entity.GetConnection(); });
    });
    EXPECT_EQ(&entity.GetConnection(), &shared);  // still this thread's

    // The duplicate rule concerns names, not connections: a second name for the same object is
    // accepted on the thread that holds it.
    registry().AddConnection("again", &shared, false);  // the same thread may list it twice
    registry().RemoveConnection("again");
    EXPECT_EQ(&registry().GetByName("default"), &shared);  // still held: listed under "default"
    // Removing one of two entries does not release the connection, so other threads are still
    // refused.
    on_other_thread([&] { refused([&] { entity.GetConnection(); }); });

    registry().RemoveDefaultConnection();
    on_other_thread([&] {
        registry().AddDefaultConnection(&shared, false);  // handed over
        EXPECT_EQ(registry().GetCurrent(true), &shared);
        EXPECT_EQ(&entity.GetConnection(), &shared);
        registry().RemoveDefaultConnection();
    });
    // This thread registers nothing, yet the entity gives the connection it was bound to at first,
    // because no thread holds it any more.
    on_other_thread([&] { EXPECT_EQ(&entity.GetConnection(), &shared); });  // held by nobody
}

}  // namespace
