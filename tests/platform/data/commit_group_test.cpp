// Writes sharing commits: every member answers what became of its own write, however the
// members fell into groups and whatever failed around them.
#include "platform/data/commit_group.hpp"

#include <gtest/gtest.h>
#include <boost/asio/post.hpp>

#include <atomic>
#include <map>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/flush_wait.hpp"
#include "platform/http/event_loops.hpp"
#include "support/wait.hpp"

namespace tovrel::data {
namespace {

struct Write : CommitGroup::Member {
    int id = 0;
};

// A transaction log in memory. Writes by id: id % 5 == 1 fails alone, id % 11 == 2 fails
// and ends the transaction, a group holding id % 13 == 3 fails its commit; every 37th
// begin fails.
class FakeLeader final : public CommitGroup::Leader {
public:
    std::mutex lock;
    std::map<int, int> committed;  // id -> times committed
    std::set<int> failed_commit;   // ids of members of groups whose commit failed
    std::atomic<int> leaders{0};   // threads inside the leader at once (never more than 1)
    bool overlapped = false;

    void begin_group(CommitGroup::Clock::time_point) override {
        enter();
        if (++begins_ % 37 == 0) throw std::runtime_error("begin");
        open_ = true;
        pending_.clear();
    }
    void run_member(CommitGroup::Member& member) override {
        enter();
        const int id = static_cast<Write&>(member).id;
        if (id % 5 == 1) throw std::runtime_error("alone");
        if (id % 11 == 2) {
            open_ = false;
            pending_.clear();
            throw std::runtime_error("lost");
        }
        pending_.push_back(id);
    }
    bool group_open() const override { return open_; }
    bool lock_stayed_taken(const std::exception_ptr&) override { return false; }
    void commit_group() override {
        enter();
        bool fails = false;
        for (int id : pending_) fails = fails || id % 13 == 3;
        if (fails) {
            std::lock_guard guard(lock);
            failed_commit.insert(pending_.begin(), pending_.end());
            throw std::runtime_error("commit");
        }
        std::lock_guard guard(lock);
        for (int id : pending_) ++committed[id];
        pending_.clear();
        open_ = false;
    }
    std::exception_ptr copy_for_member(const std::exception_ptr& failure) override {
        try {
            std::rethrow_exception(failure);
        } catch (const std::exception& e) { return std::make_exception_ptr(std::runtime_error(e.what())); }
    }
    void abandon_group() noexcept override {
        pending_.clear();
        open_ = false;
    }

private:
    void enter() {
        // The group lets one thread lead at a time: a second one here would race.
        if (leaders.fetch_add(1) != 0) overlapped = true;
        std::this_thread::yield();
        leaders.fetch_sub(1);
    }
    bool open_ = false;
    int begins_ = 0;
    std::vector<int> pending_;
};

TEST(CommitGroupTest, EachMemberLearnsTheFateOfItsOwnWrite) {
    for (const int threads : {1, 8, 32}) {
        SCOPED_TRACE(threads);
        CommitGroup group;
        FakeLeader leader;
        constexpr int per_thread = 300;
        std::mutex lock;
        std::map<int, std::string> outcome;  // id -> "ok" or the failure's text
        std::vector<std::thread> workers;
        for (int t = 0; t < threads; ++t) {
            workers.emplace_back([&, t] {
                for (int i = 0; i < per_thread; ++i) {
                    Write w;
                    w.id = t * per_thread + i;
                    std::string result = "ok";
                    try {
                        group.run(w, leader);
                    } catch (const std::exception& e) { result = e.what(); }
                    std::lock_guard guard(lock);
                    outcome[w.id] = result;
                }
            });
        }
        for (auto& w : workers) w.join();

        EXPECT_FALSE(leader.overlapped);
        ASSERT_EQ(outcome.size(), static_cast<std::size_t>(threads * per_thread));
        for (const auto& [id, result] : outcome) {
            SCOPED_TRACE(id);
            const auto times = leader.committed.count(id) ? leader.committed.at(id) : 0;
            if (result == "ok") {
                EXPECT_EQ(times, 1);
                continue;
            }
            EXPECT_EQ(times, 0);
            if (result == "begin") continue;  // its group could not begin
            if (id % 5 == 1) EXPECT_EQ(result, "alone");
            else if (id % 11 == 2) EXPECT_EQ(result, "lost");
            else EXPECT_TRUE(result == "commit" && leader.failed_commit.count(id)) << result;
        }
        // Those that only shared a transaction with a failing write still committed.
        int bystanders_committed = 0;
        for (const auto& [id, result] : outcome)
            bystanders_committed += id % 5 != 1 && id % 11 != 2 && id % 13 != 3 && result == "ok";
        EXPECT_GT(bystanders_committed, 0);
    }
}

// Writers served by one event loop: while the first one's commit waits for its flush, the
// loop's other connections get stand-ins at once (the budget here is an hour), so that
// their writes queue for the next flush instead of each waiting for the one before. The
// first flush waits until all the other writers are seen waiting: two flushes serve all.
TEST(CommitGroupTest, WritersOfOneEventLoopShareTheNextFlush) {
    constexpr unsigned writers = 8;
    struct CountingLeader final : CommitGroup::Leader {
        std::atomic<int> flushes{0}, written{0};
        bool all_seen_waiting = false;
        void begin_group(CommitGroup::Clock::time_point) override {}
        bool lock_stayed_taken(const std::exception_ptr&) override { return false; }
        void run_member(CommitGroup::Member&) override { ++written; }
        bool group_open() const override { return true; }
        void commit_group() override {
            if (flushes++ > 0) return;
            // This commit and every other writer, parked until it ends.
            const base::FlushWaits* waits = base::this_thread_flush_waits();
            all_seen_waiting = waits && tovrel::testing::eventually([&] { return waits->waiting.load() == writers; });
        }
        std::exception_ptr copy_for_member(const std::exception_ptr& failure) override { return failure; }
        void abandon_group() noexcept override {}
    } leader;
    CommitGroup group;
    std::atomic<unsigned> answered{0};  // before the loops, whose stop lets the writers end
    http::EventLoops loops({.loops = 1, .budget = std::chrono::hours(1)});
    std::vector<std::unique_ptr<http::EventLoops::Connection>> connections;
    for (unsigned n = 0; n < writers; ++n)
        connections.push_back(std::make_unique<http::EventLoops::Connection>(loops, 0));
    loops.start();
    for (unsigned n = 0; n < writers; ++n)
        boost::asio::post(loops.loop(0), [&] {
            const http::EventLoops::Busy busy;
            Write w;
            group.run(w, leader);
            ++answered;
        });
    ASSERT_TRUE(tovrel::testing::eventually([&] { return answered.load() == writers; }));
    EXPECT_TRUE(leader.all_seen_waiting);
    EXPECT_EQ(leader.written.load(), static_cast<int>(writers));
    EXPECT_EQ(leader.flushes.load(), 2);
    // The stand-ins leave once idle a while.
    EXPECT_TRUE(tovrel::testing::eventually([&] { return loops.threads() == 1; }));
    loops.stop();
}

}  // namespace
}  // namespace tovrel::data
