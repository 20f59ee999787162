#include "platform/data/statement_slots.hpp"

#include <algorithm>
#include <map>
#include <thread>

#include "platform/data/backend.hpp"
#include "platform/data/connection_defs.hpp"

namespace tovrel::data {

StatementSlots::StatementSlots(std::string definition, std::size_t slots, std::chrono::milliseconds wait_limit,
                               std::size_t most_waiting)
    : definition_(std::move(definition)), slots_(std::max<std::size_t>(1, slots)), wait_limit_(wait_limit),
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

std::shared_ptr<StatementSlots> statement_slots_for(const ConnectionDef& def) {
    const auto cores = static_cast<long>(std::max(1u, std::thread::hardware_concurrency()));
    const auto slots = static_cast<std::size_t>(def.get_number("MaxLongStatements", std::max(2L, cores / 2), 1));
    const std::chrono::milliseconds wait = def.pool_wait_timeout();
    const std::size_t pool = def.pool_maximum_items();
    const std::size_t kept_for_short = std::max<std::size_t>(1, pool / 4);
    const std::size_t most_waiting = pool > slots + kept_for_short ? pool - slots - kept_for_short : 0;
    // By definition name: connections opened on definitions loaded anew share the slots
    // as long as the setting is the same.
    static std::mutex lock;
    static std::map<std::string, std::shared_ptr<StatementSlots>, std::less<>> by_name;
    std::lock_guard guard(lock);
    auto& entry = by_name[def.name];
    if (!entry || entry->slots() != slots || entry->most_waiting() != most_waiting)
        entry = std::make_shared<StatementSlots>(def.name, slots, wait, most_waiting);
    return entry;
}

}  // namespace tovrel::data
