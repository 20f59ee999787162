#pragma once
// Writes that commit together. An embedded database has one write lock per file: writes
// outside a transaction, each committing on its own, take turns at it, and every turn
// waits for the next writer's thread to wake up, while the lock stands idle. Here the
// first writer to come leads: it opens one transaction, runs its own write and those of
// every writer that queued meanwhile, one after another (the Leader says on which
// connection), commits them at once and wakes their threads. Writers that come while a
// group runs form the next; the leader goes on with them for a while, then passes the
// lead to the first. A writer alone runs on its own thread, with no wake-up of any other.
//
// Each member answers only after its group committed. A member's failure is its own:
// the transaction goes on without its write, and a failure that ended the transaction
// has the writes before it run again without it. A commit that fails fails every member
// of the group. While the lock stays taken each member waits for it until its own
// `wait_until`, and no longer.
#include <chrono>
#include <cstddef>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <semaphore>
#include <vector>

namespace tovrel::data {

class CommitGroup {
public:
    using Clock = std::chrono::steady_clock;

    // What a waiting member's thread sleeps on; one per thread.
    struct Waker {
        std::binary_semaphore ready{0};
    };

    // One write waiting for, or in, a group.
    struct Member {
        std::exception_ptr failure;  // set when its write or its group failed
        // How long the write may wait for the database's write lock, queue included.
        Clock::time_point wait_until = Clock::time_point::max();

    private:
        friend class CommitGroup;
        enum class State { queued, leads, done } state = State::queued;
        // Its thread sleeps until woken: the leader may write into what the member owns.
        bool parked = false;
        std::shared_ptr<Waker> waker;     // the waiting thread's own
        std::shared_ptr<Waker> wakes[2];  // of members this one wakes in turn once woken
    };

    // What the leading thread does with the group, on its own connection.
    class Leader {
    public:
        // Opens the transaction, waiting for the write lock until `give_up_at` at most.
        virtual void begin_group(Clock::time_point give_up_at) = 0;
        // Whether a failure of begin_group is the lock staying taken until then.
        virtual bool lock_stayed_taken(const std::exception_ptr& failure) = 0;
        virtual void run_member(Member& member) = 0;  // one member's write, inside it
        virtual bool group_open() const = 0;          // false once a failure ended the transaction
        virtual void commit_group() = 0;
        virtual void abandon_group() noexcept = 0;  // rolls back what is left open after a failure
        // A failure of the whole group (its begin or commit) for one member: each member's
        // thread gets an exception object of its own.
        virtual std::exception_ptr copy_for_member(const std::exception_ptr& failure) = 0;

    protected:
        ~Leader() = default;
    };

    // Runs `me` in a group; returns when its group committed. Rethrows its failure.
    void run(Member& me, Leader& leader);

    // At most this many members in one transaction: a larger crowd commits in turns.
    static constexpr std::size_t most_members = 64;
    // A leader leads further groups for at most this long, then passes the lead on: its
    // own answer waits meanwhile. (Creates, wrk -c64: a lead of 0.15 ms gave 19.7k/s, 0.5 ms
    // 23.7k/s, 2 ms 26.5k/s, at the same p99.)
    static constexpr std::chrono::microseconds longest_lead{2000};

private:
    void run_group(const std::vector<Member*>& group, Leader& leader) noexcept;
    void run_group_steps(const std::vector<Member*>& group, Leader& leader);

    std::mutex lock_;
    bool leading_ = false;  // a thread leads a group now
    std::deque<Member*> queued_;
};

}  // namespace tovrel::data
