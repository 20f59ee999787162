#pragma once
// A throw-away PostgreSQL server for tests: initdb into a fresh folder under /tmp and one
// server that listens only on a Unix socket in that folder (no TCP port, no system
// service). Stopped and removed when the object goes; should the test process die first,
// the server gets SIGQUIT with it, so no server outlives its test.
//
// PostgreSQL refuses to run as root: under root the cluster belongs to the "postgres"
// user (or "nobody" when there is none).
#include <sys/types.h>

#include <string>
#include <vector>

namespace tovrel::testing {

class PgCluster {
public:
    PgCluster();  // initdb and start; throws std::runtime_error with the server's log
    ~PgCluster();
    PgCluster(const PgCluster&) = delete;
    PgCluster& operator=(const PgCluster&) = delete;

    // Starts the server again after crash() or shut_down(); returns once it accepts
    // connections.
    void start();
    // Immediate shutdown: every backend ends at once without closing its session, as
    // when the server dies. Returns once the server is gone.
    void crash();
    // Fast shutdown: every session is ended with a notice, then the server stops.
    // Returns once the server is gone.
    void shut_down();
    // kill -9 of the server and every process of it, as when its machine dies: no session
    // ends cleanly, nothing is written on the way out. Returns once the server is gone.
    void kill();
    // Stops (SIGSTOP) or resumes (SIGCONT) the server and every process of it, as a
    // machine that stops answering without closing a connection.
    void freeze();
    void thaw();

    const std::string& socket_dir() const { return dir_; }
    static constexpr const char* user = "tovrel";  // superuser, trusted on the socket
    static constexpr const char* database = "postgres";
    // The PostgreSQL ODBC driver (Unicode) as a library path, for DRIVER=.
    static std::string odbc_driver();

private:
    pid_t spawn(const std::vector<std::string>& argv) const;
    void stop(int signal, bool remove) noexcept;
    void signal_all(int signal) const;
    std::vector<pid_t> children() const;

    std::string bin_;  // folder of initdb and postgres
    std::string dir_;  // socket folder; the data live in dir_/data
    uid_t uid_;
    gid_t gid_;
    pid_t server_ = -1;
};

}  // namespace tovrel::testing
