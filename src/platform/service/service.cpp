/*
 * Runs a daemon under systemd and installs or removes it through command-line switches. Run picks
 * the path: Install and Uninstall write or delete a unit file and keep matching entries in a text
 * registry file, while RunService starts a dispatcher thread and a service thread. The dispatcher
 * turns signals into control codes that Controller queues under lock_; the service thread takes
 * them out in ProcessRequests and acts on them in handle. Status, queue and termination flag share
 * that one lock. Control signals have to be blocked before either thread starts.
 */
#include "platform/service/service.hpp"

#include "platform/text/ascii.hpp"

#include <signal.h>
#include <syslog.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <atomic>
#include <thread>

namespace tovrel::service {
namespace {

// Gives back the raw result of std::system, so only a comparison with 0 is meaningful: 0 means the
// command ran and succeeded. Output is discarded.
int run_systemctl(const std::string& args) {
    std::string command = "systemctl " + args + " >/dev/null 2>&1";
    return std::system(command.c_str());
}

// Escapes a value for the registry file: one entry per line.
std::string escape(std::string_view s) {
    // Tabs and newlines separate fields and entries in the file, so neither may appear raw. The
    // backslash is doubled so that unescape can tell a literal backslash followed by n from an
    // escaped newline.
    std::string out;
    for (char c : s) {
        if (c == '\\') out += "\\\\";
        else if (c == '\n') out += "\\n";
        else if (c == '\t') out += "\\t";
        else out.push_back(c);
    }
    return out;
}
std::string unescape(std::string_view s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        // Consumes the backslash together with the character after it, so a doubled backslash
        // followed by n reads back as one backslash and an n, not as a newline. A lone backslash
        // at the end is kept as it is.
        if (s[i] == '\\' && i + 1 < s.size()) {
            char n = s[++i];
            out.push_back(n == 'n' ? '\n' : n == 't' ? '\t' : n);
        } else {
            out.push_back(s[i]);
        }
    }
    return out;
}

}  // namespace

std::filesystem::path executable_path() {
    std::error_code ec;
    auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
    // An unreadable link yields an empty path instead of an exception.
    return ec ? std::filesystem::path{} : p;
}

void LogServiceError(std::string_view message) {
    // The view need not end in a null character, which the %s formats below rely on, hence the
    // copy.
    std::string text(message);
    ::syslog(LOG_ERR, "%s", text.c_str());
    std::fprintf(stderr, "%s\n", text.c_str());
}

// ---------------------------------------------------------------------------------
TService::TService(ServiceSettings settings) : settings_(std::move(settings)) {}
TService::~TService() = default;

void TService::ServiceExecute() { ProcessRequests(true); }

bool TService::Terminated() const {
    std::lock_guard guard(lock_);
    return terminated_;
}

ServiceStatus TService::Status() const {
    std::lock_guard guard(lock_);
    return status_;
}

void TService::set_status(ServiceStatus s) {
    {
        std::lock_guard guard(lock_);
        status_ = s;
    }
    // Called after lock_ is released, so the callback may itself call Status or Controller without
    // blocking on it.
    if (on_status) on_status(s);
}

// Only queues the code and wakes the waiting thread; the caller does not wait for it to be
// handled. This is how the dispatcher thread hands work to the service thread.
void TService::Controller(ControlCode code) {
    {
        std::lock_guard guard(lock_);
        queue_.push_back(code);
    }
    wake_.notify_all();
}

void TService::handle(ControlCode code) {
    switch (code) {
        case ControlCode::stop: {
            set_status(ServiceStatus::stop_pending);
            bool stopped = true;
            // ServiceStop may clear the flag to refuse the stop. The service then goes back to
            // running and ProcessRequests carries on with the next code.
            ServiceStop(stopped);
            if (stopped) {
                std::lock_guard guard(lock_);
                terminated_ = true;
            } else {
                set_status(ServiceStatus::running);
            }
            break;
        }
        case ControlCode::shutdown: {
            // Unlike stop, shutdown cannot be refused and does not call ServiceStop. set_status
            // takes lock_ itself, so it has to come before the guard below.
            set_status(ServiceStatus::stop_pending);
            std::lock_guard guard(lock_);
            terminated_ = true;
            break;
        }
        case ControlCode::interrogate: break;
    }
}

