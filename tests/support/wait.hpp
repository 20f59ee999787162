#pragma once
// Waiting on something a test can observe, never on a fixed sleep: the condition is
// checked every millisecond until it holds or the limit passes. Limits are generous (the
// sanitizer builds on a loaded two-core machine), as only a fault ever reaches them.
#include <sys/types.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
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

// The scheduler state of a thread of this process ('R' running, 'S' asleep, ...), or
// '\0' when it cannot be read: how a test sees that another thread has come to a wait.
inline char thread_state(pid_t tid) {
    std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/stat");
    const std::string text((std::istreambuf_iterator<char>(in)), {});
    // "tid (name) S ...": the name may hold anything, the state follows its last ')'.
    const auto close = text.rfind(')');
    return close != std::string::npos && close + 2 < text.size() ? text[close + 2] : '\0';
}

// Whether `tid` is asleep (blocked in a wait) now.
inline bool asleep(pid_t tid) { return thread_state(tid) == 'S'; }

}  // namespace tovrel::testing
