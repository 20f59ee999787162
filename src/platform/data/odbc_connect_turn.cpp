#include "platform/data/odbc_connect_turn.hpp"

#include <netdb.h>
#include <odbcinst.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <system_error>

#include "platform/text/ascii.hpp"

namespace tovrel::data {
namespace {

// By the driver library's file name. Seen with a breakpoint on setlocale, newlocale,
// uselocale, nl_langinfo and localeconv during SQLDriverConnectW: psqlODBC calls
// setlocale(LC_CTYPE, "") on every connect and reads the name it returns; FreeTDS calls
// setlocale(LC_ALL, NULL) when its locales.conf exists, and nl_langinfo(CODESET);
// SQLite's driver calls none of them.
struct DriverLocaleRule {
    std::string_view library_prefix;
    LocaleUse use;
};
constexpr DriverLocaleRule driver_locale_rules[] = {
    {"psqlodbc", LocaleUse::sets},
    {"libtdsodbc", LocaleUse::reads},
    {"libsqlite3odbc", LocaleUse::none},
    {"libsqliteodbc", LocaleUse::none},
};

// A registered driver's library, as odbcinst.ini names it; a path as it is.
std::string driver_library(const std::string& odbc_driver) {
    if (odbc_driver.find('/') != std::string::npos) return odbc_driver;
    char library[4096] = {};
    SQLGetPrivateProfileString(odbc_driver.c_str(), "Driver", "", library, sizeof library, "ODBCINST.INI");
    return library;
}

// Connects that set the locale run one at a time and apart from those that read it;
// those that read it run together. Turns go in the order asked, so a connect that sets
// it is not passed over by a stream of readers.
class LocaleTurns {
public:
    bool take(bool exclusive, std::chrono::milliseconds wait_limit) {
        std::unique_lock guard(lock_);
        if (queue_.empty() && fits(exclusive)) {
            hold(exclusive);
            return true;
        }
        Waiter me{exclusive};
        queue_.push_back(&me);
        if (me.granted_signal.wait_for(guard, wait_limit, [&] { return me.granted; })) return true;
        std::erase(queue_, &me);
        grant_waiting();  // readers behind a writer that gave up may go
        return false;
    }
    void give_back(bool exclusive) {
        const std::lock_guard guard(lock_);
        if (exclusive) writer_ = false;
        else --readers_;
        grant_waiting();
    }

private:
    struct Waiter {
        bool exclusive;
        bool granted = false;
        std::condition_variable granted_signal;
    };
    bool fits(bool exclusive) const { return !writer_ && (!exclusive || readers_ == 0); }
    void hold(bool exclusive) {
        if (exclusive) writer_ = true;
        else ++readers_;
    }
    void grant_waiting() {
        while (!queue_.empty() && fits(queue_.front()->exclusive)) {
            Waiter* next = queue_.front();
            queue_.pop_front();
            hold(next->exclusive);
            next->granted = true;
            next->granted_signal.notify_one();
        }
    }

    std::mutex lock_;
    std::size_t readers_ = 0;
    bool writer_ = false;
    std::deque<Waiter*> queue_;
};

LocaleTurns& turns() {
    static LocaleTurns all;
    return all;
}

bool all_digits(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

LocaleUse connect_locale_use(const std::string& odbc_driver) {
    static std::mutex lock;
    static std::map<std::string, LocaleUse, std::less<>> known;
    const std::lock_guard guard(lock);
    if (const auto found = known.find(odbc_driver); found != known.end()) return found->second;
    const std::string library = driver_library(odbc_driver);
    const std::string file = library.substr(library.find_last_of('/') + 1);
    LocaleUse use = LocaleUse::sets;
    for (const DriverLocaleRule& rule : driver_locale_rules)
        if (file.starts_with(rule.library_prefix)) use = rule.use;
    return known[odbc_driver] = use;
}

TcpEndpoint tcp_endpoint_of(const OdbcSettings& odbc) {
    const std::string& host = odbc.server;
    if (host.empty() || host.front() == '/' || host.find_first_of("\\,") != std::string::npos || !all_digits(odbc.port))
        return {};
    // ODBCAdvanced may name the server again, and the driver may take that one.
    std::string_view rest = odbc.advanced;
    while (!rest.empty()) {
        const std::size_t end = std::min(rest.find(';'), rest.size());
        const std::string_view pair = rest.substr(0, end);
        const std::string_view key = text::trim_controls(pair.substr(0, pair.find('=')));
        for (const std::string_view names_server : {"server", "servername", "address", "host", "port"})
            if (text::iequals_ascii(key, names_server)) return {};
        rest.remove_prefix(std::min(end + 1, rest.size()));
    }
    return {host, odbc.port};
}

std::string tcp_unreachable(const TcpEndpoint& endpoint, std::chrono::milliseconds limit) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point give_up = Clock::now() + limit;
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* found = nullptr;
    if (::getaddrinfo(endpoint.host.c_str(), endpoint.port.c_str(), &hints, &found) != 0) return {};
    const std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> addresses(found, ::freeaddrinfo);
    int error = 0;
    for (const addrinfo* a = found; a != nullptr; a = a->ai_next) {
        const int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0) {
            error = errno;
            continue;
        }
        error = ::connect(fd, a->ai_addr, a->ai_addrlen) == 0 ? 0 : errno;
        while (error == EINPROGRESS || error == EINTR) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(give_up - Clock::now()).count();
            pollfd wait{fd, POLLOUT, 0};
            const int ready = left <= 0 ? 0 : ::poll(&wait, 1, static_cast<int>(std::min<long long>(left, 60000)));
            if (ready < 0) {
                error = errno == EINTR ? EINPROGRESS : errno;
            } else if (ready == 0) {
                error = Clock::now() >= give_up ? ETIMEDOUT : EINPROGRESS;
            } else {
                socklen_t length = sizeof error;
                ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length);
            }
        }
        ::close(fd);
        if (error == 0) return {};
        if (error == ETIMEDOUT) break;  // the time is spent
    }
    if (error == ETIMEDOUT)
        return "did not answer within " + std::to_string(std::chrono::ceil<std::chrono::seconds>(limit).count()) + " s";
    if (error == ECONNREFUSED) return "refused the connection";
    return "could not be reached: " + std::generic_category().message(error);
}

ConnectTurn::ConnectTurn(std::string_view definition, const OdbcSettings& odbc, long login_timeout_s)
    : use_(connect_locale_use(odbc.driver)) {
    if (use_ == LocaleUse::none) return;
    const std::chrono::seconds limit(login_timeout_s);
    const std::string failed = "Cannot connect on [" + std::string(definition) + "]: ";
    if (const TcpEndpoint server = tcp_endpoint_of(odbc); !server.host.empty())
        if (const std::string why = tcp_unreachable(server, limit); !why.empty())
            throw EDBEngineError(failed + server.host + " port " + server.port + " " + why, DbErrorKind::connection,
                                 "08001");
    if (!turns().take(use_ == LocaleUse::sets, limit))
        throw EDBEngineError(
            failed + "another connection was still being opened after " + std::to_string(login_timeout_s) + " s",
            DbErrorKind::connection, "HYT00");
}

ConnectTurn::~ConnectTurn() {
    if (use_ != LocaleUse::none) turns().give_back(use_ == LocaleUse::sets);
}

}  // namespace tovrel::data
