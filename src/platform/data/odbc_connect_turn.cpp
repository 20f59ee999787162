#include "platform/data/odbc_connect_turn.hpp"

#include <dlfcn.h>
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
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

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

using Clock = std::chrono::steady_clock;

bool is_port(std::string_view s) {
    if (s.empty() || s.size() > 5 || !std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return false;
    const int port = std::stoi(std::string(s));
    return port >= 1 && port <= 65535;
}

// One value naming the server, "[tcp:]host[\instance][,port]" (the host an address in
// brackets or not); no port given: an empty one. Nothing when the form names no TCP host
// the driver goes to: another protocol, a socket folder, a list of hosts, a named
// instance whose port the server's browser service tells.
struct ServerForm {
    std::string_view host, port;
};
std::optional<ServerForm> server_form(std::string_view value) {
    value = text::trim_controls(value);
    if (text::istarts_with_ascii(value, "tcp:")) value = text::trim_controls(value.substr(4));
    for (const std::string_view other_protocol : {"np:", "lpc:", "admin:"})
        if (text::istarts_with_ascii(value, other_protocol)) return std::nullopt;
    ServerForm form;
    if (const std::size_t comma = value.rfind(','); comma != std::string_view::npos) {
        form.port = text::trim_controls(value.substr(comma + 1));
        value = text::trim_controls(value.substr(0, comma));
        if (!is_port(form.port)) return std::nullopt;
    }
    if (const std::size_t instance = value.find('\\'); instance != std::string_view::npos) {
        if (form.port.empty()) return std::nullopt;
        value = value.substr(0, instance);  // a port given goes past the instance's name
    }
    if (value.size() >= 2 && value.front() == '[' && value.back() == ']') value = value.substr(1, value.size() - 2);
    if (value.empty() || value.front() == '/' || value.find_first_of(",[]\\") != std::string_view::npos)
        return std::nullopt;
    form.host = value;
    return form;
}

// The key=value pairs of an ODBC connection string, a value in braces as one ("}}" a
// brace of its own).
template <class Visit>
void for_each_pair(std::string_view pairs, Visit&& visit) {
    while (!pairs.empty()) {
        const std::size_t end_of_key = std::min(pairs.find_first_of("=;"), pairs.size());
        const std::string_view key = text::trim_controls(pairs.substr(0, end_of_key));
        pairs.remove_prefix(end_of_key);
        std::string value;
        if (pairs.starts_with('=')) {
            pairs.remove_prefix(std::min(pairs.find_first_not_of(" \t", 1), pairs.size()));
            if (pairs.starts_with('{')) {
                std::size_t i = 1;
                for (; i < pairs.size() && (pairs[i] != '}' || pairs.substr(i, 2) == "}}"); ++i) {
                    value += pairs[i];
                    if (pairs[i] == '}') ++i;
                }
                pairs.remove_prefix(std::min(i + 1, pairs.size()));
                pairs.remove_prefix(std::min(pairs.find(';'), pairs.size()));
            } else {
                const std::size_t end = std::min(pairs.find(';'), pairs.size());
                value = pairs.substr(0, end);
                pairs.remove_prefix(end);
            }
        }
        if (!pairs.empty()) pairs.remove_prefix(1);  // the ';'
        visit(key, std::string_view(value));
    }
}

}  // namespace

LocaleUse connect_locale_use(const std::string& odbc_driver) {
    static std::mutex lock;
    static std::map<std::string, LocaleUse, std::less<>> known;
    const std::lock_guard guard(lock);
    if (const auto found = known.find(odbc_driver); found != known.end()) return found->second;
    const std::string library = driver_library(odbc_driver);
    // The driver manager loads a driver's library at a connect and unloads it when the
    // driver's last connection closes: held loaded from the first connect on, a pool that
    // empties and fills again does not load and unload it each time beside other
    // threads' connects (the loader's own lock is one ThreadSanitizer cannot see).
    if (!library.empty()) ::dlopen(library.c_str(), RTLD_NOW | RTLD_NODELETE);
    const std::string file = library.substr(library.find_last_of('/') + 1);
    LocaleUse use = LocaleUse::sets;
    for (const DriverLocaleRule& rule : driver_locale_rules)
        if (file.starts_with(rule.library_prefix)) use = rule.use;
    return known[odbc_driver] = use;
}

