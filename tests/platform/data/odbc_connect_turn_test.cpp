// What an ODBC connect checks before it takes a turn: the TCP endpoint a definition names
// in each form SQL Server's drivers read, and whether one of its addresses opens within
// the time left.
#include <gtest/gtest.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "platform/data/odbc_connect_turn.hpp"
#include "support/syn_dropping_port.hpp"
#include "support/wait.hpp"

namespace tovrel::data {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

TEST(TcpEndpointOf, EveryFormWhosePortIsKnown) {
    struct Case {
        const char* server;
        const char* port;
        const char* advanced;
        TcpEndpoint endpoint;  // empty: unknown, no check
    };
    const TcpEndpoint unknown;
    const Case cases[] = {
        {"db.local", "1433", "", {"db.local", "1433"}},
        {"db.local,1433", "", "", {"db.local", "1433"}},
        {" db.local , 1433 ", "", "", {"db.local", "1433"}},
        {"tcp:db.local,1433", "", "", {"db.local", "1433"}},
        {"TCP:10.0.0.5", "1433", "", {"10.0.0.5", "1433"}},
        {"db.local\\INST,1500", "", "", {"db.local", "1500"}},  // the port goes past the instance
        {"[::1],1433", "", "", {"::1", "1433"}},
        {"::1", "1433", "", {"::1", "1433"}},
        {"db.local,1433", "1433", "", {"db.local", "1433"}},
        // the driver decides
        {"db.local\\INST", "", "", unknown},      // the server's browser service tells the port
        {"db.local\\INST", "1433", "", unknown},  // and FreeTDS asks it even so
        {"db.local", "", "", unknown},            // the driver's default port
        {"np:\\\\db\\pipe\\sql\\query", "", "", unknown},
        {"lpc:db", "1433", "", unknown},
        {"/var/run/postgresql", "5432", "", unknown},
        {"a.local,b.local", "1433", "", unknown},  // a list of hosts
        {"", "1433", "", unknown},
        // values that disagree, or are no port
        {"db.local,1433", "1500", "", unknown},
        {"db.local", "abc", "", unknown},
        {"db.local", "0", "", unknown},
        {"db.local", "65536", "", unknown},
        {"db.local,", "", "", unknown},
        // ODBCAdvanced names them again, or an address the drivers take over the server
        {"db.local", "1433", "TDS_Version=7.4;Encrypt=no", {"db.local", "1433"}},
        {"db.local", "1433", "Server=db.local;", {"db.local", "1433"}},
        {"db.local", "1433", "server = other.local", unknown},
        {"db.local", "1433", "Port=1500", unknown},
        {"db.local", "", "Port=1433", {"db.local", "1433"}},
        {"sqlprod", "", "Address=10.0.0.5,1433", {"10.0.0.5", "1433"}},
        {"sqlprod", "1433", "ADDR=tcp:10.0.0.5", {"10.0.0.5", "1433"}},
        {"", "", "Address={10.0.0.5,1433};Encrypt=yes", {"10.0.0.5", "1433"}},
        {"sqlprod,1500", "", "Address=10.0.0.5,1433", unknown},
        {"sqlprod", "", "Address=10.0.0.5", unknown},
        {"db.local", "1433", "Servername=prod", unknown},  // a freetds.conf section
        {"db.local", "1433", "DSN=prod", unknown},
        {"db.local", "1433", "APP={a;Server=other.local;Port=1}}};Port=1433", {"db.local", "1433"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("Server=") + c.server + " Port=" + c.port + " ODBCAdvanced=" + c.advanced);
        OdbcSettings odbc;
        odbc.server = c.server;
        odbc.port = c.port;
        odbc.advanced = c.advanced;
        const TcpEndpoint got = tcp_endpoint_of(odbc);
        EXPECT_EQ(got.host, c.endpoint.host);
        EXPECT_EQ(got.port, c.endpoint.port);
    }
}

// A loopback listener whose connects open, and a loopback port that refuses them.
class LoopbackPort {
public:
    explicit LoopbackPort(bool listening) {
        sockaddr_in a = loopback(0);
        socklen_t length = sizeof a;
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || (listening && ::listen(fd_, 8) != 0) ||
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &length) != 0)
            throw std::runtime_error("cannot bind a loopback port");
        port_ = ntohs(a.sin_port);
    }
    ~LoopbackPort() { ::close(fd_); }
    LoopbackPort(const LoopbackPort&) = delete;
    LoopbackPort& operator=(const LoopbackPort&) = delete;
    int port() const { return port_; }

    static sockaddr_in loopback(int port) {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(static_cast<std::uint16_t>(port));
        return a;
    }

private:
    int fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int port_ = 0;
};