// With true, blocks until a handled code sets terminated_; with false, drains the queue and
// returns once it is empty. Termination is checked first, so codes queued behind an accepted stop
// are left unhandled.
void TService::ProcessRequests(bool wait_for_message) {
    for (;;) {
        ControlCode code;
        {
            std::unique_lock guard(lock_);
            if (terminated_) return;
            if (queue_.empty()) {
                if (!wait_for_message) return;
                wake_.wait(guard, [&] { return !queue_.empty(); });
            }
            code = queue_.front();
            queue_.pop_front();
        }
        // Runs with lock_ released, because handle takes it again and ServiceStop may be slow;
        // Controller can keep queueing meanwhile.
        handle(code);
    }
}

// The result tells only whether the start succeeded. An exception from ServiceExecute is logged
// and still gives true. A stop that arrives during ServiceStart waits in the queue until requests
// are processed.
bool TService::RunServiceThread() {
    set_status(ServiceStatus::start_pending);
    try {
        bool started = true;
        ServiceStart(started);
        if (!started) {
            set_status(ServiceStatus::stopped);
            return false;
        }
    } catch (const std::exception& e) {
        LogServiceError("Service failed on start: " + std::string(e.what()));
        set_status(ServiceStatus::stopped);
        return false;
    }
    set_status(ServiceStatus::running);
    try {
        ServiceExecute();
    } catch (const std::exception& e) { LogServiceError("Service failed on execute: " + std::string(e.what())); }
    ProcessRequests(false);  // what is still queued, without waiting
    set_status(ServiceStatus::stopped);
    return true;
}

// ---------------------------------------------------------------------------------
RegistryStore::RegistryStore(std::filesystem::path file) : file_(std::move(file)) {}

// A missing or unreadable file gives an empty list, so the first CreateKey works without any
// setup.
std::vector<RegistryStore::Entry> RegistryStore::load() const {
    std::vector<Entry> entries;
    std::ifstream in(file_);
    std::string line;
    while (std::getline(in, line)) {
        // "[key]" or "key<TAB>name<TAB>value"
        if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
            entries.push_back({unescape(line.substr(1, line.size() - 2)), {}, {}, true});
            continue;
        }
        // In "K<TAB>DisplayName<TAB>Foo", t1 is 1 and t2 is 13, so the name is the 11 characters
        // from position 2. Later tabs would belong to the value.
        auto t1 = line.find('\t'), t2 = line.find('\t', t1 == std::string::npos ? t1 : t1 + 1);
        // Lines with fewer than two tabs are ignored, and so vanish at the next save.
        if (t1 == std::string::npos || t2 == std::string::npos) continue;
        entries.push_back({unescape(line.substr(0, t1)), unescape(line.substr(t1 + 1, t2 - t1 - 1)),
                           unescape(line.substr(t2 + 1)), false});
    }
    return entries;
}

void RegistryStore::save(const std::vector<Entry>& entries) const {
    std::filesystem::create_directories(file_.parent_path());
    // The temporary file sits beside the target, so the rename stays within one directory and
    // replaces the old file in a single step. A failed write throws before that and leaves the old
    // file untouched.
    auto temp = file_;
    temp += ".tmp";
    {
        std::ofstream out(temp, std::ios::trunc);
        for (const auto& e : entries) {
            if (e.is_key) out << '[' << escape(e.key) << "]\n";
            else out << escape(e.key) << '\t' << escape(e.name) << '\t' << escape(e.value) << '\n';
        }
        // Pushes buffered data out first, so that a full disk shows in the stream state tested
        // next.
        out.flush();
        if (!out) throw std::runtime_error("cannot write " + temp.string());
    }
    std::filesystem::rename(temp, file_);  // all or nothing
}

