#include "pg_cluster.hpp"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "support/wait.hpp"

namespace tovrel::testing {
namespace fs = std::filesystem;
namespace {

// The newest installed server: /usr/lib/postgresql/<major>/bin.
std::string server_bin() {
    int best = -1;
    std::string bin;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/usr/lib/postgresql", ec)) {
        const std::string major = entry.path().filename().string();
        const int n = std::atoi(major.c_str());
        if (n > best && fs::exists(entry.path() / "bin" / "postgres")) best = n, bin = (entry.path() / "bin").string();
    }
    if (bin.empty()) throw std::runtime_error("PostgreSQL server not installed (scripts/setup.sh installs it)");
    return bin;
}

std::string read_file(const std::string& path) {
    std::ifstream in(path);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace

std::string PgCluster::odbc_driver() {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/usr/lib", ec)) {
        const fs::path candidate = entry.path() / "odbc" / "psqlodbcw.so";
        if (fs::exists(candidate)) return candidate.string();
    }
    throw std::runtime_error("PostgreSQL ODBC driver not installed (scripts/setup.sh installs it)");
}

PgCluster::PgCluster() : bin_(server_bin()), uid_(::geteuid()), gid_(::getegid()) {
    if (uid_ == 0) {
        const passwd* pw = ::getpwnam("postgres");
        if (!pw) pw = ::getpwnam("nobody");
        if (!pw) throw std::runtime_error("no unprivileged user to run PostgreSQL as");
        uid_ = pw->pw_uid;
        gid_ = pw->pw_gid;
    }
    std::string pattern = "/tmp/tovrel-pg-XXXXXX";  // short: a socket path has ~100 bytes
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    dir_ = pattern;
    if (::chown(dir_.c_str(), uid_, gid_) != 0) {
        stop(0, true);
        throw std::runtime_error("cannot hand " + dir_ + " to the server's user");
    }
    int status = 0;
    const pid_t initdb = spawn(
        {bin_ + "/initdb", "-D", dir_ + "/data", "-U", user, "-A", "trust", "-E", "UTF8", "--no-locale", "--no-sync"});
    ::waitpid(initdb, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        const std::string log = read_file(dir_ + "/log");
        stop(0, true);
        throw std::runtime_error("initdb failed:\n" + log);
    }
    try {
        start();
    } catch (...) {
        stop(0, true);
        throw;
    }
}

PgCluster::~PgCluster() {
    signal_all(SIGCONT);  // should a test have left it frozen
    stop(SIGINT, true);
}

void PgCluster::start() {
    // Durability against the machine's crash is of no use to a throw-away cluster (no
    // fsync); against the server's, it is under test: a commit is acknowledged once
    // written, so an immediate shutdown loses no acknowledged write. Small, to stay cheap.
    server_ = spawn({bin_ + "/postgres", "-D", dir_ + "/data", "-k", dir_, "-c", "listen_addresses=", "-c", "fsync=off",
                     "-c", "synchronous_commit=on", "-c", "full_page_writes=off", "-c", "shared_buffers=16MB", "-c",
                     "max_connections=30"});
    // postmaster.pid's eighth line says "ready" once connections are accepted; its first
    // is the server's pid (a killed server's file stays behind until the new one starts).
    bool ended = false;
    const bool ready_or_ended = eventually(
        [&] {
            int status = 0;
            ended = ended || ::waitpid(server_, &status, WNOHANG) == server_;
            if (ended) return true;
            std::istringstream pid_file(read_file(dir_ + "/data/postmaster.pid"));
            std::string first, line;
            std::getline(pid_file, first);
            for (int i = 1; i < 8 && std::getline(pid_file, line); ++i) {}
            return first == std::to_string(server_) && line.rfind("ready", 0) == 0;
        },
        std::chrono::seconds(60));
    if (ended) {
        server_ = -1;
        throw std::runtime_error("PostgreSQL did not start:\n" + read_file(dir_ + "/log"));
    }
    if (ready_or_ended) return;
    stop(SIGQUIT, false);
    throw std::runtime_error("PostgreSQL did not get ready:\n" + read_file(dir_ + "/log"));
}

void PgCluster::crash() { stop(SIGQUIT, false); }

void PgCluster::shut_down() { stop(SIGINT, false); }

void PgCluster::freeze() { signal_all(SIGSTOP); }

void PgCluster::thaw() { signal_all(SIGCONT); }

void PgCluster::kill() {
    // Stopped first, so that no process forks meanwhile; the children before the server,
    // as a child whose server is gone is no longer known as its child.
    signal_all(SIGSTOP);
    for (const pid_t child : children()) ::kill(child, SIGKILL);
    stop(SIGKILL, false);
}

// The server and its children (the sessions and the server's own workers).
void PgCluster::signal_all(int signal) const {
    if (server_ <= 0) return;
    ::kill(server_, signal);
    for (const pid_t child : children()) ::kill(child, signal);
}

std::vector<pid_t> PgCluster::children() const {
    std::vector<pid_t> found;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/proc", ec)) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        // /proc/<pid>/stat: "pid (comm) state ppid ..."; comm may hold blanks, not ')'.
        const std::string stat = read_file(entry.path().string() + "/stat");
        const std::size_t close = stat.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream rest(stat.substr(close + 1));
        std::string state;
        pid_t parent = 0;
        if (rest >> state >> parent && parent == server_) found.push_back(std::stoi(name));
    }
    return found;
}

// Signal 0 only removes the folder (no server running).
void PgCluster::stop(int signal, bool remove) noexcept {
    if (server_ > 0 && signal != 0) {
        ::kill(server_, signal);
        int status = 0;
        while (::waitpid(server_, &status, 0) < 0 && errno == EINTR) {}
        server_ = -1;
    }
    if (!remove) return;  // the folder stays for the next start
    std::error_code ec;
    fs::remove_all(dir_, ec);
}

// Runs a server program as the cluster's user, output appended to the log, killed
// (SIGQUIT: immediate shutdown) when this thread's process goes.
pid_t PgCluster::spawn(const std::vector<std::string>& argv) const {
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    const std::string log = dir_ + "/log";
    const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (out < 0) throw std::runtime_error("cannot write " + log);
    const bool switch_user = ::geteuid() != uid_;
    const pid_t parent = ::getpid();
    const pid_t child = ::fork();
    if (child == 0) {
        // Only async-signal-safe calls from here on.
        ::dup2(out, STDOUT_FILENO);
        ::dup2(out, STDERR_FILENO);
        const int null_in = ::open("/dev/null", O_RDONLY);
        if (null_in >= 0) ::dup2(null_in, STDIN_FILENO);
        if (::chdir(dir_.c_str()) != 0) ::_exit(126);
        if (switch_user && (::setgroups(0, nullptr) != 0 || ::setgid(gid_) != 0 || ::setuid(uid_) != 0)) ::_exit(126);
        // After the user switch, which would clear it.
        ::prctl(PR_SET_PDEATHSIG, SIGQUIT);
        if (::getppid() != parent) ::_exit(1);
        ::execv(args[0], args.data());
        ::_exit(127);
    }
    ::close(out);
    if (child < 0) throw std::runtime_error("fork failed");
    return child;
}

}  // namespace tovrel::testing