// Addresses as a name lookup lists them, in this order.
class Addresses {
public:
    explicit Addresses(const std::vector<int>& ports) : addresses_(ports.size()), entries_(ports.size()) {
        for (std::size_t i = 0; i < ports.size(); ++i) {
            addresses_[i] = LoopbackPort::loopback(ports[i]);
            entries_[i].ai_family = AF_INET;
            entries_[i].ai_socktype = SOCK_STREAM;
            entries_[i].ai_addr = reinterpret_cast<sockaddr*>(&addresses_[i]);
            entries_[i].ai_addrlen = sizeof(sockaddr_in);
            entries_[i].ai_next = i + 1 < ports.size() ? &entries_[i + 1] : nullptr;
        }
    }
    const addrinfo* first() const { return entries_.data(); }

private:
    std::vector<sockaddr_in> addresses_;
    std::vector<addrinfo> entries_;
};

// A name whose first address drops SYNs is not refused when a later one answers; the
// later one is tried while the first still waits, within the one limit.
TEST(TcpReach, ALaterAddressIsTriedWhenAnEarlierDoesNotAnswer) {
    const tovrel::testing::SynDroppingPort dropping;
    const LoopbackPort open(true), refusing(false);
    struct Case {
        const char* name;
        std::vector<int> ports;
        int error;
    };
    const Case cases[] = {
        {"silent, then open", {dropping.port(), open.port()}, 0},
        {"refusing, then open", {refusing.port(), open.port()}, 0},
        {"silent, silent, then open", {dropping.port(), dropping.port(), open.port()}, 0},
        {"refusing, then silent", {refusing.port(), dropping.port()}, ETIMEDOUT},
        {"refusing twice", {refusing.port(), refusing.port()}, ECONNREFUSED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto start = Clock::now();
        EXPECT_EQ(tcp_open_error(Addresses(c.ports).first(), start + 1s), c.error);
        // Ends within the limit (generous: a loaded machine).
        EXPECT_LT(Clock::now() - start, 3s);
    }
    EXPECT_TRUE(dropping.still_dropping());
}

// The name is looked up on a thread of its own, within the same limit, then reached.
TEST(TcpReach, NameLookedUpAndReachedWithinTheLimit) {
    const tovrel::testing::SynDroppingPort dropping;
    const LoopbackPort open(true);
    EXPECT_EQ(tcp_unreachable({"localhost", std::to_string(open.port())}, Clock::now() + 2s), "");
    EXPECT_EQ(tcp_unreachable({"127.0.0.1", std::to_string(dropping.port())}, Clock::now() + 1s),
              "did not answer within 1 s");
    // localhost may be ::1 too, where nothing listens: the one that stays silent tells.
    EXPECT_EQ(tcp_unreachable({"localhost", std::to_string(dropping.port())}, Clock::now() + 1s),
              "did not answer within 1 s");
}

// A resolver that does not answer until the test lets it (then it finds 127.0.0.1).
struct HeldResolver {
    static inline std::mutex lock;
    static inline std::condition_variable released_signal;
    static inline bool released = false;
    static inline std::atomic<int> asked = 0, answered = 0;
    static int look_up(const char*, const char* port, const addrinfo* hints, addrinfo** found) {
        ++asked;
        {
            std::unique_lock guard(lock);
            released_signal.wait(guard, [] { return released; });
        }
        const int result = ::getaddrinfo("127.0.0.1", port, hints, found);
        ++answered;
        return result;
    }
    static void release() {
        const std::lock_guard guard(lock);
        released = true;
        released_signal.notify_all();
    }
};

// A name whose lookup does not answer fails the check at the limit, however long the
// resolver takes; connects waiting for the same name share its one lookup, and once it
// answers (what it found freed: the sanitizers' leak check) the next connect goes on.
TEST(TcpReach, NameLookupEndsAtTheLimit) {
    const LoopbackPort open(true);
    const TcpEndpoint held{"held.invalid", std::to_string(open.port())};
    for (int i = 0; i < 2; ++i) {
        const auto start = Clock::now();
        EXPECT_EQ(tcp_unreachable(held, start + 500ms, HeldResolver::look_up), "was not found by name within 1 s");
        EXPECT_LT(Clock::now() - start, 3s);
    }
    EXPECT_EQ(HeldResolver::asked.load(), 1);
    HeldResolver::release();
    ASSERT_TRUE(tovrel::testing::eventually([] { return HeldResolver::answered == 1; }));
    EXPECT_TRUE(tovrel::testing::eventually(
        [&] { return tcp_unreachable(held, Clock::now() + 2s, HeldResolver::look_up).empty(); }));
}

}  // namespace
}  // namespace tovrel::data
