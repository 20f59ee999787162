/*
 * Runs a service through its start, run and stop phases inside the test process and checks the
 * order of its hooks and status changes. A recording service appends both kinds of event to one
 * vector, so a whole life cycle compares with a single list. The run blocks its thread, so a
 * second thread waits for the running status and then sends a control code or a signal. The vector
 * has no lock, so the tests read it after joining their threads. Other tests cover switch parsing,
 * the file-backed registry, and installing into a temporary directory.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <fstream>
#include <thread>

#include "platform/service/service.hpp"
#include "support/wait.hpp"

using namespace tovrel::service;

namespace {

struct Recording final : TService {
    std::vector<std::string> events;
    // Makes ServiceStart throw, to drive the failed start; set it before the run begins.
    bool fail_start = false;
    Recording() : TService({.name = "TestService", .display_name = "Test Display"}) {
        // The lambda holds this, so a copy of the object would still report into the original's
        // events.
        on_status = [this](ServiceStatus s) {
            // Indexed by the numeric value of ServiceStatus, so the order must match the enum:
            // running is 2. A status added there needs its name here.
            static const char* names[] = {"stopped", "start_pending", "running", "stop_pending"};
            events.push_back(names[static_cast<int>(s)]);
        };
    }
    void ServiceStart(bool&) override {
        // Recorded before the throw, so a failed start still shows the attempt.
        events.push_back("start");
        if (fail_start) throw std::runtime_error("Address already in use");
    }
    void ServiceStop(bool&) override { events.push_back("stop"); }
    void ServiceAfterUninstall() override { events.push_back("after-uninstall"); }
};

// Gives an empty directory. The process id keeps parallel runs apart, but two calls with the same
// name in one process wipe each other's files, so each test passes its own name and removes the
// directory at the end.
std::filesystem::path temp_dir(const char* name) {
    auto p = std::filesystem::temp_directory_path() / (std::string("tovrel-") + name + "-" + std::to_string(::getpid()));
    std::filesystem::remove_all(p);
    std::filesystem::create_directories(p);
    return p;
}

}  // namespace

TEST(CommandLine, Switches) {
    struct Case {
        std::vector<std::string> args;
        Command command;
        bool silent;
    };
    // Switches match in any letter case but only as whole words, so "/installx" selects nothing.
    // The silent flag is read apart from the command and holds even with the plain run.
    const std::vector<Case> cases = {
        {{}, Command::run, false},
        {{"/INSTALL"}, Command::install, false},
        {{"-install", "/silent"}, Command::install, true},
        {{"-UnInstall", "-SILENT"}, Command::uninstall, true},
        {{"INSTALL"}, Command::run, false},  // a switch needs its "/" or "-"
        {{"/installx"}, Command::run, false},
        {{"/SILENT"}, Command::run, true},
    };
    for (const auto& c : cases) {
        auto line = parse_command_line(c.args);
        EXPECT_EQ(line.command, c.command);
        EXPECT_EQ(line.silent, c.silent);
    }
}

TEST(Service, StopRunsTheStopHandler) {
    Recording s;
    std::thread t([&] { EXPECT_TRUE(s.RunServiceThread()); });
    // EXPECT rather than ASSERT: an early return would destroy a joinable thread, which terminates
    // the program.
    EXPECT_TRUE(tovrel::testing::eventually([&] { return s.Status() == ServiceStatus::running; })) << "never running";
    s.Controller(ControlCode::stop);
    t.join();
    EXPECT_EQ(s.events, (std::vector<std::string>{"start_pending", "start", "running", "stop_pending", "stop", "stopped"}));
}

// The expected list goes from "stop_pending" straight to "stopped", with no "stop" between them.
TEST(Service, ShutdownEndsWithoutTheStopHandler) {
    Recording s;
    std::thread t([&] { s.RunServiceThread(); });
    EXPECT_TRUE(tovrel::testing::eventually([&] { return s.Status() == ServiceStatus::running; })) << "never running";
    s.Controller(ControlCode::shutdown);
    t.join();
    EXPECT_EQ(s.events, (std::vector<std::string>{"start_pending", "start", "running", "stop_pending", "stopped"}));
}

TEST(Service, StartFailureIsReportedAndStops) {
    Recording s;
    s.fail_start = true;
    ::testing::internal::CaptureStderr();
    // Needs no second thread, as the exception ends the run without any stop request. The status
    // goes from start to "stopped", never through "running" or "stop_pending".
    EXPECT_FALSE(s.RunServiceThread());
    auto err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "Service failed on start: Address already in use\n");
    EXPECT_EQ(s.events, (std::vector<std::string>{"start_pending", "start", "stopped"}));
}

TEST(Registry, KeysAndValues) {
    auto dir = temp_dir("registry");
    // Only the outer directory exists here; "sub" is left for the store to create.
    RegistryStore r(dir / "sub" / "registry.ini");
    const std::string key = "\\SYSTEM\\CurrentControlSet\\Services\\X";
    EXPECT_FALSE(r.KeyExists(key));
    // Writing a value does not create its key: it throws until CreateKey has run.
    EXPECT_THROW(r.WriteString(key, "Name", "v"), std::runtime_error);
    r.CreateKey(key);
    EXPECT_TRUE(r.KeyExists("\\system\\currentcontrolset\\services\\x"));
    r.WriteString(key, "Name", "Serviço\tcom\\barra\nlinha");
    r.WriteString(key, "Name", "again");
    r.WriteString(key, "Other", "1");
    EXPECT_EQ(r.ReadString(key, "name"), "again");
    // A second store on the same file sees the value while r is still alive, so a write reaches
    // the disk at once.
    EXPECT_EQ(RegistryStore(dir / "sub" / "registry.ini").ReadString(key, "Other"), "1");
    r.WriteString(key, "Name", "Serviço\tcom\\barra\nlinha");
    EXPECT_EQ(r.ReadString(key, "Name"), "Serviço\tcom\\barra\nlinha");
    r.DeleteKey(key);
    EXPECT_FALSE(r.KeyExists(key));
    EXPECT_FALSE(r.ReadString(key, "Name"));
    std::filesystem::remove_all(dir);
}

TEST(Application, InstallAndUninstallWriteTheUnitAndTheKey) {
    auto dir = temp_dir("install");
    // With run_systemctl off, the test checks the files alone and leaves the machine's own
    // services as they are.
    TServiceApplication app({.unit_dir = dir / "units",
                             .registry_file = dir / "registry.ini",
                             .executable = "/opt/tovrel api/TovrelWinServiceAPI",
                             .run_systemctl = false});
    Recording s;
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(app.Run(s, {"/INSTALL"}), 0);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Service installed successfully\n");
    std::ifstream unit(dir / "units" / "TestService.service");
    std::string text{std::istreambuf_iterator<char>(unit), {}};
    EXPECT_NE(text.find("Description=Test Display\n"), std::string::npos);
    EXPECT_NE(text.find("ExecStart=\"/opt/tovrel api/TovrelWinServiceAPI\"\n"), std::string::npos);  // quoted: it has a blank
    EXPECT_NE(text.find("WantedBy=multi-user.target"), std::string::npos);
    // Opened after Run, so it reads what the installation left on disk.
    RegistryStore registry(dir / "registry.ini");
    EXPECT_TRUE(registry.KeyExists("\\SYSTEM\\CurrentControlSet\\Services\\TestService"));

    ::testing::internal::CaptureStdout();
    EXPECT_EQ(app.Run(s, {"-uninstall", "-silent"}), 0);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    EXPECT_FALSE(std::filesystem::exists(dir / "units" / "TestService.service"));
    EXPECT_EQ(s.events.back(), "after-uninstall");
    std::filesystem::remove_all(dir);
}

TEST(Application, SignalsBecomeControlRequests) {
    // SIGTERM stops: the dispatcher turns it into a stop request.
    BlockControlSignals();  // before any thread starts, as the program does
    Recording s;
    TServiceApplication app({.run_systemctl = false});
    // Created after the signals are blocked, so it inherits the mask and SIGTERM does not take its
    // default action of ending the process. The signal goes out even if the wait fails.
    std::thread killer([&] {
        EXPECT_TRUE(tovrel::testing::eventually([&] { return s.Status() == ServiceStatus::running; })) << "never running";
        ::kill(::getpid(), SIGTERM);
    });
    EXPECT_EQ(app.RunService(s), 0);
    killer.join();
    EXPECT_EQ(s.events, (std::vector<std::string>{"start_pending", "start", "running", "stop_pending", "stop", "stopped"}));
}