TcpEndpoint tcp_endpoint_of(const OdbcSettings& odbc) {
    // Every value that names the server or its port, from the definition's keys and from
    // ODBCAdvanced (which may name them again: the driver may take either).
    std::vector<std::string> servers, addresses, ports;
    if (!odbc.server.empty()) servers.push_back(odbc.server);
    if (!odbc.port.empty()) ports.push_back(odbc.port);
    bool told_elsewhere = false;
    for_each_pair(odbc.advanced, [&](std::string_view key, std::string_view value) {
        if (text::iequals_ascii(key, "server") || text::iequals_ascii(key, "host")) servers.emplace_back(value);
        else if (text::iequals_ascii(key, "address") || text::iequals_ascii(key, "addr")) addresses.emplace_back(value);
        else if (text::iequals_ascii(key, "port")) ports.emplace_back(value);
        else if (text::iequals_ascii(key, "servername") || text::iequals_ascii(key, "dsn") ||
                 text::iequals_ascii(key, "filedsn"))
            told_elsewhere = true;
    });
    if (told_elsewhere) return {};
    // An address goes before the server's name; each value must be read, and agree.
    const std::vector<std::string>& chosen = addresses.empty() ? servers : addresses;
    if (chosen.empty()) return {};
    TcpEndpoint endpoint;
    std::string port_of_any;  // a port some value gives, the chosen ones or not
    const auto agree = [](std::string& known, std::string_view next) {
        if (known.empty()) known = next;
        return text::iequals_ascii(known, next);
    };
    for (const std::vector<std::string>* values : {&servers, &addresses})
        for (const std::string& value : *values) {
            const std::optional<ServerForm> form = server_form(value);
            if (!form) return {};
            if (values == &chosen &&
                (!agree(endpoint.host, form->host) || (!form->port.empty() && !agree(endpoint.port, form->port))))
                return {};
            if (!form->port.empty() && !agree(port_of_any, form->port)) return {};
        }
    for (const std::string& port : ports) {
        const std::string_view trimmed = text::trim_controls(port);
        if (!is_port(trimmed) || !agree(endpoint.port, trimmed) || !agree(port_of_any, trimmed)) return {};
    }
    if (endpoint.port.empty()) return {};
    return endpoint;
}

namespace {

// A name lookup on a thread of its own, waited for until a deadline (the C library's
// lookup has none). Connects that wait for the same name share the one under way, so a
// resolver that hangs holds a thread per name, not one per connect; each ends with its
// lookup, which frees what it found once the last waiter has gone.
class NameLookups {
public:
    using Found = std::shared_ptr<addrinfo>;
    // Nothing found (the driver reports that name) or in time (`timed_out`).
    Found find(const TcpEndpoint& endpoint, Clock::time_point give_up, NameLookup lookup, bool& timed_out) {
        timed_out = false;
        addrinfo hints{};
        hints.ai_socktype = SOCK_STREAM;
        hints.ai_flags = AI_NUMERICSERV | AI_NUMERICHOST;
        addrinfo* found = nullptr;
        // An address as written needs no lookup, nor a thread.
        if (::getaddrinfo(endpoint.host.c_str(), endpoint.port.c_str(), &hints, &found) == 0)
            return {found, ::freeaddrinfo};
        std::shared_ptr<Pending> pending;
        {
            const std::lock_guard guard(lock_);
            const std::string key = endpoint.host + '\0' + endpoint.port;
            auto [at, added] = under_way_.try_emplace(key);
            if (added) {
                at->second = std::make_shared<Pending>();
                try {
                    std::thread(&NameLookups::look_up, this, key, endpoint, lookup, at->second).detach();
                } catch (const std::system_error&) {
                    under_way_.erase(at);
                    return {};  // no thread to spare: the driver looks the name up itself
                }
            }
            pending = at->second;
        }
        std::unique_lock guard(pending->lock);
        if (!pending->done_signal.wait_until(guard, give_up, [&] { return pending->done; })) {
            timed_out = true;
            return {};
        }
        return pending->found;
    }

private:
    struct Pending {
        std::mutex lock;
        std::condition_variable done_signal;
        bool done = false;
        Found found;
    };
    void look_up(const std::string& key, const TcpEndpoint& endpoint, NameLookup lookup,
                 const std::shared_ptr<Pending>& pending) {
        addrinfo hints{};
        hints.ai_socktype = SOCK_STREAM;
        hints.ai_flags = AI_NUMERICSERV;
        addrinfo* found = nullptr;
        Found result;
        if (lookup(endpoint.host.c_str(), endpoint.port.c_str(), &hints, &found) == 0)
            result = Found(found, ::freeaddrinfo);
        {
            const std::lock_guard guard(lock_);
            under_way_.erase(key);
        }
        const std::lock_guard guard(pending->lock);
        pending->found = std::move(result);
        pending->done = true;
        pending->done_signal.notify_all();
    }

    std::mutex lock_;
    std::map<std::string, std::shared_ptr<Pending>> under_way_;
};

NameLookups& name_lookups() {
    // Never destroyed: a lookup may still run on its thread as the process ends.
    static NameLookups* const all = new NameLookups;
    return *all;
}

// One non-blocking TCP connect per address, staggered (tcp_open_error).
class AddressTries {
public:
    explicit AddressTries(const addrinfo* addresses) {
        for (const addrinfo* a = addresses; a != nullptr && addresses_.size() < max_addresses; a = a->ai_next)
            addresses_.push_back(a);
    }
    ~AddressTries() {
        for (const pollfd& p : trying_) ::close(p.fd);
    }
    AddressTries(const AddressTries&) = delete;
    AddressTries& operator=(const AddressTries&) = delete;

