#pragma once
// A loopback port whose listener's accept queue is full: the kernel drops every further
// SYN, so a connect to it hangs as to a server that is gone. Made so that it shows: one
// connect of its own stays unanswered, and `still_dropping()` asks again later.
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>
#include <vector>

namespace tovrel::testing {

class SynDroppingPort {
public:
    SynDroppingPort() {
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listener_, 0) != 0 ||
            ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
            throw std::runtime_error("cannot listen on a loopback port");
        port_ = ntohs(addr.sin_port);
        // Connections that complete fill the queue; the first that does not shows it full.
        for (int i = 0; i < 8 && unanswered_ < 0; ++i) {
            const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
            (void)::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
            if (connected(fd, 300)) queued_.push_back(fd);
            else unanswered_ = fd;
        }
        if (unanswered_ < 0) throw std::runtime_error("a full accept queue still answered every connect");
    }
    ~SynDroppingPort() {
        for (const int fd : queued_) ::close(fd);
        ::close(unanswered_);
        ::close(listener_);
    }
    SynDroppingPort(const SynDroppingPort&) = delete;
    SynDroppingPort& operator=(const SynDroppingPort&) = delete;

    int port() const { return port_; }
    bool still_dropping() const { return !connected(unanswered_, 0); }

private:
    static bool connected(int fd, int wait_ms) {
        pollfd p{fd, POLLOUT, 0};
        int error = 0;
        socklen_t len = sizeof error;
        return ::poll(&p, 1, wait_ms) == 1 && ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len) == 0 && error == 0;
    }

    int listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    int port_ = 0;
    std::vector<int> queued_;
    int unanswered_ = -1;
};

}  // namespace tovrel::testing
