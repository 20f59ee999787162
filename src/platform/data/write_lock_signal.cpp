#include "platform/data/write_lock_signal.hpp"

#include <map>

namespace tovrel::data {

void WriteLockSignal::wait(std::chrono::microseconds at_most) {
    std::unique_lock guard(lock_);
    const std::uint64_t seen = releases_;
    waiting_.fetch_add(1, std::memory_order_seq_cst);
    released_signal_.wait_for(guard, at_most, [&] { return releases_ != seen; });
    waiting_.fetch_sub(1, std::memory_order_relaxed);
}

void WriteLockSignal::released() noexcept {
    if (waiting_.load(std::memory_order_seq_cst) == 0) return;
    {
        std::lock_guard guard(lock_);
        ++releases_;
    }
    released_signal_.notify_all();
}

std::shared_ptr<WriteLockSignal> write_lock_signal_for(const std::string& path) {
    static std::mutex lock;
    static std::map<std::string, std::weak_ptr<WriteLockSignal>, std::less<>> by_path;
    std::lock_guard guard(lock);
    std::shared_ptr<WriteLockSignal> signal = by_path[path].lock();
    if (!signal) {
        std::erase_if(by_path, [](const auto& entry) { return entry.second.expired(); });
        signal = std::make_shared<WriteLockSignal>();
        by_path[path] = signal;
    }
    return signal;
}

}  // namespace tovrel::data
