#pragma once
// What one ODBC connect waits for before its driver runs. Drivers touch the process's
// locale while they connect, and the C library frees a locale's old name when another
// thread sets it: psqlODBC sets LC_CTYPE on every connect (and reads back the name it
// got), FreeTDS reads the LC_ALL name (when /etc/freetds/locales.conf exists) and the
// codeset, SQLite's driver touches none. So a connect of a driver that sets the locale
// runs alone, those that only read it run together, and SQLite's runs whenever it comes.
//
// A connect that may hang never holds a turn while it does: before taking one, the
// server's TCP port is reached, so a server that refuses or drops the connection fails
// there, outside every turn. What the driver does once it is reached (a server that
// accepts the connection and never answers the login) holds the turn until the driver's
// own login timeout. The check, the wait for a turn and the driver's login share one
// login timeout.
#include <netdb.h>

#include <chrono>
#include <string>
#include <string_view>

#include "platform/data/connection_settings.hpp"

namespace tovrel::data {

// How a driver's connect uses the process's locale; unknown drivers count as setting it.
enum class LocaleUse { none, reads, sets };
LocaleUse connect_locale_use(const std::string& odbc_driver);

// The TCP endpoint the driver will connect to, when the definition tells it: the host
// of `Server` (or of an `Addr`/`Address` pair in ODBCAdvanced, which drivers take over
// it), in SQL Server's form "[tcp:]host[\instance][,port]", and the port of that form
// or of a `Port` key. Unknown (empty host) where the driver decides: a socket folder,
// another protocol ("np:"), a named instance without a port (the server's browser
// service tells it), no port at all, a freetds.conf or DSN name (`Servername`), or
// values that disagree.
struct TcpEndpoint {
    std::string host, port;
    bool operator==(const TcpEndpoint&) const = default;
};
TcpEndpoint tcp_endpoint_of(const OdbcSettings& odbc);

// A name lookup as getaddrinfo makes it (what it finds is freed with freeaddrinfo).
using NameLookup = int (*)(const char* host, const char* port, const addrinfo* hints, addrinfo** found);

// Whether a TCP connection to the endpoint opens before `give_up`: empty when it does (or
// the name does not resolve, which the driver then reports), else why not. The name
// lookup (of a host that is not an address as written) runs on a thread of its own and
// counts against the same time; connects that wait for the same name share one.
std::string tcp_unreachable(const TcpEndpoint& endpoint, std::chrono::steady_clock::time_point give_up,
                            NameLookup lookup = ::getaddrinfo);

// 0 when a TCP connection to one of the addresses opens before `give_up`, else the error
// that tells best why none did (ETIMEDOUT when one was still trying then, ECONNREFUSED
// when one refused). The next address is tried as soon as every earlier one failed, or
// once its share of the time left has passed while the earlier ones keep trying: any that
// opens will do.
int tcp_open_error(const addrinfo* addresses, std::chrono::steady_clock::time_point give_up);

// Held from before a connect until after it: reaches the server, then waits in turn,
// both within the login timeout, which the driver's login gets what is left of. Throws
// EDBEngineError (a connection error naming the definition) when either fails.
class ConnectTurn {
public:
    ConnectTurn(std::string_view definition, const OdbcSettings& odbc, long login_timeout_s);
    ~ConnectTurn();
    ConnectTurn(const ConnectTurn&) = delete;
    ConnectTurn& operator=(const ConnectTurn&) = delete;

    // The driver's login timeout: the time left, to the nearest whole second (the drivers
    // count whole seconds; a connect that met no wait keeps its whole login timeout), at
    // least one.
    long login_timeout_left_s() const;

private:
    std::chrono::steady_clock::time_point give_up_;
    LocaleUse use_;
};

}  // namespace tovrel::data
