#pragma once
// What one ODBC connect waits for before its driver runs. Drivers touch the process's
// locale while they connect, and the C library frees a locale's old name when another
// thread sets it: psqlODBC sets LC_CTYPE on every connect (and reads back the name it
// got), FreeTDS reads the LC_ALL name (when /etc/freetds/locales.conf exists) and the
// codeset, SQLite's driver touches none. So a connect of a driver that sets the locale
// runs alone, those that only read it run together, and SQLite's runs whenever it comes.
//
// A connect that may hang never holds a turn while it does: before taking one, the
// server's TCP port is reached within the login timeout, so a server that refuses or
// drops the connection fails there, outside every turn. What the driver does once it is
// reached (a server that accepts the connection and never answers the login) holds the
// turn until the driver's own login timeout.
#include <chrono>
#include <string>
#include <string_view>

#include "platform/data/connection_settings.hpp"

namespace tovrel::data {

// How a driver's connect uses the process's locale; unknown drivers count as setting it.
enum class LocaleUse { none, reads, sets };
LocaleUse connect_locale_use(const std::string& odbc_driver);

// The TCP endpoint the driver will connect to, when the definition names one plainly:
// Server a host name or address (not a socket folder, not host\instance), Port a number,
// and ODBCAdvanced naming neither again. Empty host: none.
struct TcpEndpoint {
    std::string host, port;
};
TcpEndpoint tcp_endpoint_of(const OdbcSettings& odbc);

// Whether a TCP connection to the endpoint opens within `limit`: empty when it does (or
// the name does not resolve, which the driver then reports), else why not.
std::string tcp_unreachable(const TcpEndpoint& endpoint, std::chrono::milliseconds limit);

// Held from before a connect until after it: reaches the server, then waits in turn, at
// most the login timeout each. Throws EDBEngineError (a connection error naming the
// definition) when either fails.
class ConnectTurn {
public:
    ConnectTurn(std::string_view definition, const OdbcSettings& odbc, long login_timeout_s);
    ~ConnectTurn();
    ConnectTurn(const ConnectTurn&) = delete;
    ConnectTurn& operator=(const ConnectTurn&) = delete;

private:
    LocaleUse use_;
};

}  // namespace tovrel::data
