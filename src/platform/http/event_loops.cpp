#include "platform/http/event_loops.hpp"

#include <boost/asio/executor_work_guard.hpp>
#include <fcntl.h>
#include <malloc.h>
#include <pthread.h>
#include <sys/types.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <latch>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <list>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/base/server_wait.hpp"

namespace tovrel::http {
namespace net = boost::asio;
using Clock = std::chrono::steady_clock;

namespace {

struct Loop {
    net::io_context io;
    std::optional<net::executor_work_guard<net::io_context::executor_type>> work;
    std::thread owner;
    // How the stop tells an owner that has ended from one held in a request.
    std::atomic<base::ServerWaits*> owner_waits{nullptr};
    std::atomic<bool> owner_ended{false};
    // Set by the owner thread once it runs: how the watchdog tells a held owner from one
    // that only waits for a CPU.
    std::atomic<pid_t> owner_tid{0};
    clockid_t owner_clock{};
    // Written by the threads serving the loop, read by the watchdog.
    std::atomic<unsigned> runners{0};       // threads running the loop now
    std::atomic<unsigned> busy{0};          // of those, the ones inside a request
    std::atomic<std::uint64_t> started{0};  // requests begun on the loop
    // The watchdog's own notes.
    std::uint64_t held_since_started = ~std::uint64_t{0};
    Clock::time_point held_since;
    std::chrono::nanoseconds held_since_cpu{-1};
};

std::chrono::nanoseconds cpu_time(clockid_t clock) {
    timespec t{};
    if (clock_gettime(clock, &t) != 0) return std::chrono::nanoseconds(-1);
    return std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec);
}

// The scheduler state of a thread of this process ('R', 'S', 'D', ...), or '\0' when it
// cannot be read.
char thread_state(pid_t tid) {
    char path[64];
    std::snprintf(path, sizeof path, "/proc/self/task/%d/stat", static_cast<int>(tid));
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return '\0';
    char text[512];
    const ssize_t n = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    if (n <= 0) return '\0';
    text[n] = '\0';
    // "tid (name) S ...": the name may hold anything, the state follows its last ')'.
    const char* end = std::strrchr(text, ')');
    return end && end[1] == ' ' ? end[2] : '\0';
}

thread_local Loop* current_loop = nullptr;

// How long a stop waits for the threads serving requests before it leaves behind those
// that wait on a remote server.
constexpr std::chrono::seconds stop_grace{1};

void release_free_memory() {
#ifdef __GLIBC__
    malloc_trim(0);
#endif
}

// Counts the calling thread as a runner of `loop` while it lives.
struct Runner {
    explicit Runner(Loop& loop) : loop_(loop) {
        current_loop = &loop;
        loop.runners.fetch_add(1);
    }
    ~Runner() {
        loop_.runners.fetch_sub(1);
        current_loop = nullptr;
    }
    Loop& loop_;
};

}  // namespace

struct EventLoops::Impl {
    Options options;
    std::vector<std::unique_ptr<Loop>> loops;
    std::atomic<bool> running{false};

    std::mutex lock;  // guards the stand-in list and the watchdog's sleep
    std::condition_variable wake;
    std::thread watchdog;
    struct StandIn {
        std::thread thread;
        std::atomic<bool> done{false};
        std::atomic<base::ServerWaits*> waits{nullptr};
    };
    std::list<StandIn> stand_ins;
    bool left_threads = false;  // the stop left threads waiting on a server (see stop)

    void watch();
    void stand_in(Loop& loop, StandIn& self);
    template <class Serving>
    static bool ended_or_left(std::vector<Serving>& serving);
};

EventLoops::EventLoops(Options options) : impl_(std::make_unique<Impl>()) {
    if (options.loops == 0) options.loops = std::max(1u, std::thread::hardware_concurrency());
    if (options.max_stand_ins == 0) options.max_stand_ins = 256;
    impl_->options = options;
    for (unsigned n = 0; n < options.loops; ++n) impl_->loops.push_back(std::make_unique<Loop>());
}

// A failed stop ends the process: loops left running would go on over freed state.
// NOLINTNEXTLINE(bugprone-exception-escape): see above
EventLoops::~EventLoops() {
    stop();
    // Threads the stop left behind may still be inside a handler of these loops: what
    // they hold stays, as the process ends soon.
    if (impl_->left_threads) (void)impl_.release();
}

