#pragma once
// A stand-in SQL Server for tests of the FreeTDS driver: it listens on a loopback port and
// speaks just enough TDS 7.x (no encryption) for a login and small statements, sent as a
// batch or through the procedures FreeTDS calls to prepare and run them (sp_prepexec,
// sp_execute, sp_executesql, sp_prepare, sp_unprepare). "SELECT <integer> [AS <name>]"
// answers one row of one int column; any other statement, call or transaction request
// answers "done"; a cancel is acknowledged. It can fall silent as a frozen server does:
// the connections open then keep their sockets and read what they are sent, but answer
// nothing, while connections made later are served as before.
//
// One thread serves every connection (poll over plain sockets); the calls below may be
// made from any thread.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tovrel::testing {

class TdsTestServer {
public:
    TdsTestServer();  // listening on 127.0.0.1 at a free port; throws std::system_error
    ~TdsTestServer();
    TdsTestServer(const TdsTestServer&) = delete;
    TdsTestServer& operator=(const TdsTestServer&) = delete;

    int port() const { return port_; }

    // The connections open now answer nothing from here on (what they are sent is read
    // and dropped); connections made later are answered.
    void silence_open_connections();
    // Closes the silent connections, as a server that is killed at last: a client waiting
    // on one sees the link drop.
    void close_silent_connections();

    std::size_t logins() const { return logins_; }                      // answered, in all
    std::size_t open_connections() const { return open_connections_; }  // silent ones too
    // What the clients sent, one line per request in the order received: "prelogin",
    // "login", "batch <text>", "rpc <procedure> [<text>]" ("rpc id <n>" for an unknown
    // number), "transaction", "cancel", "type <n>"; a request to a silent connection is
    // marked "(unanswered)".
    std::vector<std::string> requests() const;
    std::size_t unanswered() const;  // requests to silent connections, in all

private:
    struct Client;
    void serve();
    bool read_from(Client& client);  // false: the client closed
    void answer(Client& client, std::uint8_t type, const std::string& payload);
    std::string call_answer(Client& client, const std::string& payload, std::string& line);
    void note(std::string line);

    int listener_ = -1;
    int wake_[2] = {-1, -1};  // a pipe that ends the thread's poll
    int port_ = 0;
    std::atomic<std::uint64_t> next_number_{0}, silent_below_{0};  // connections numbered below are silent
    std::atomic<bool> close_silent_{false}, stop_{false};
    std::atomic<std::size_t> logins_{0}, open_connections_{0};
    mutable std::mutex log_mutex_;
    std::vector<std::string> log_;
    std::thread thread_;
};

}  // namespace tovrel::testing
