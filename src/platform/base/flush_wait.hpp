#pragma once
// Waits for a flush to disk that other writes may join: a write waiting for its commit
// group's commit (platform/data/commit_group.hpp), the leader's own included. The thread
// does nothing but wait, milliseconds on a disk that syncs, and work that another thread
// takes up meanwhile (the other connections of an event loop) can join the next flush
// instead of waiting for this one to end. What owns the thread (an event loop) hands the
// thread its FlushWaits and learns of each such wait as it begins.
#include <atomic>

namespace tovrel::base {

// An owner's view of the flush waits of its threads.
struct FlushWaits {
    std::atomic<unsigned> waiting{0};  // threads inside one now
    // Told on the waiting thread as a wait begins (`waiting` counts it); must not block.
    void (*began)(void* context) noexcept = nullptr;
    void* context = nullptr;
};

// The calling thread's owner's, or null for a thread nobody watches.
inline FlushWaits*& this_thread_flush_waits() noexcept {
    static thread_local FlushWaits* waits = nullptr;
    return waits;
}

// Marks the calling thread as waiting for a flush while it lives.
class FlushWait {
public:
    FlushWait() noexcept : waits_(this_thread_flush_waits()) {
        if (!waits_) return;
        waits_->waiting.fetch_add(1);
        if (waits_->began) waits_->began(waits_->context);
    }
    ~FlushWait() {
        if (waits_) waits_->waiting.fetch_sub(1);
    }
    FlushWait(const FlushWait&) = delete;
    FlushWait& operator=(const FlushWait&) = delete;

private:
    FlushWaits* waits_;
};

}  // namespace tovrel::base
