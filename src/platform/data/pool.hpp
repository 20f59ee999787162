#pragma once
// The pool of physical connections of one definition (owned by its runtime).
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/data/backend.hpp"

namespace tovrel::data {

class DefinitionRuntime;

class ConnectionPool {
public:
    explicit ConnectionPool(DefinitionRuntime& runtime);
    ~ConnectionPool();  // the idle connections close elsewhere (connection_closer.hpp)

    // A connection idle for longer is checked alive before a lease takes it: a restart
    // of the database or a dropped link then costs no request. One given back more
    // recently is taken as it is, without a round trip; should its link be lost, the
    // lease's first statement finds it and may run again on a new connection
    // (TFDConnection::reopened_after).
    static constexpr std::chrono::milliseconds check_idle_after{1000};

    struct Taken {
        std::unique_ptr<PhysicalConnection> connection;
        bool pooled;  // it served an earlier lease; not opened for this one
    };
    // A connection for a lease: waits while POOL_MaximumItems are in use.
    Taken take();
    // A new connection in place of a lease's connection whose link was lost: it takes the
    // lease's place, and the idle connections are closed, as most likely lost with it.
    std::unique_ptr<PhysicalConnection> reopen();
    // A lease went on with the connection reopen() gave it (the `reopened` counter).
    void count_reopened();
    // Takes a physical connection back: clean ones wait for the next lease, unless older
    // than POOL_MaximumAge.
    void give_back(std::unique_ptr<PhysicalConnection> conn) noexcept;
    PoolStats stats();

private:
    struct Idle {
        std::unique_ptr<PhysicalConnection> connection;
        const void* giver;                            // the thread that gave it back
        std::chrono::steady_clock::time_point since;  // when
        bool due_check(std::chrono::steady_clock::time_point now) const { return now - since >= check_idle_after; }
    };
    std::unique_ptr<PhysicalConnection> open();
    Idle take_idle_locked(const std::unique_lock<std::mutex>& lock);

    DefinitionRuntime& runtime_;
    const bool pooled_;
    const std::size_t max_items_;
    const std::chrono::milliseconds wait_;
    const std::chrono::milliseconds maximum_age_;  // 0: none
    std::mutex mutex_;
    std::condition_variable available_;
    std::vector<Idle> idle_;
    std::size_t in_use_ = 0;
    std::size_t waiting_ = 0;
    std::size_t checked_ = 0, found_dead_ = 0, closed_aged_ = 0, reopened_ = 0;
    std::atomic<std::size_t> opened_{0};
};

}  // namespace tovrel::data
