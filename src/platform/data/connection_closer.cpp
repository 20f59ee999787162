#include "platform/data/connection_closer.hpp"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>

#include "platform/data/backend.hpp"

namespace tovrel::data {
namespace {

class Closer {
public:
    ~Closer() {
        {
            const std::lock_guard guard(lock_);
            stopping_ = true;
        }
        queued_signal_.notify_one();
        if (thread_.joinable()) thread_.join();
    }

    // False when no closing thread could be started: the caller closes it.
    bool take(std::unique_ptr<PhysicalConnection>& conn) {
        const std::lock_guard guard(lock_);
        if (!thread_.joinable()) {
            try {
                thread_ = std::thread([this] { run(); });
            } catch (const std::system_error&) { return false; }
        }
        queue_.push_back(std::move(conn));
        queued_signal_.notify_one();
        return true;
    }

private:
    void run() {
        std::unique_lock guard(lock_);
        while (true) {
            queued_signal_.wait(guard, [&] { return stopping_ || !queue_.empty(); });
            if (queue_.empty()) return;  // stopping, with nothing left to close
            std::unique_ptr<PhysicalConnection> next = std::move(queue_.front());
            queue_.pop_front();
            guard.unlock();
            next.reset();
            guard.lock();
        }
    }

    std::mutex lock_;
    std::condition_variable queued_signal_;
    std::deque<std::unique_ptr<PhysicalConnection>> queue_;
    bool stopping_ = false;
    std::thread thread_;
};

Closer& closer() {
    static Closer one;
    return one;
}

}  // namespace

void close_elsewhere(std::unique_ptr<PhysicalConnection> conn) noexcept {
    if (!conn || !conn->has_link()) return;  // closes here: nothing to wait for
    if (!closer().take(conn)) conn.reset();
}

}  // namespace tovrel::data
