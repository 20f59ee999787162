#include "server_process.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <thread>

#include "support/http_client.hpp"

namespace tovrel::e2e {

ServerProcess::ServerProcess()
    // Connection definitions that these tests never open (and no demo database to build).
    : ServerProcess("[DEFAULT]\nDriverID=MSSQL\nServer=127.0.0.1\nPort=1\nDatabase=none\n\n"
                    "[MSSQL_Demo]\nDriverID=MSSQL\nServer=127.0.0.1\nPort=1\nDatabase=none\n") {}

ServerProcess::ServerProcess(const std::string& connection_defs) {
    start(connection_defs, false);
    if (!listening()) throw std::runtime_error("the server did not start");
}

ServerProcess::ServerProcess(std::optional<std::string> connection_defs, RefusedStart) {
    start(connection_defs, true);
    if (listening()) throw std::runtime_error("the server started");
}

void ServerProcess::start(const std::optional<std::string>& connection_defs, bool error_output_to_file) {
    static int started = 0;
    folder_ = std::filesystem::path(TOVREL_E2E_WORK) / ("server-" + std::to_string(::getpid()) + "-" + std::to_string(started++));
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_);
    const std::filesystem::path exe = folder_ / "TovrelWinServiceAPI";
    std::error_code ec;
    std::filesystem::create_hard_link(TOVREL_SERVER_EXE, exe, ec);
    if (ec) std::filesystem::copy_file(TOVREL_SERVER_EXE, exe);
    if (connection_defs) std::ofstream(folder_ / "FDConnectionDefs.ini") << *connection_defs;
    const std::string error_file = (folder_ / "stderr.txt").string();
    port_ = testing::free_port();
    pid_ = ::fork();
    if (pid_ == 0) {
        ::setenv("TOVREL_PORT", std::to_string(port_).c_str(), 1);
        if (error_output_to_file) {
            const int fd = ::open(error_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (fd < 0 || ::dup2(fd, 2) < 0) ::_exit(126);
        }
        ::execl(exe.c_str(), exe.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
}

// Until it listens (true) or has ended (false).
bool ServerProcess::listening() {
    for (int i = 0; i < 1000; ++i) {
        if (testing::HttpConnection("127.0.0.1", port_).connected()) return true;
        if (!running()) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

std::string ServerProcess::error_output() const {
    std::ifstream in(folder_ / "stderr.txt", std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

ServerProcess::~ServerProcess() {
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    std::error_code ec;
    std::filesystem::remove_all(folder_, ec);
}

std::filesystem::path ServerProcess::log_file() const {
    return folder_ / "logs" / "TovrelWinServiceAPI.00.kmvcframework.log";
}

bool ServerProcess::running() {
    if (pid_ <= 0) return false;
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        exit_status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return false;
    }
    return true;
}

int ServerProcess::signal_and_wait(int signal, int timeout_ms) {
    if (pid_ <= 0) return -1;
    ::kill(pid_, signal);
    for (int waited = 0; waited < timeout_ms; waited += 10) {
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return -1;
}

}  // namespace tovrel::e2e
