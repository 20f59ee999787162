#pragma once
// The service executable run as its own process on a free loopback port, from a fresh
// folder of its own (so its logs and settings files are the test's).
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace tovrel::e2e {

class ServerProcess {
public:
    ServerProcess();  // copies the executable into a new folder and starts it
    // The same with these connection definitions (FDConnectionDefs.ini) in place of
    // the default ones, which name a database that is never reached.
    explicit ServerProcess(const std::string& connection_defs);
    // The same in the time zone `zone` (its TZ variable), not the test's own.
    ServerProcess(const std::string& connection_defs, const std::string& zone);
    // The same once `prepare` has made its fault in the server's folder.
    ServerProcess(const std::string& connection_defs, const std::function<void(const std::filesystem::path&)>& prepare);
    // A start that must fail: with these connection definitions (none: no file), after
    // `prepare` (when given) has made its fault in the server's folder; its standard
    // error stays readable (error_output); throws when it gets ready instead.
    struct RefusedStart {
        std::function<void(const std::filesystem::path& folder)> prepare;
    };
    ServerProcess(const std::optional<std::string>& connection_defs, const RefusedStart& refused);
    ~ServerProcess();  // SIGKILL when still running, then removes the folder

    std::uint16_t port() const { return port_; }
    const std::filesystem::path& folder() const { return folder_; }
    std::filesystem::path log_file() const;
    // Its standard error so far (the ready line names the port it chose).
    std::filesystem::path stderr_file() const;
    std::string error_output() const;                 // what the file holds now
    int exit_status() const { return exit_status_; }  // once it ended (running() false); -1 before
    // Sends a signal and waits for the process to end; returns its exit status (-1: it did not end).
    int signal_and_wait(int signal, int timeout_ms);
    bool running();
    pid_t pid() const { return pid_; }

private:
    void start(const std::optional<std::string>& connection_defs,
               const std::function<void(const std::filesystem::path&)>& prepare = {});
    bool ready();

    std::string zone_;  // empty: the test's own
    std::filesystem::path folder_;
    std::uint16_t port_ = 0;
    pid_t pid_ = -1;
    int exit_status_ = -1;
};

}  // namespace tovrel::e2e
