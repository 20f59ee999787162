/*
 * Lends web modules to requests, building them on demand up to a limit and reusing them
 * afterwards. A request first tries its thread's own slot without a lock, then the shared idle
 * list, then the other slots, and only then builds a module or is refused with 503. Checking the
 * headers and handling the request each take a separate lease, so the two steps may run on
 * different modules. A lease's destructor returns the module even when an exception passes
 * through.
 */
#include "platform/web/web_module.hpp"

#include "platform/web/engine.hpp"
#include "platform/web/exceptions.hpp"
#include "platform/web/log.hpp"

namespace tovrel::web {

// Holds a module for one request and gives it back to the pool afterwards.
class WebModulePool::Lease {
public:
    Lease(WebModulePool& pool, std::unique_ptr<TWebModule> module) : pool_(pool), module_(std::move(module)) {}
    ~Lease() {
        // A refused request leaves the lease empty, and then there is nothing to give back.
        if (module_) pool_.release(std::move(module_));
    }
    explicit operator bool() const noexcept { return module_ != nullptr; }
    TWebModule* operator->() const noexcept { return module_.get(); }

private:
    WebModulePool& pool_;
    std::unique_ptr<TWebModule> module_;
};

WebModulePool::WebModulePool(Factory factory, std::size_t max_active)
    : factory_(std::move(factory)), max_active_(max_active) {}

WebModulePool::~WebModulePool() {
    // Slots hold raw pointers, so parked modules must be deleted by hand; those in idle_ free
    // themselves.
    for (auto& slot : parked_) delete slot.module.exchange(nullptr);
}

// Threads are numbered on first use and wrap around at thread_slots, so two may share a slot. That
// costs speed but not correctness, because slots change hands by atomic exchange.
WebModulePool::Slot& WebModulePool::own_slot() noexcept {
    static std::atomic<std::size_t> threads{0};
    static thread_local const std::size_t index = threads.fetch_add(1, std::memory_order_relaxed) % thread_slots;
    return parked_[index];
}

std::unique_ptr<TWebModule> WebModulePool::take_parked() {
    for (auto& slot : parked_)
        if (TWebModule* module = slot.module.exchange(nullptr, std::memory_order_acquire))
            return std::unique_ptr<TWebModule>(module);
    return nullptr;
}

std::unique_ptr<TWebModule> WebModulePool::acquire(http::Response& response) {
    if (TWebModule* module = own_slot().module.exchange(nullptr, std::memory_order_acquire))
        return std::unique_ptr<TWebModule>(module);
    {
        std::lock_guard guard(lock_);
        if (!idle_.empty()) {
            auto module = std::move(idle_.back());
            idle_.pop_back();
            return module;
        }
        // A module parked in another thread's slot is idle too: a new one is built
        // (or the request refused) only when every module is busy.
        if (auto module = take_parked()) return module;
        if (created_ >= max_active_) {
            response.status = 503;
            response.set_header("Content-Type", "text/plain;charset=utf-8");
            response.body = "Maximum number of concurrent connections exceeded";
            response.close = true;
            return nullptr;
        }
        // Counted before building, so threads building at once cannot pass the limit together; a
        // failed build gives its place back below.
        ++created_;
    }
    // Built outside the pool lock: building an engine compiles routes and logs.
    try {
        return factory_();
    } catch (...) {
        std::lock_guard guard(lock_);
        --created_;
        throw;
    }
}

void WebModulePool::release(std::unique_ptr<TWebModule> module) {
    TWebModule* vacant = nullptr;
    // Parks the module only if the slot is empty; otherwise it goes to idle_, as when another
    // thread sharing the slot parked first.
    if (own_slot().module.compare_exchange_strong(vacant, module.get(), std::memory_order_release,
                                                  std::memory_order_relaxed)) {
        static_cast<void>(module.release());  // the slot owns it now
        return;
    }
    std::lock_guard guard(lock_);
    idle_.push_back(std::move(module));
}

bool WebModulePool::accept_headers(const http::Request& request, http::Response& response) {
    Lease module(*this, acquire(response));
    // The refusal is already written in the response by acquire.
    if (!module) return false;
    return module->Engine().CheckRequestSize(request, response);
}

void WebModulePool::handle(http::Request& request, http::Response& response) {
    try {
        Lease module(*this, acquire(response));
        if (module) module->Engine().Execute(request, response);
    } catch (const std::exception& e) {
        // Only the building of a module can end here; the engine answers its own failures.
        log::Error(std::string("[") + class_name_of(e) + "] " + std::string(errors::message_of(e)));
        // Starts from a fresh response, so nothing set before the failure is sent along with the
        // 500.
        response = http::Response{};
        response.status = 500;
        response.set_header("Content-Type", "text/plain;charset=utf-8");
        response.body = errors::message_of(e);
    }
}

std::size_t WebModulePool::created() const {
    std::lock_guard guard(lock_);
    return created_;
}

std::size_t WebModulePool::idle() const {
    std::lock_guard guard(lock_);
    std::size_t parked = 0;
    // Slots change without the lock, so under load this count is a snapshot.
    for (const auto& slot : parked_) parked += slot.module.load(std::memory_order_relaxed) != nullptr;
    return idle_.size() + parked;
}

}  // namespace tovrel::web