std::size_t EventLoops::size() const noexcept { return impl_->loops.size(); }
net::io_context& EventLoops::loop(std::size_t index) noexcept { return impl_->loops[index]->io; }

std::size_t EventLoops::threads() const noexcept {
    std::size_t n = 0;
    for (const auto& loop : impl_->loops) n += loop->runners.load();
    return n;
}

void EventLoops::start() {
    auto& i = *impl_;
    if (i.running.exchange(true)) return;
    // Returns once every thread runs its own code: what a thread does first (a
    // sanitizer's checks among it) then never meets a process that has run out of
    // descriptors or memory since.
    std::latch running(static_cast<std::ptrdiff_t>(i.loops.size()) + 1);
    for (auto& loop : i.loops) {
        loop->io.restart();
        loop->work.emplace(loop->io.get_executor());
        loop->owner_tid.store(0);
        loop->owner_ended.store(false);
        loop->owner = std::thread([&l = *loop, &running] {
            l.owner_waits.store(&base::this_thread_server_waits());
            running.count_down();
            clockid_t clock{};
            if (pthread_getcpuclockid(pthread_self(), &clock) == 0) {
                l.owner_clock = clock;
                l.owner_tid.store(gettid());
            }
            {
                Runner runner(l);
                l.io.run();
            }
            l.owner_ended.store(true);
        });
    }
    i.watchdog = std::thread([&i, &running] {
        running.count_down();
        i.watch();
    });
    running.wait();
}

void EventLoops::stop() {
    auto& i = *impl_;
    if (!i.running.exchange(false)) return;
    {
        std::lock_guard guard(i.lock);
        i.wake.notify_all();
    }
    i.watchdog.join();
    for (auto& loop : i.loops) {
        loop->work.reset();
        loop->io.stop();
    }
    struct Serving {
        std::thread& thread;
        std::atomic<bool>& ended;
        std::atomic<base::ServerWaits*>& waits;
    };
    std::vector<Serving> serving;
    for (auto& loop : i.loops) serving.push_back({loop->owner, loop->owner_ended, loop->owner_waits});
    for (auto& s : i.stand_ins) serving.push_back({s.thread, s.done, s.waits});
    i.left_threads = !Impl::ended_or_left(serving);
    i.stand_ins.clear();         // joined or detached
    if (i.left_threads) return;  // a loop still runs on a thread left behind: its handlers stay queued
    for (auto& loop : i.loops) {
        loop->io.restart();
        loop->io.poll();
    }
}

// Joins every thread that ends within the stop's grace; past it, a thread still inside a
// request and waiting on a remote server (a database that has gone silent) is left
// behind, detached: the stop does not wait on a server. A thread doing anything else (the
// embedded database's commit) is waited for. False when a thread was left.
template <class Serving>
bool EventLoops::Impl::ended_or_left(std::vector<Serving>& serving) {
    const auto all_ended = [&] { return std::ranges::all_of(serving, [](const Serving& s) { return s.ended.load(); }); };
    const auto grace_end = Clock::now() + stop_grace;
    while (!all_ended() && Clock::now() < grace_end) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    bool left = false;
    if (!all_ended()) {
        // From here on a thread leaving a server wait parks instead of going on.
        base::abandon_server_waits();
        const auto settled = [](const Serving& s) {
            const base::ServerWaits* waits = s.waits.load();
            return s.ended.load() || (waits && (waits->depth.load() > 0 || waits->parked.load()));
        };
        while (!std::ranges::all_of(serving, settled)) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        for (Serving& s : serving) {
            if (s.ended.load()) continue;
            s.thread.detach();
            left = true;
        }
    }
    for (Serving& s : serving)
        if (s.thread.joinable()) s.thread.join();
    return !left;
}

// A stand-in serves its loop one handler at a time and leaves once another thread of
// the loop is free: that one serves the loop again on its own.
void EventLoops::Impl::stand_in(Loop& loop, StandIn& self) {
    self.waits.store(&base::this_thread_server_waits());
    {
        Runner runner(loop);
        while (running.load() && !loop.io.stopped()) {
            loop.io.run_one_for(std::chrono::milliseconds(20));
            if (static_cast<int>(loop.runners.load()) - static_cast<int>(loop.busy.load()) >= 2) break;
        }
    }
    self.done.store(true);
}

