/*
 * Counts the slots in use and queues pointers to waiters that live in their callers' frames;
 * whoever returns a slot grants it onward under the same lock.
 */
#include "platform/data/slots.hpp"

#include <algorithm>
#include <cassert>

namespace tovrel::data {

Slots::Slots(std::size_t slots, std::size_t most_waiting)
    : slots_(std::max<std::size_t>(1, slots)), most_waiting_(most_waiting) {}

bool Slots::take(std::chrono::milliseconds wait_limit) {
    std::unique_lock guard(lock_);
    if (queue_.empty() && running_ < slots_) {
        ++running_;
        return true;
    }
    if (queue_.size() >= most_waiting_) return false;
    Waiter me;
    queue_.push_back(&me);
    if (me.granted_signal.wait_for(guard, wait_limit, [&] { return me.granted; })) return true;
    // The entry points into this frame, so it must go before returning; a grant that beat the
    // timeout has already returned true.
    std::erase(queue_, &me);
    return false;
}

void Slots::give_back() {
    std::lock_guard guard(lock_);
    assert(running_ > 0 && "a slot given back that was never taken");
    --running_;
    while (!queue_.empty() && running_ < slots_) {
        Waiter* next = queue_.front();
        queue_.pop_front();
        next->granted = true;
        // Counted before the waiter wakes, so a new arrival cannot take it.
        ++running_;
        next->granted_signal.notify_one();
    }
}

std::size_t Slots::waiting() {
    std::lock_guard guard(lock_);
    return queue_.size();
}

}  // namespace tovrel::data
