/*
 * Hands blocking work to detached threads that share one queue, and lets a caller give up on a
 * piece of work without cancelling it. A bounded call wraps its work so that worker and caller
 * settle, under a lock of their own, whether it finished or was left. Detached work enters the
 * same queue, and one count of unfinished work covers both kinds; settling waits for that count to
 * reach zero.
 */
#include "platform/data/server_calls.hpp"

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "platform/base/server_wait.hpp"

namespace tovrel::data {
namespace {

using Clock = std::chrono::steady_clock;

// A worker idle this long ends: a burst of closes leaves no crowd of threads behind.
constexpr std::chrono::seconds idle_end{10};

class Workers {
public:
    // False when no worker could be started.
    bool post(std::function<void()> work) {
        std::unique_lock guard(lock_);
        queue_.push_back(std::move(work));
        ++in_flight_;
        // A notified worker stays counted as idle until it wakes, so the queue length is compared
        // too: with one idle, a first post sees 1 >= 1 and wakes it, a second right behind sees 1
        // >= 2 and starts a thread.
        if (idle_ >= queue_.size()) {
            queued_signal_.notify_one();
            return true;
        }
        try {
            std::thread([this] { serve(); }).detach();
        } catch (const std::system_error&) {
            // The lock has been held since the push, so the back is still this work.
            queue_.pop_back();
            --in_flight_;
            return false;
        }
        return true;
    }
    std::size_t in_flight() {
        const std::lock_guard guard(lock_);
        return in_flight_;
    }
    bool settle(std::chrono::milliseconds limit) {
        std::unique_lock guard(lock_);
        return settled_signal_.wait_for(guard, limit, [&] { return in_flight_ == 0; });
    }

private:
    void serve() {
        std::unique_lock guard(lock_);
        while (true) {
            ++idle_;
            const bool woken = queued_signal_.wait_for(guard, idle_end, [&] { return !queue_.empty(); });
            --idle_;
            if (!woken) return;
            std::function<void()> work = std::move(queue_.front());
            queue_.pop_front();
            guard.unlock();
            {
                // The work waits on a server: a stop may leave it behind.
                const base::ServerWait waiting;
                work();
            }
            // Frees what the work captured, outside the lock and before the count drops, so
            // settled work no longer holds anything.
            work = nullptr;
            guard.lock();
            if (--in_flight_ == 0) settled_signal_.notify_all();
        }
    }

    std::mutex lock_;
    std::condition_variable queued_signal_, settled_signal_;
    std::deque<std::function<void()>> queue_;
    std::size_t idle_ = 0, in_flight_ = 0;
};

// Never destroyed: a worker may still be inside a driver when the process ends.
Workers& workers() {
    static Workers& one = *new Workers;
    return one;
}

// What the caller and the worker of one bounded call share.
struct Call {
    std::mutex lock;
    std::condition_variable done_signal;
    bool done = false, left = false;
    std::function<void()> when_left;
};

}  // namespace

bool run_bounded(std::function<void()> call, std::chrono::milliseconds limit, std::function<void()> when_left) {
    auto shared = std::make_shared<Call>();
    shared->when_left = std::move(when_left);
    const bool posted = workers().post([shared, call = std::move(call)] {
        call();
        std::function<void()> after;
        {
            const std::lock_guard guard(shared->lock);
            shared->done = true;
            // Both flags change under this lock, so a call ending after the caller gave up finds
            // `left` set and takes the clean-up; one ending in time leaves it unrun.
            if (shared->left) after = std::move(shared->when_left);
        }
        shared->done_signal.notify_one();
        if (after) after();
    });
    if (!posted) {
        shared->when_left();
        return false;
    }
    const base::ServerWait waiting;
    std::unique_lock guard(shared->lock);
    if (shared->done_signal.wait_for(guard, limit, [&] { return shared->done; })) return true;
    shared->left = true;
    return false;
}

bool run_detached(std::function<void()> work, std::size_t pending_limit) {
    if (workers().in_flight() >= pending_limit) return false;
    return workers().post(std::move(work));
}

bool settle_server_calls(std::chrono::milliseconds limit) { return workers().settle(limit); }

}  // namespace tovrel::data
