#pragma once
// Waiting on something a test can observe, never on a fixed sleep: the condition is
// checked every millisecond until it holds or the limit passes. Limits are generous (the
// sanitizer builds on a loaded two-core machine), as only a fault ever reaches them.

#include <chrono>
#include <thread>

namespace tovrel::testing {

// True once `holds()` is true; false when `limit` passed first.
template <class Condition>
bool eventually(Condition&& holds, std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    const auto give_up = std::chrono::steady_clock::now() + limit;
    while (!holds()) {
        if (std::chrono::steady_clock::now() >= give_up) return holds();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

}  // namespace tovrel::testing
