#pragma once
// Closes connections that nobody waits for on a thread of its own. Closing a connection
// talks to its server (a driver unprepares its statements and rolls back an open
// transaction first), and a server that has gone silent answers none of it: the idle
// connections dropped beside a dead one, or the one a lease has just given up, must not
// hold the request that let them go.
#include <memory>

namespace tovrel::data {

class PhysicalConnection;

// Closes `conn` on the closing thread when it has a link to a server, at once otherwise
// (or when no thread can be started). Connections handed over are closed in order; the
// process's exit waits for the ones still queued.
void close_elsewhere(std::unique_ptr<PhysicalConnection> conn) noexcept;

}  // namespace tovrel::data
