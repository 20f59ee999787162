// Linked into every test program (tovrel_test): fails the run when a test marked
// single-threaded (tovrel_test's SINGLE_THREADED, which keeps it out of the
// ThreadSanitizer tree) starts a thread, so that a mark cannot hide a threaded test.
//
// glibc clears __libc_single_threaded when the process creates its first thread and never
// sets it again, so the test running when it flips is the one that started a thread (its
// suite's set-up when it flips before the test itself starts). A process learns this once:
// the test command runs each case in a process of its own, which checks every case.

#include <gtest/gtest.h>
#include <sys/single_threaded.h>

#include <string>
#include <string_view>

// The program's single-threaded cases as a GoogleTest filter ("Suite.*:Other.Case"),
// written by tovrel_test into a source of the program's own.
extern const char tovrel_single_threaded_cases[];

namespace {

// GoogleTest's filter pattern: '*' any text, '?' any one character.
bool matches(std::string_view pattern, std::string_view name) {
    if (pattern.empty()) return name.empty();
    if (pattern.front() == '*') {
        for (std::size_t skip = 0; skip <= name.size(); ++skip)
            if (matches(pattern.substr(1), name.substr(skip))) return true;
        return false;
    }
    if (name.empty() || (pattern.front() != '?' && pattern.front() != name.front())) return false;
    return matches(pattern.substr(1), name.substr(1));
}

bool marked_single_threaded(const std::string& name) {
    std::string_view patterns = tovrel_single_threaded_cases;
    while (!patterns.empty()) {
        const auto end = patterns.find(':');
        if (matches(patterns.substr(0, end), name)) return true;
        if (end == std::string_view::npos) break;
        patterns.remove_prefix(end + 1);
    }
    return false;
}

std::string full_name(const testing::TestInfo& test) { return std::string(test.test_suite_name()) + "." + test.name(); }

// The test during which the process started its first thread ("" while it has none).
std::string first_threaded;

void note(const testing::TestInfo& test) {
    if (first_threaded.empty() && !__libc_single_threaded) first_threaded = full_name(test);
}

class Watch : public testing::EmptyTestEventListener {
    void OnTestStart(const testing::TestInfo& test) override { note(test); }
    void OnTestEnd(const testing::TestInfo& test) override { note(test); }
    // A thread started by the suite's tear-down counts against its last test.
    void OnTestSuiteEnd(const testing::TestSuite& suite) override {
        for (int i = suite.total_test_count() - 1; i >= 0; --i)
            if (suite.GetTestInfo(i)->should_run()) return note(*suite.GetTestInfo(i));
    }
};

class Verdict : public testing::Environment {
    void TearDown() override {
        if (first_threaded.empty() || !marked_single_threaded(first_threaded)) return;
        ADD_FAILURE() << first_threaded
                      << " started a thread but is marked single-threaded (SINGLE_THREADED in its"
                         " CMakeLists.txt): remove the mark so that the ThreadSanitizer tree runs it";
    }
};

[[maybe_unused]] const bool installed = [] {
    testing::UnitTest::GetInstance()->listeners().Append(new Watch);
    testing::AddGlobalTestEnvironment(new Verdict);
    return true;
}();

}  // namespace
