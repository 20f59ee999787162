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

WebModulePool::~WebModulePool() = default;

std::unique_ptr<TWebModule> WebModulePool::acquire(http::Response& response) {
    {
        std::lock_guard guard(lock_);
        if (!idle_.empty()) {
            auto module = std::move(idle_.back());
            idle_.pop_back();
            return module;
        }
        if (created_ >= max_active_) {
            response.status = 503;
            response.set_header("Content-Type", "text/plain;charset=utf-8");
            response.body = "Maximum number of concurrent connections exceeded";
            response.close = true;
            return nullptr;
        }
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
    std::lock_guard guard(lock_);
    idle_.push_back(std::move(module));
}

bool WebModulePool::accept_headers(const http::Request& request, http::Response& response) {
    Lease module(*this, acquire(response));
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
    return idle_.size();
}

}  // namespace tovrel::web
