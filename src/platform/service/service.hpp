#pragma once
// A small service layer for Linux in place of a service control manager.
//
// Running: the process is the service. A dispatcher thread turns signals into
// control requests (SIGTERM and SIGINT: stop; SIGPWR: shutdown) and posts them to the
// service thread, which runs the start, execute and stop handlers and every control
// request, one at a time. A stop request runs the stop handler and then ends the
// request loop; a shutdown request ends it without the stop handler.
//
// Installing: "INSTALL" / "UNINSTALL" (led by "/" or "-", any letter case; "SILENT"
// suppresses the success message) write or remove a systemd unit (automatic start)
// and the service's key in a small key-value store that stands for the registry.
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovrel::service {

enum class ServiceStatus { stopped, start_pending, running, stop_pending };
enum class ControlCode { stop, shutdown, interrogate };

struct ServiceSettings {
    std::string name;          // "ArticlesService": unit file name and registry key
    std::string display_name;  // "TovrelWinServiceAPI"
    bool allow_pause = false;
    bool automatic_start = true;
    unsigned wait_hint_ms = 5000;
};

// Writes a service failure to syslog and standard error.
void LogServiceError(std::string_view message);

class TService {
public:
    explicit TService(ServiceSettings settings);
    virtual ~TService();
    TService(const TService&) = delete;
    TService& operator=(const TService&) = delete;

    const ServiceSettings& Settings() const noexcept { return settings_; }

    // Handlers; each runs on the service thread. `started`/`stopped` come in true.
    virtual void ServiceStart(bool& started) {}
    virtual void ServiceExecute();  // default: ProcessRequests(true)
    virtual void ServiceStop(bool& stopped) {}
    virtual void ServiceAfterUninstall() {}

    // Service thread: handles queued control requests, waiting for one when asked,
    // until a stop or shutdown request has set the terminated flag.
    void ProcessRequests(bool wait_for_message);
    bool Terminated() const;
    ServiceStatus Status() const;

    // Posts a control request to the service thread (any thread).
    void Controller(ControlCode code);

    // Runs the service thread to its end on the calling thread: start handler, execute
    // handler, queued requests. A failing handler is written as "Service failed on %s: %s".
    // Returns false when the start handler failed.
    bool RunServiceThread();

    // Status changes, for whoever reports them (tests, a notifier).
    std::function<void(ServiceStatus)> on_status;
    // The registry stand-in the service's handlers use; set by the application.
    std::filesystem::path registry_file = "/etc/tovrel/registry.ini";

private:
    void set_status(ServiceStatus s);
    void handle(ControlCode code);

    ServiceSettings settings_;
    mutable std::mutex lock_;
    std::condition_variable wake_;
    std::deque<ControlCode> queue_;
    bool terminated_ = false;
    ServiceStatus status_ = ServiceStatus::stopped;
};

// The stand-in for the registry: keys ("\SYSTEM\CurrentControlSet\Services\Name")
// holding string values, kept in one text file.
class RegistryStore {
public:
    explicit RegistryStore(std::filesystem::path file);
    bool KeyExists(std::string_view key) const;
    void CreateKey(std::string_view key);
    void DeleteKey(std::string_view key);
    // Writes a value under an existing key; fails when the key does not exist or the
    // file cannot be written.
    void WriteString(std::string_view key, std::string_view name, std::string_view value);
    std::optional<std::string> ReadString(std::string_view key, std::string_view name) const;

private:
    struct Entry {
        std::string key, name, value;
        bool is_key;
    };
    std::vector<Entry> load() const;
    void save(const std::vector<Entry>& entries) const;
    std::filesystem::path file_;
};

inline constexpr std::string_view services_key_prefix = "\\SYSTEM\\CurrentControlSet\\Services\\";

struct ApplicationOptions {
    std::filesystem::path unit_dir = "/etc/systemd/system";
    std::filesystem::path registry_file = "/etc/tovrel/registry.ini";
    std::filesystem::path executable;  // empty: this process's executable
    bool run_systemctl = true;         // daemon-reload / enable / disable
};

enum class Command { run, install, uninstall };
struct CommandLine {
    Command command = Command::run;
    bool silent = false;
};
// "INSTALL" / "UNINSTALL" / "SILENT" led by "/" or "-", any letter case.
CommandLine parse_command_line(const std::vector<std::string>& args);

class TServiceApplication {
public:
    explicit TServiceApplication(ApplicationOptions options = {});

    // Installs, uninstalls or runs the service as the command line asks; returns the
    // process exit code. Running blocks the signals above on every thread.
    int Run(TService& service, const std::vector<std::string>& args);

    bool Install(TService& service, bool silent);
    bool Uninstall(TService& service, bool silent);
    // Runs the service until a stop or shutdown request (signals) has ended it.
    int RunService(TService& service);

    // The systemd unit text for the service.
    std::string UnitText(const TService& service) const;
    const ApplicationOptions& Options() const noexcept { return options_; }

private:
    ApplicationOptions options_;
};

// This process's executable.
std::filesystem::path executable_path();

// Blocks SIGTERM, SIGINT and SIGPWR on the calling thread (and the threads it starts).
void BlockControlSignals();

}  // namespace tovrel::service