bool RegistryStore::KeyExists(std::string_view key) const {
    for (const auto& e : load())
        if (e.is_key && text::iequals_ascii(e.key, key)) return true;
    return false;
}

void RegistryStore::CreateKey(std::string_view key) {
    if (KeyExists(key)) return;
    auto entries = load();
    entries.push_back({std::string(key), {}, {}, true});
    save(entries);
}

void RegistryStore::DeleteKey(std::string_view key) {
    auto entries = load();
    // Key entries and their values both carry the key in e.key, so one pass removes the two kinds
    // together. Longer keys that merely begin with this one stay.
    std::erase_if(entries, [&](const Entry& e) { return text::iequals_ascii(e.key, key); });
    save(entries);
}

// Requires an existing key and throws otherwise, which is why Install calls CreateKey first. Key
// and name match without regard to ASCII case; a match is overwritten in place and keeps its
// stored spelling.
void RegistryStore::WriteString(std::string_view key, std::string_view name, std::string_view value) {
    auto entries = load();
    bool key_found = false;
    for (const auto& e : entries) key_found = key_found || (e.is_key && text::iequals_ascii(e.key, key));
    if (!key_found) throw std::runtime_error("registry key not found: " + std::string(key));
    for (auto& e : entries) {
        if (!e.is_key && text::iequals_ascii(e.key, key) && text::iequals_ascii(e.name, name)) {
            e.value = std::string(value);
            return save(entries);
        }
    }
    entries.push_back({std::string(key), std::string(name), std::string(value), false});
    save(entries);
}

// Returns nullopt when the value is absent, which differs from a value stored as an empty string.
std::optional<std::string> RegistryStore::ReadString(std::string_view key, std::string_view name) const {
    for (const auto& e : load())
        if (!e.is_key && text::iequals_ascii(e.key, key) && text::iequals_ascii(e.name, name)) return e.value;
    return std::nullopt;
}

// ---------------------------------------------------------------------------------
CommandLine parse_command_line(const std::vector<std::string>& args) {
    CommandLine result;
    for (const auto& arg : args) {
        // Anything without a leading slash or dash is skipped. One prefix character is removed, so
        // "/install" and "-INSTALL" match but "--install" does not. If both commands are given,
        // the last one wins.
        if (arg.size() < 2 || (arg[0] != '/' && arg[0] != '-')) continue;
        std::string_view word(arg);
        word.remove_prefix(1);
        if (text::iequals_ascii(word, "INSTALL")) result.command = Command::install;
        else if (text::iequals_ascii(word, "UNINSTALL")) result.command = Command::uninstall;
        else if (text::iequals_ascii(word, "SILENT")) result.silent = true;
    }
    return result;
}

void BlockControlSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGPWR);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

TServiceApplication::TServiceApplication(ApplicationOptions options) : options_(std::move(options)) {
    if (options_.executable.empty()) options_.executable = executable_path();
}

std::string TServiceApplication::UnitText(const TService& service) const {
    std::string exe = options_.executable.string();
    if (exe.find(' ') != std::string::npos) exe = "\"" + exe + "\"";
    std::ostringstream unit;
    unit << "[Unit]\n"
         << "Description=" << service.Settings().display_name << "\n"
         << "After=network.target\n\n"
         << "[Service]\n"
         << "Type=simple\n"
         << "ExecStart=" << exe << "\n"
         << "WorkingDirectory=" << options_.executable.parent_path().string() << "\n"
         << "KillSignal=SIGTERM\n"
         << "TimeoutStopSec=" << (service.Settings().wait_hint_ms + 999) / 1000 + 5 << "\n"
         << "Restart=no\n\n"
         << "[Install]\n"
         << "WantedBy=multi-user.target\n";
    return unit.str();
}