    int run(Clock::time_point give_up) {
        Clock::time_point next_start = Clock::now();
        while (true) {
            const Clock::time_point now = Clock::now();
            if (next_ < addresses_.size() && (trying_.empty() || now >= next_start)) {
                if (start(*addresses_[next_++])) return 0;
                const auto left = std::max(give_up - now, Clock::duration::zero());
                next_start = now + left / static_cast<long>(addresses_.size() - next_ + 1);
                continue;
            }
            if (trying_.empty()) return refused_ ? ECONNREFUSED : other_error_;
            if (now >= give_up) return ETIMEDOUT;
            const Clock::time_point wake = next_ < addresses_.size() ? std::min(next_start, give_up) : give_up;
            const auto wait = std::chrono::ceil<std::chrono::milliseconds>(wake - now).count();
            const int ready = ::poll(trying_.data(), trying_.size(),
                                     static_cast<int>(std::clamp<long long>(wait, 0, 60000)));
            if (ready <= 0) continue;  // the time passed, or a signal
            for (std::size_t i = trying_.size(); i-- > 0;) {
                if (trying_[i].revents == 0) continue;
                int error = 0;
                socklen_t length = sizeof error;
                ::getsockopt(trying_[i].fd, SOL_SOCKET, SO_ERROR, &error, &length);
                if (error == 0) return 0;
                if (error == EINPROGRESS || error == EALREADY) continue;
                note(error);
                ::close(trying_[i].fd);
                trying_.erase(trying_.begin() + static_cast<std::ptrdiff_t>(i));
            }
        }
    }

private:
    static constexpr std::size_t max_addresses = 16;

    // Whether the connection opened at once.
    bool start(const addrinfo& a) {
        const int fd = ::socket(a.ai_family, a.ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a.ai_protocol);
        if (fd < 0) {
            note(errno);
            return false;
        }
        if (::connect(fd, a.ai_addr, a.ai_addrlen) == 0) {
            ::close(fd);
            return true;
        }
        if (errno == EINPROGRESS || errno == EINTR) {
            trying_.push_back({fd, POLLOUT, 0});
        } else {
            note(errno);
            ::close(fd);
        }
        return false;
    }
    void note(int error) {
        if (error == ECONNREFUSED) refused_ = true;
        else if (other_error_ == 0) other_error_ = error;
    }

    std::vector<const addrinfo*> addresses_;
    std::size_t next_ = 0;
    std::vector<pollfd> trying_;
    bool refused_ = false;
    int other_error_ = 0;
};

}  // namespace

int tcp_open_error(const addrinfo* addresses, Clock::time_point give_up) {
    return AddressTries(addresses).run(give_up);
}

std::string tcp_unreachable(const TcpEndpoint& endpoint, Clock::time_point give_up, NameLookup lookup) {
    const std::string limit = std::to_string(std::max<long long>(
                                  1, std::chrono::ceil<std::chrono::seconds>(give_up - Clock::now()).count())) +
                              " s";
    bool timed_out = false;
    const NameLookups::Found addresses = name_lookups().find(endpoint, give_up, lookup, timed_out);
    if (timed_out) return "was not found by name within " + limit;
    if (!addresses) return {};
    const int error = tcp_open_error(addresses.get(), give_up);
    if (error == 0) return {};
    if (error == ETIMEDOUT) return "did not answer within " + limit;
    if (error == ECONNREFUSED) return "refused the connection";
    return "could not be reached: " + std::generic_category().message(error);
}

ConnectTurn::ConnectTurn(std::string_view definition, const OdbcSettings& odbc, long login_timeout_s)
    : give_up_(Clock::now() + std::chrono::seconds(login_timeout_s)), use_(connect_locale_use(odbc.driver)) {
    if (use_ == LocaleUse::none) return;
    const std::string failed = "Cannot connect on [" + std::string(definition) + "]: ";
    if (const TcpEndpoint server = tcp_endpoint_of(odbc); !server.host.empty())
        if (const std::string why = tcp_unreachable(server, give_up_); !why.empty())
            throw EDBEngineError(failed + server.host + " port " + server.port + " " + why, DbErrorKind::connection,
                                 "08001");
    if (!turns().take(use_ == LocaleUse::sets, std::chrono::ceil<std::chrono::milliseconds>(give_up_ - Clock::now())))
        throw EDBEngineError(
            failed + "another connection was still being opened after " + std::to_string(login_timeout_s) + " s",
            DbErrorKind::connection, "HYT00");
}

ConnectTurn::~ConnectTurn() {
    if (use_ != LocaleUse::none) turns().give_back(use_ == LocaleUse::sets);
}

long ConnectTurn::login_timeout_left_s() const {
    return std::max<long>(1, std::chrono::round<std::chrono::seconds>(give_up_ - Clock::now()).count());
}

}  // namespace tovrel::data
