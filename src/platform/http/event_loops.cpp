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
#include <semaphore>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/base/flush_wait.hpp"
#include "platform/base/server_wait.hpp"

namespace tovrel::http {
namespace net = boost::asio;
using Clock = std::chrono::steady_clock;

namespace {

struct Loop {
    // Before the io_context: connections its handlers keep alive end with it.
    std::atomic<unsigned> connections{0};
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
    std::atomic<unsigned> runners{0};           // threads running the loop now
    std::atomic<unsigned> busy{0};              // of those, the ones inside a request
    std::atomic<std::uint64_t> started{0};      // requests begun on the loop
    base::FlushWaits flush_waits;               // of those, the ones waiting for a flush now
    std::atomic<unsigned> stand_ins_coming{0};  // sent by the watchdog, not yet running it
    EventLoops::Impl* watcher = nullptr;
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
// How long a stand-in that left its loop waits to be handed another before it ends.
constexpr std::chrono::milliseconds stand_in_linger{250};

void release_free_memory() {
#ifdef __GLIBC__
    malloc_trim(0);
#endif
}

// Counts the calling thread as a runner of `loop` while it lives.
struct Runner {
    explicit Runner(Loop& loop) : loop_(loop) {
        current_loop = &loop;
        base::this_thread_flush_waits() = &loop.flush_waits;
        loop.runners.fetch_add(1);
    }
    ~Runner() {
        loop_.runners.fetch_sub(1);
        base::this_thread_flush_waits() = nullptr;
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
    std::atomic<bool> look_now{false};  // a loop's threads all began waiting for flushes
    std::thread watchdog;
    struct StandIn {
        std::thread thread;
        std::atomic<bool> done{false};
        std::atomic<base::ServerWaits*> waits{nullptr};
        Loop* loop = nullptr;  // the loop it serves, or is handed while idle (null: leave)
        std::binary_semaphore handed{0};
    };
    std::list<StandIn> stand_ins;
    // Stand-ins that left their loop, waiting a while to be handed another: a new thread
    // starts with every cache it keeps per thread cold.
    std::vector<StandIn*> idle;
    std::atomic<std::size_t> idle_count{0};
    bool left_threads = false;  // the stop left threads waiting on a server (see stop)

    void watch();
    static bool flushes_held(const Loop& loop, unsigned runners);
    bool held_past_budget(Loop& loop, std::uint64_t started, Clock::time_point now);
    static void flush_wait_began(void* loop) noexcept;
    void stand_in(StandIn& self);
    Loop* next_loop(StandIn& self);
    bool send_stand_in(Loop& loop);
    template <class Serving>
    static bool ended_or_left(std::vector<Serving>& serving);
};

EventLoops::EventLoops(Options options) : impl_(std::make_unique<Impl>()) {
    if (options.loops == 0) options.loops = std::max(1u, std::thread::hardware_concurrency());
    if (options.max_stand_ins == 0) options.max_stand_ins = 256;
    impl_->options = options;
    for (unsigned n = 0; n < options.loops; ++n) {
        auto& loop = *impl_->loops.emplace_back(std::make_unique<Loop>());
        loop.watcher = impl_.get();
        loop.flush_waits.began = &Impl::flush_wait_began;
        loop.flush_waits.context = &loop;
    }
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
    return n + impl_->idle_count.load();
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
        for (Impl::StandIn* s : i.idle) {
            s->loop = nullptr;
            s->handed.release();
        }
        i.idle.clear();
        i.idle_count.store(0);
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
// the loop is free: that one serves the loop again on its own. It then waits a while for
// the watchdog to hand it a loop again, and ends when none comes.
void EventLoops::Impl::stand_in(StandIn& self) {
    self.waits.store(&base::this_thread_server_waits());
    for (Loop* loop = self.loop; loop; loop = next_loop(self)) {
        Runner runner(*loop);
        loop->stand_ins_coming.fetch_sub(1);
        while (running.load() && !loop->io.stopped()) {
            loop->io.run_one_for(std::chrono::milliseconds(20));
            if (static_cast<int>(loop->runners.load()) - static_cast<int>(loop->busy.load()) >= 2) break;
        }
    }
    self.done.store(true);
}

Loop* EventLoops::Impl::next_loop(StandIn& self) {
    std::unique_lock guard(lock);
    if (!running.load()) return nullptr;  // the stop hands no more loops
    idle.push_back(&self);
    idle_count.fetch_add(1);
    guard.unlock();
    if (self.handed.try_acquire_for(stand_in_linger)) return self.loop;
    guard.lock();
    if (std::erase(idle, &self) != 0) {
        idle_count.fetch_sub(1);
        return nullptr;
    }
    guard.unlock();
    self.handed.acquire();  // handed a loop, or told to leave, just now
    return self.loop;
}

// Hands `loop` to an idle stand-in, or to a new one; false when none can be had now.
// Called with the lock held.
bool EventLoops::Impl::send_stand_in(Loop& loop) {
    if (!idle.empty()) {
        StandIn* s = idle.back();
        idle.pop_back();
        idle_count.fetch_sub(1);
        s->loop = &loop;
        loop.stand_ins_coming.fetch_add(1);
        s->handed.release();
        return true;
    }
    std::erase_if(stand_ins, [](StandIn& s) {
        if (!s.done.load()) return false;
        s.thread.join();
        return true;
    });
    if (stand_ins.size() >= options.max_stand_ins) return false;
    auto& s = stand_ins.emplace_back();
    s.loop = &loop;
    loop.stand_ins_coming.fetch_add(1);
    try {
        s.thread = std::thread([this, &s] { stand_in(s); });
    } catch (const std::system_error&) {
        loop.stand_ins_coming.fetch_sub(1);
        stand_ins.pop_back();  // no thread to be had now: the next look tries again
        return false;
    }
    return true;
}

// Looks at every loop each tick (often while requests run, rarely when all is idle). A
// loop whose threads are all inside requests and that began no request since the last
// look for a whole budget is held: it gets a stand-in, unless its thread is only waiting
// for a CPU (see stand_in_due). A loop whose threads all wait for flushes to disk gets
// one at once, without a budget: its other connections' writes then join the next flush
// (platform/base/flush_wait.hpp); the last of them to begin waiting wakes the watchdog.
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
            if (!flushes_held(*loop, runners) && !held_past_budget(*loop, started, now)) continue;
            if (send_stand_in(*loop)) loop->held_since_started = ~std::uint64_t{0};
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
        // A wake-up that comes just before this wait begins is missed: the next tick sees the loop.
        wake.wait_for(guard, any_busy ? busy_tick : idle_tick,
                      [&] { return look_now.exchange(false) || !running.load(); });
    }
}

// All threads of the loop wait for flushes to disk, no stand-in is on its way, and other
// connections of the loop may have writes to join the next flush.
bool EventLoops::Impl::flushes_held(const Loop& loop, unsigned runners) {
    return loop.flush_waits.waiting.load() >= runners && loop.stand_ins_coming.load() == 0 &&
           loop.connections.load() > runners;
}

bool EventLoops::Impl::held_past_budget(Loop& loop, std::uint64_t started, Clock::time_point now) {
    const auto budget = options.budget;
    const pid_t owner = loop.owner_tid.load();
    if (loop.held_since_started != started) {
        loop.held_since_started = started;
        loop.held_since = now;
        loop.held_since_cpu = owner ? cpu_time(loop.owner_clock) : std::chrono::nanoseconds(-1);
        return false;
    }
    if (now - loop.held_since < budget) return false;
    // Past the budget: only now is the owner's state worth a read of /proc.
    const auto cpu_now = owner ? cpu_time(loop.owner_clock) : std::chrono::nanoseconds(-1);
    const bool cpu_known = loop.held_since_cpu.count() >= 0 && cpu_now.count() >= 0;
    return stand_in_due(cpu_known ? thread_state(owner) : '\0', cpu_now - loop.held_since_cpu, now - loop.held_since,
                        budget);
}

void EventLoops::Impl::flush_wait_began(void* context) noexcept {
    auto& loop = *static_cast<Loop*>(context);
    if (!flushes_held(loop, loop.runners.load())) return;
    loop.watcher->look_now.store(true);
    loop.watcher->wake.notify_one();
}

bool stand_in_due(char thread_state, std::chrono::nanoseconds cpu_used, std::chrono::nanoseconds elapsed,
                  std::chrono::nanoseconds budget) noexcept {
    if (elapsed < budget) return false;
    if (elapsed >= 4 * budget) return true;
    if (thread_state != 'R') return true;  // asleep on a lock, I/O or the database, or unknown
    return cpu_used * 2 >= elapsed;        // running a long request itself
}

EventLoops::Connection::Connection(EventLoops& loops, std::size_t index) noexcept
    : loop_(loops.impl_->loops[index].get()) {
    static_cast<Loop*>(loop_)->connections.fetch_add(1, std::memory_order_relaxed);
}

EventLoops::Connection::~Connection() {
    static_cast<Loop*>(loop_)->connections.fetch_sub(1, std::memory_order_relaxed);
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
