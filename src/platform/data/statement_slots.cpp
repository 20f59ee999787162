#include "platform/data/statement_slots.hpp"

#include <algorithm>
#include <cassert>

#include "platform/data/backend.hpp"

namespace tovrel::data {

StatementSlots::StatementSlots(std::string definition, std::size_t slots, std::chrono::milliseconds wait_limit,
                               std::size_t most_waiting)
    : definition_(std::move(definition)),
      slots_(std::max<std::size_t>(1, slots)),
      wait_limit_(wait_limit),
      most_waiting_(most_waiting) {}

bool StatementSlots::take() {
    std::unique_lock guard(lock_);
    if (queue_.empty() && running_ < slots_) {
        ++running_;
        return true;
    }
    if (queue_.size() >= most_waiting_) return false;
    Waiter me;
    queue_.push_back(&me);
    if (me.granted_signal.wait_for(guard, wait_limit_, [&] { return me.granted; })) return true;
    std::erase(queue_, &me);
    return false;
}

void StatementSlots::give_back() {
    std::lock_guard guard(lock_);
    assert(running_ > 0 && "a slot given back that was never taken");
    --running_;
    while (!queue_.empty() && running_ < slots_) {
        Waiter* next = queue_.front();
        queue_.pop_front();
        next->granted = true;
        ++running_;
        next->granted_signal.notify_one();
    }
}

std::size_t StatementSlots::waiting() {
    std::lock_guard guard(lock_);
    return queue_.size();
}

void StatementSlots::fail_exhausted() const { throw_pool_exhausted(definition_, slots_); }

}  // namespace tovrel::data
