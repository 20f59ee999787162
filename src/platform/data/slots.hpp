#pragma once
// Up to a number of holders at once; the others wait in the order of arrival, each at
// most its own limit, and only so many may wait. A slot freed goes to the first waiter,
// so none is passed over while later ones are served.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>

namespace tovrel::data {

class Slots {
public:
    explicit Slots(std::size_t slots, std::size_t most_waiting = SIZE_MAX);

    // Takes a slot, waiting in turn for one; false when `wait_limit` passed first, or at
    // once when `most_waiting` wait already.
    bool take(std::chrono::milliseconds wait_limit);
    void give_back();

    std::size_t slots() const noexcept { return slots_; }
    std::size_t most_waiting() const noexcept { return most_waiting_; }
    std::size_t waiting();  // waiting for a slot now

private:
    struct Waiter {
        std::condition_variable granted_signal;
        bool granted = false;
    };
    std::size_t slots_;
    std::size_t most_waiting_;
    std::mutex lock_;
    std::size_t running_ = 0;
    std::deque<Waiter*> queue_;
};

}  // namespace tovrel::data
