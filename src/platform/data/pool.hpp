#pragma once
// The pool of physical connections of one definition (owned by its runtime).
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

    // A connection for a lease: waits while POOL_MaximumItems are in use.
    std::unique_ptr<PhysicalConnection> take();
    // Takes a physical connection back: clean ones wait for the next lease.
    void give_back(std::unique_ptr<PhysicalConnection> conn) noexcept;
    PoolStats stats();

private:
    struct Idle {
        std::unique_ptr<PhysicalConnection> connection;
        const void* giver;  // the thread that gave it back
    };
    std::unique_ptr<PhysicalConnection> open();
    std::unique_ptr<PhysicalConnection> take_idle_locked(const std::unique_lock<std::mutex>& lock);

    DefinitionRuntime& runtime_;
    const bool pooled_;
    const std::size_t max_items_;
    const std::chrono::milliseconds wait_;
    std::mutex mutex_;
    std::condition_variable available_;
    std::vector<Idle> idle_;
    std::size_t in_use_ = 0;
    std::size_t waiting_ = 0;
};

}  // namespace tovrel::data
