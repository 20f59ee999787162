#pragma once
// A loopback port that drops every connection attempt, as a server behind a firewall that
// drops packets, or a host that is gone: its listener's accept queue is full and nobody
// accepts, so the kernel drops each new SYN and a connect waits until its own timeout.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <vector>

namespace tovrel::testing {

class UnreachablePort {
public:
    UnreachablePort() {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
            ::listen(listener_, 0) != 0 || ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
            close_all();
            throw std::runtime_error("cannot listen on a loopback port");
        }
        port_ = ntohs(address.sin_port);
        // Connections are queued until one stays unanswered: from then on every SYN is
        // dropped. (A queued handshake on loopback completes at once; 200 ms is plenty.)
        for (int tries = 0; tries < 8; ++tries) {
            const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            if (fd < 0) break;
            queued_.push_back(fd);
            if (::connect(fd, reinterpret_cast<sockaddr*>(&address), size) != 0 && errno != EINPROGRESS) break;
            pollfd connected{fd, POLLOUT, 0};
            if (::poll(&connected, 1, 200) == 0) return;  // dropped: the queue is full
        }
        close_all();
        throw std::runtime_error("the loopback listener's queue does not fill up");
    }
    ~UnreachablePort() { close_all(); }
    UnreachablePort(const UnreachablePort&) = delete;
    UnreachablePort& operator=(const UnreachablePort&) = delete;

    int port() const { return port_; }

private:
    void close_all() noexcept {
        for (const int fd : queued_) ::close(fd);
        ::close(listener_);
    }

    int listener_ = -1;
    int port_ = 0;
    std::vector<int> queued_;  // the connections that fill the queue
};

}  // namespace tovrel::testing
