#pragma once
// The event loops that serve connections: one io_context per loop, each run by a thread
// of its own, and request handlers run in place on the thread that read the request, so
// that a short request never wakes another thread.
//
// Handlers may block (a database statement, a round trip to a remote server). A request
// that holds its loop's thread past a short budget must not hold the other connections
// of that loop: a watchdog then hands the loop to a stand-in thread, which serves it
// beside the held one until a thread of the loop is free again, and then leaves.
//
// A request may change threads at two points only: between its header and its body,
// when a stand-in serves its loop, and in a commit group (platform/data/commit_group.hpp),
// whose leader runs a waiting member's write on its own thread. The handler's call for
// the complete request runs on one thread from start to end, so what a request keeps per
// thread for that call (a registered connection) stays its own.
#include <boost/asio/io_context.hpp>

#include <chrono>
#include <cstddef>
#include <memory>

namespace tovrel::http {

class EventLoops {
public:
    struct Options {
        unsigned loops = 0;                   // 0: one per core
        unsigned max_stand_ins = 0;           // 0: a default (256)
        std::chrono::milliseconds budget{5};  // a loop held this long gets a stand-in
    };

    explicit EventLoops(Options options);
    ~EventLoops();  // stops  NOLINT(bugprone-exception-escape): a failed stop ends the process
    EventLoops(const EventLoops&) = delete;
    EventLoops& operator=(const EventLoops&) = delete;

    std::size_t size() const noexcept;
    boost::asio::io_context& loop(std::size_t index) noexcept;

    // Starts the loops' threads and the watchdog; returns once each of them runs.
    void start();
    // Ends every loop (handlers being run finish first) and joins every thread. The
    // handlers still queued are then run on the calling thread, so that what they close
    // is closed.
    void stop();

    // Threads serving requests now, loops and stand-ins (for tests and figures).
    std::size_t threads() const noexcept;

    // Marks the calling loop thread busy with one request while it lives; on any other
    // thread it does nothing.
    class Busy {
    public:
        Busy() noexcept;
        ~Busy();
        Busy(const Busy&) = delete;
        Busy& operator=(const Busy&) = delete;

    private:
        void* loop_;
    };

    // Counts a connection of loop `index` while it lives: a loop whose threads all wait
    // for flushes to disk gets a stand-in at once only while it has other connections.
    class Connection {
    public:
        Connection(EventLoops& loops, std::size_t index) noexcept;
        ~Connection();
        Connection(const Connection&) = delete;
        Connection& operator=(const Connection&) = delete;

    private:
        void* loop_;
    };

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

// Whether a loop whose threads have all been inside requests for `elapsed` should get a
// stand-in, judged by one of its threads: its scheduler state now ('R' runnable, 'S'
// sleeping, 'D' waiting on I/O; anything else when unknown) and the CPU time it used in
// that interval. A runnable thread that used little CPU is only waiting for a CPU on a
// busy machine: another thread would wait too, so it gets none until four budgets have
// passed, so that a starved loop still moves on.
bool stand_in_due(char thread_state, std::chrono::nanoseconds cpu_used, std::chrono::nanoseconds elapsed,
                  std::chrono::nanoseconds budget) noexcept;

}  // namespace tovrel::http
