#pragma once
// Waits on a remote server (a database driver's call that waits for the server's answer)
// that a stopping process may leave behind. A server that has gone silent holds such a
// wait for as long as its driver's own limits allow, minutes perhaps; a stop must not.
// The stop gives up on a thread inside one (abandon_server_waits), and should the server
// answer later, the thread parks for good as it leaves the wait, instead of going on over
// state the stop has freed by then. Nothing else is ever left behind: a thread outside
// such a wait (the embedded database's commit among it) is waited for.
#include <atomic>
#include <chrono>
#include <thread>

namespace tovrel::base {

// What a thread shows of its server waits to the thread that stops it.
struct ServerWaits {
    std::atomic<int> depth{0};        // inside a wait now
    std::atomic<bool> parked{false};  // left one after the stop gave up on the waits
};

inline ServerWaits& this_thread_server_waits() noexcept {
    static thread_local ServerWaits waits;
    return waits;
}

inline std::atomic<bool>& server_waits_given_up() noexcept {
    static std::atomic<bool> given_up{false};
    return given_up;
}

// From here on every thread leaving a server wait parks: the process ends soon after.
inline void abandon_server_waits() noexcept { server_waits_given_up().store(true); }
inline bool server_waits_abandoned() noexcept { return server_waits_given_up().load(); }

// Marks the calling thread as waiting on a server while it lives.
class ServerWait {
public:
    ServerWait() noexcept : waits_(this_thread_server_waits()) { waits_.depth.fetch_add(1); }
    ~ServerWait() {
        waits_.depth.fetch_sub(1);
        if (!server_waits_abandoned()) return;
        waits_.parked.store(true);
        while (true) std::this_thread::sleep_for(std::chrono::hours(1));
    }
    ServerWait(const ServerWait&) = delete;
    ServerWait& operator=(const ServerWait&) = delete;

private:
    ServerWaits& waits_;
};

}  // namespace tovrel::base
