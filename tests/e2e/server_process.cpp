/*
 * Runs the server executable as a child process for one test. A constructor goes through start(),
 * which fills a fresh folder and forks, and then through ready(), which polls the child's standard
 * error file until a port appears or the child ends. The constructors differ in what they put into
 * the folder or environment, and in whether getting ready counts as success or failure. After that
 * everything hangs on pid_, which is positive only while the child has not been reaped: running()
 * and signal_and_wait() set it to -1 when they reap, so the destructor does not signal a pid the
 * system may have given away.
 */
#include "server_process.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iostream>
#include <iterator>
#include <stdexcept>

#include "support/http_client.hpp"
#include "support/wait.hpp"

namespace tovrel::e2e {

ServerProcess::ServerProcess()
    // Connection definitions that these tests never open (and no demo database to build).
    : ServerProcess(
          "[DEFAULT]\nDriverID=MSSQL\nServer=127.0.0.1\nPort=1\nDatabase=none\n\n"
          "[MSSQL_Demo]\nDriverID=MSSQL\nServer=127.0.0.1\nPort=1\nDatabase=none\n") {}

ServerProcess::ServerProcess(const std::string& connection_defs) {
    start(connection_defs);
    if (!ready()) {
        std::ifstream in(stderr_file());
        throw std::runtime_error("the server did not start: " + std::string((std::istreambuf_iterator<char>(in)), {}));
    }
}

// zone_ is set in the initializer because start() already reads it in the child it forks.
ServerProcess::ServerProcess(const std::string& connection_defs, const std::string& zone) : zone_(zone) {
    start(connection_defs);
    if (!ready()) throw std::runtime_error("the server did not start: " + error_output());
}

ServerProcess::ServerProcess(const std::string& connection_defs,
                             const std::function<void(const std::filesystem::path&)>& prepare) {
    start(connection_defs, prepare);
    if (!ready()) throw std::runtime_error("the server did not start: " + error_output());
}

ServerProcess::ServerProcess(const std::optional<std::string>& connection_defs, const RefusedStart& refused) {
    start(connection_defs, refused.prepare);
    // When the server ends by itself, ready() has reaped it through running(), so exit_status()
    // holds its code by the time this constructor returns.
    if (ready()) throw std::runtime_error("the server started");
}

void ServerProcess::start(const std::optional<std::string>& connection_defs,
                          const std::function<void(const std::filesystem::path&)>& prepare) {
    static int started = 0;
    folder_ = std::filesystem::path(TOVREL_E2E_WORK) /
              ("server-" + std::to_string(::getpid()) + "-" + std::to_string(started++));
    // A folder left by an earlier process with the same pid could still hold a stderr.txt with a
    // ready line, which ready() would take for this server's.
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_);
    const std::filesystem::path exe = folder_ / "TovrelWinServiceAPI";
    std::error_code ec;
    std::filesystem::create_hard_link(TOVREL_SERVER_EXE, exe, ec);
    // A hard link cannot cross file systems; the copy covers that case.
    if (ec) std::filesystem::copy_file(TOVREL_SERVER_EXE, exe);
    if (connection_defs) std::ofstream(folder_ / "FDConnectionDefs.ini") << *connection_defs;
    if (prepare) prepare(folder_);
    // The server chooses a free port itself and names it on its ready line: a port chosen
    // here and bound there later could be taken meanwhile by any other test's connection.
    const std::filesystem::path said = stderr_file();
    pid_ = ::fork();
    if (pid_ == 0) {
        // O_CLOEXEC closes this descriptor at exec, while the duplicate made by dup2 stays open as
        // the server's standard error.
        const int out = ::open(said.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (out >= 0) ::dup2(out, STDERR_FILENO);
        ::setenv("TOVREL_PORT", "0", 1);
        if (!zone_.empty()) ::setenv("TZ", zone_.c_str(), 1);
        ::execl(exe.c_str(), exe.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
}

// Until its ready line names its port (true) or it has ended (false).
bool ServerProcess::ready() {
    const std::string ready_line = " is ready, listening on 0.0.0.0:";
    const bool said_or_ended = testing::eventually(
        [&] {
            std::ifstream in(stderr_file());
            const std::string text((std::istreambuf_iterator<char>(in)), {});
            // The newline must have arrived too: otherwise a half-written "80" of "8080" would be
            // parsed as the port.
            if (const auto at = text.find(ready_line); at != std::string::npos && text.find('\n', at) != std::string::npos) {
                port_ = static_cast<std::uint16_t>(std::stoi(text.substr(at + ready_line.size())));
                return true;
            }
            return !running();
        },
        std::chrono::seconds(60));
    // port_ is still 0 when the wait stopped because the child ended.
    return said_or_ended && port_ != 0;
}

std::string ServerProcess::error_output() const {
    std::ifstream in(stderr_file(), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

ServerProcess::~ServerProcess() {
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    // What the server said (its ready line, a sanitizer's report) goes to the test's output.
    if (std::ifstream in(stderr_file()); in) std::cerr << in.rdbuf();
    std::error_code ec;
    std::filesystem::remove_all(folder_, ec);
}

std::filesystem::path ServerProcess::stderr_file() const { return folder_ / "stderr.txt"; }

std::filesystem::path ServerProcess::log_file() const {
    return folder_ / "logs" / "TovrelWinServiceAPI.00.kmvcframework.log";
}

bool ServerProcess::running() {
    if (pid_ <= 0) return false;
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        // A signal death is told apart the way shells do it: SIGKILL (9) gives 137.
        exit_status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return false;
    }
    return true;
}

int ServerProcess::signal_and_wait(int signal, int timeout_ms) {
    if (pid_ <= 0) return -1;
    ::kill(pid_, signal);
    int status = 0;
    // On a timeout pid_ stays set, so a second signal can follow, or the destructor kills the
    // process.
    if (!testing::eventually([&] { return ::waitpid(pid_, &status, WNOHANG) == pid_; },
                             std::chrono::milliseconds(timeout_ms)))
        return -1;
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace tovrel::e2e