// Looks at every loop each tick (often while requests run, rarely when all is idle). A
// loop whose threads are all inside requests and that began no request since the last
// look for a whole budget is held: it gets a stand-in, unless its thread is only waiting
// for a CPU (see stand_in_due).
//
// Once the loops have been idle for a second after serving, the allocator gives the
// memory that requests freed back to the system: a burst of heavy requests (a statement
// that materialises millions of rows) would otherwise leave the process at its peak.
void EventLoops::Impl::watch() {
    const auto budget = options.budget;
    const auto busy_tick = std::max(std::chrono::milliseconds(1), budget / 2);
    const auto idle_tick = std::chrono::milliseconds(20);
    const auto trim_after = std::chrono::seconds(1);
    std::uint64_t served_at_last_trim = 0, served_seen = 0;
    auto idle_since = Clock::now();
    std::unique_lock guard(lock);
    while (running.load()) {
        bool any_busy = false;
        std::uint64_t served = 0;
        const auto now = Clock::now();
        for (auto& loop : loops) {
            const unsigned runners = loop->runners.load(), busy = loop->busy.load();
            const std::uint64_t started = loop->started.load();
            any_busy = any_busy || busy > 0;
            served += started;
            if (runners == 0 || busy < runners) {
                loop->held_since_started = ~std::uint64_t{0};
                continue;
            }
            const pid_t owner = loop->owner_tid.load();
            if (loop->held_since_started != started) {
                loop->held_since_started = started;
                loop->held_since = now;
                loop->held_since_cpu = owner ? cpu_time(loop->owner_clock) : std::chrono::nanoseconds(-1);
                continue;
            }
            if (now - loop->held_since < budget) continue;
            // Past the budget: only now is the owner's state worth a read of /proc.
            const auto cpu_now = owner ? cpu_time(loop->owner_clock) : std::chrono::nanoseconds(-1);
            const bool cpu_known = loop->held_since_cpu.count() >= 0 && cpu_now.count() >= 0;
            if (!stand_in_due(cpu_known ? thread_state(owner) : '\0', cpu_now - loop->held_since_cpu,
                              now - loop->held_since, budget))
                continue;
            std::erase_if(stand_ins, [](StandIn& s) {
                if (!s.done.load()) return false;
                s.thread.join();
                return true;
            });
            if (stand_ins.size() >= options.max_stand_ins) continue;
            auto& s = stand_ins.emplace_back();
            try {
                s.thread = std::thread([this, &l = *loop, &s] { stand_in(l, s); });
            } catch (const std::system_error&) {
                stand_ins.pop_back();  // no thread to be had now: the next look tries again
                continue;
            }
            loop->held_since_started = ~std::uint64_t{0};
        }
        if (any_busy || served != served_seen) {
            served_seen = served;
            idle_since = now;
        } else if (served != served_at_last_trim && now - idle_since >= trim_after) {
            served_at_last_trim = served;
            guard.unlock();
            release_free_memory();
            guard.lock();
        }
        wake.wait_for(guard, any_busy ? busy_tick : idle_tick);
    }
}

bool stand_in_due(char thread_state, std::chrono::nanoseconds cpu_used, std::chrono::nanoseconds elapsed,
                  std::chrono::nanoseconds budget) noexcept {
    if (elapsed < budget) return false;
    if (elapsed >= 4 * budget) return true;
    if (thread_state != 'R') return true;  // asleep on a lock, I/O or the database, or unknown
    return cpu_used * 2 >= elapsed;        // running a long request itself
}

EventLoops::Busy::Busy() noexcept : loop_(current_loop) {
    if (auto* loop = static_cast<Loop*>(loop_)) {
        loop->started.fetch_add(1, std::memory_order_relaxed);
        loop->busy.fetch_add(1);
    }
}

EventLoops::Busy::~Busy() {
    if (auto* loop = static_cast<Loop*>(loop_)) loop->busy.fetch_sub(1);
}

}  // namespace tovrel::http
