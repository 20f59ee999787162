/*
 * Lets threads sleep on a counter of releases, which a releasing thread moves on only when someone
 * is waiting.
 */
#include "platform/data/write_lock_signal.hpp"

namespace tovrel::data {

void WriteLockSignal::wait(std::chrono::microseconds at_most) {
    std::unique_lock guard(lock_);
    // Remembered under the lock, so a spurious wake-up finds it unchanged and sleeps on.
    const std::uint64_t seen = releases_;
    waiting_.fetch_add(1, std::memory_order_seq_cst);
    released_signal_.wait_for(guard, at_most, [&] { return releases_ != seen; });
    waiting_.fetch_sub(1, std::memory_order_relaxed);
}

void WriteLockSignal::released() noexcept {
    if (waiting_.load(std::memory_order_seq_cst) == 0) return;
    {
        std::lock_guard guard(lock_);
        ++releases_;
    }
    released_signal_.notify_all();
}

}  // namespace tovrel::data
