#pragma once
// Wakes the connections of this process that wait for an embedded database's write lock
// when one of them lets it go. SQLite's own busy wait sleeps a growing 1, 2, 5, 10 ...
// ms between tries while a write holds the lock for some tens of microseconds: under
// concurrent writes the lock stood idle most of the time. A waiter still tries again at
// those intervals at the latest (the holder may be another process), so the busy
// timeout and the errors stay as they are.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace tovrel::data {

class WriteLockSignal {
public:
    // Waits until a connection of this process lets the lock go, or `at_most` passed.
    void wait(std::chrono::microseconds at_most);
    // Called by a connection that has just let the write lock go; cheap when nobody waits.
    void released() noexcept;
    // Connections of this process waiting now (for tests and figures).
    int waiting() const noexcept { return waiting_.load(std::memory_order_relaxed); }

private:
    std::mutex lock_;
    std::condition_variable released_signal_;
    std::uint64_t releases_ = 0;
    std::atomic<int> waiting_{0};
};
// One per database file, kept with the file's other state (embedded_file.hpp).

}  // namespace tovrel::data
