#pragma once
// Closes connections that nobody waits for on threads of their own. Closing a connection
// talks to its server (a driver unprepares its statements and rolls back an open
// transaction first), and a server that has gone silent answers none of it: the idle
// connections dropped beside a dead one, or the one a lease has just given up, must not
// hold the request that let them go, nor one another: each closes on a worker of its own
// (server_calls.hpp), so that a silent server's connections never delay another's.
#include <chrono>
#include <memory>

namespace tovrel::data {

class PhysicalConnection;

// Closes `conn` on a worker when it has a link to a server, at once otherwise. When many
// closes are still waiting on their servers, or no worker can be started, it is left as
// it is: its socket closes with the process.
void close_elsewhere(std::unique_ptr<PhysicalConnection> conn) noexcept;

// At the process's end: waits up to `limit` for the closes (and the calls given up on)
// still waiting on their servers; true when none is left. Those left end with the process.
bool connections_closed_by(std::chrono::milliseconds limit);

}  // namespace tovrel::data
