#pragma once
// Driver calls that wait on a database server and that no driver limit bounds (the start
// and end of a transaction, a connection's close), run on worker threads so that the
// thread that needs one can stop waiting for it. A call past its bound is left to its
// worker, which finishes it whenever the server answers (or its link drops) and then
// runs what the caller left for it (freeing the connection's handle): the caller gives
// the connection up, never waits on. Workers are made as needed and end after a spell
// idle; one left waiting on a silent server is one thread, and there are at most as many
// as connections were open to it.
#include <chrono>
#include <cstddef>
#include <functional>

namespace tovrel::data {

// Runs `call` on a worker and waits for it at most `limit`. True when it ended within
// that (`call` owns what it uses: it may outlive the caller's frame); false when it is left to its worker, which runs `when_left` once `call` has
// returned. Also false, at once, when no worker could be started (`call` not run, and
// `when_left` run here).
bool run_bounded(std::function<void()> call, std::chrono::milliseconds limit, std::function<void()> when_left);

// Runs `work` on a worker without waiting for it. False when `pending_limit` pieces of
// work are in flight already, or no worker could be started: `work` is not run then.
bool run_detached(std::function<void()> work, std::size_t pending_limit);

// At the process's end: waits up to `limit` for the work in flight (bounded calls left
// behind, detached work) and says whether none is left.
bool settle_server_calls(std::chrono::milliseconds limit);

}  // namespace tovrel::data
