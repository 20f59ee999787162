// The thread guard's own check (tests/support/CMakeLists.txt): one case marked
// single-threaded that keeps to its thread, one so marked that starts a thread, and one
// not marked that starts a thread.
#include <gtest/gtest.h>

#include <thread>

extern const char tovrel_single_threaded_cases[] = "Honest.*:Lying.*";

TEST(Honest, KeepsToItsThread) { SUCCEED(); }
TEST(Lying, StartsAThread) {
    std::thread([] {}).join();
}
TEST(Unmarked, StartsAThread) {
    std::thread([] {}).join();
}
