#include "platform/data/connection_closer.hpp"

#include "platform/data/backend.hpp"
#include "platform/data/server_calls.hpp"

namespace tovrel::data {
namespace {

// Closes in flight at most: past that, against servers that answer none of them, a
// connection is left as it is and its socket closes with the process.
constexpr std::size_t closes_in_flight = 256;

}  // namespace

void close_elsewhere(std::unique_ptr<PhysicalConnection> conn) noexcept {
    if (!conn || !conn->has_link()) return;  // closes here: nothing to wait for
    // Not closed when it cannot go to a worker: left to the process's end.
    (void)run_detached([raw = conn.release()] { delete raw; }, closes_in_flight);
}

bool connections_closed_by(std::chrono::milliseconds limit) { return settle_server_calls(limit); }

}  // namespace tovrel::data