bool TServiceApplication::Install(TService& service, bool silent) {
    const auto& s = service.Settings();
    try {
        std::filesystem::create_directories(options_.unit_dir);
        auto unit_file = options_.unit_dir / (s.name + ".service");
        {
            std::ofstream out(unit_file, std::ios::trunc);
            out << UnitText(service);
            out.flush();
            if (!out) throw std::runtime_error("cannot write " + unit_file.string());
        }
        RegistryStore registry(options_.registry_file);
        std::string key = std::string(services_key_prefix) + s.name;
        registry.CreateKey(key);
        registry.WriteString(key, "DisplayName", s.display_name);
        registry.WriteString(key, "ImagePath", options_.executable.string());
        registry.WriteString(key, "Start", s.automatic_start ? "2" : "3");
        // Reload comes after the unit file is written, so that systemd knows the unit before it is
        // enabled. Only a failed enable counts as an error.
        if (options_.run_systemctl) {
            run_systemctl("daemon-reload");
            if (s.automatic_start && run_systemctl("enable " + s.name + ".service") != 0)
                throw std::runtime_error("systemctl enable failed");
        }
    } catch (const std::exception& e) {
        std::printf("Service \"%s\" failed to install with error: \"%s\"\n", s.display_name.c_str(), e.what());
        return false;
    }
    if (!silent) std::printf("Service installed successfully\n");
    return true;
}

bool TServiceApplication::Uninstall(TService& service, bool silent) {
    const auto& s = service.Settings();
    try {
        // Disabling happens while the unit file still exists, and the reload follows its removal
        // so that systemd forgets the unit. Neither result is checked, and remove accepts a
        // missing file.
        if (options_.run_systemctl) run_systemctl("disable " + s.name + ".service");
        std::filesystem::remove(options_.unit_dir / (s.name + ".service"));
        if (options_.run_systemctl) run_systemctl("daemon-reload");
        // Deleting the service removes its key, as the service manager does.
        RegistryStore(options_.registry_file).DeleteKey(std::string(services_key_prefix) + s.name);
        service.ServiceAfterUninstall();
    } catch (const std::exception& e) {
        std::printf("Service \"%s\" failed to uninstall with error: \"%s\"\n", s.display_name.c_str(), e.what());
        return false;
    }
    if (!silent) std::printf("Service uninstalled successfully\n");
    return true;
}

int TServiceApplication::RunService(TService& service) {
    // Threads inherit the signal mask of their creator, so this must precede both. Otherwise a
    // SIGTERM could end the process by default action instead of reaching sigtimedwait.
    BlockControlSignals();
    // The dispatcher: turns signals into control requests until the service has ended.
    std::atomic<bool> done{false};
    std::thread dispatcher([&] {
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, SIGTERM);
        sigaddset(&set, SIGINT);
        sigaddset(&set, SIGPWR);
        while (!done.load()) {
            // Waits at most 200 ms at a time, so the loop notices done soon after the service ends
            // even when no signal arrives.
            timespec tick{0, 200L * 1000 * 1000};
            int sig = sigtimedwait(&set, nullptr, &tick);
            if (sig == SIGTERM || sig == SIGINT) service.Controller(ControlCode::stop);
            else if (sig == SIGPWR) service.Controller(ControlCode::shutdown);
        }
    });
    bool started = false;
    std::thread service_thread([&] { started = service.RunServiceThread(); });
    // The join also makes the write to started visible here, so a plain bool is enough. Setting
    // done only afterwards keeps signals being forwarded for as long as the service runs.
    service_thread.join();
    done = true;
    dispatcher.join();
    return started ? 0 : 1;
}

int TServiceApplication::Run(TService& service, const std::vector<std::string>& args) {
    // Set before the command is chosen, so the service's own hooks can use the path when
    // uninstalling as well as when running.
    service.registry_file = options_.registry_file;
    auto line = parse_command_line(args);
    switch (line.command) {
        case Command::install: return Install(service, line.silent) ? 0 : 1;
        case Command::uninstall: return Uninstall(service, line.silent) ? 0 : 1;
        case Command::run: break;
    }
    return RunService(service);
}

}  // namespace tovrel::service
