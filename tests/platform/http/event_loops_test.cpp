#include <gtest/gtest.h>

#include <chrono>

#include "platform/http/event_loops.hpp"

using namespace std::chrono_literals;
using tovrel::http::stand_in_due;

namespace {

// A loop whose threads are all inside requests gets a stand-in when its thread is held
// (asleep in the kernel or running the request itself), not when it merely waits for a
// CPU, and in any case once four budgets have passed.
TEST(StandInDue, TellsAHeldLoopFromOneWaitingForACpu) {
    struct Case {
        const char* what;
        char state;
        std::chrono::nanoseconds cpu_used, elapsed;
        bool due;
    };
    const Case cases[] = {
        {"within the budget, even asleep", 'S', 0ms, 4ms, false},
        {"asleep on a lock or the database", 'S', 0ms, 5ms, true},
        {"waiting on disk", 'D', 1ms, 6ms, true},
        {"state unknown", '\0', 0ms, 5ms, true},
        {"running a long request", 'R', 5ms, 6ms, true},
        {"running half of the time", 'R', 3ms, 6ms, true},
        {"runnable, little CPU: preempted", 'R', 1ms, 6ms, false},
        {"preempted up to four budgets", 'R', 0ms, 19ms, false},
        {"preempted past four budgets", 'R', 0ms, 20ms, true},
    };
    for (const auto& c : cases) EXPECT_EQ(stand_in_due(c.state, c.cpu_used, c.elapsed, 5ms), c.due) << c.what;
}

}  // namespace
