#pragma once
// The web-request layer between the HTTP server and the engines: a pool of web
// modules (each owning one engine), created on demand, at most `max_active` at a
// time, idle ones reused. Each request is served by one module.
//
// A request takes a module twice (header check, then the request itself), each time on
// the thread that runs that step; the two may differ, since a stand-in thread may run
// the second. Each thread first looks in a slot of its own, taken and filled with one
// atomic exchange, and only then in the locked list of idle modules.
#include <array>
#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/http/server.hpp"

namespace tovrel::web {

class TMVCEngine;

class TWebModule {
public:
    virtual ~TWebModule() = default;
    virtual TMVCEngine& Engine() = 0;
};

class WebModulePool final : public http::RequestHandler {
public:
    using Factory = std::function<std::unique_ptr<TWebModule>()>;
    static constexpr std::size_t default_max_active = 4096;

    explicit WebModulePool(Factory factory, std::size_t max_active = default_max_active);
    ~WebModulePool() override;

    bool accept_headers(const http::Request& request, http::Response& response) override;
    void handle(http::Request& request, http::Response& response) override;

    std::size_t created() const;  // modules that exist (busy or idle)
    std::size_t idle() const;

private:
    class Lease;
    std::unique_ptr<TWebModule> acquire(http::Response& response);
    void release(std::unique_ptr<TWebModule> module);
    std::unique_ptr<TWebModule> take_parked();  // any thread's parked module, under lock_

    // Threads share a slot when there are more of them than slots.
    static constexpr std::size_t thread_slots = 64;
    struct alignas(64) Slot {
        std::atomic<TWebModule*> module{nullptr};
    };
    Slot& own_slot() noexcept;

    Factory factory_;
    std::size_t max_active_;
    mutable std::mutex lock_;
    std::vector<std::unique_ptr<TWebModule>> idle_;
    std::size_t created_ = 0;
    std::array<Slot, thread_slots> parked_;  // idle modules too, one per slot
};

}  // namespace tovrel::web
