// The counting allocator: malloc/realloc/free, with each thread holding a small reserve
// of bytes taken from one process-wide count. Allocations and frees move the thread's
// reserve only; the shared count is touched when the reserve runs out or grows past twice
// its size, so the threads serving requests do not meet on one cache line (or one lock)
// per allocation. What the reserves hold counts as in use, so the count never passes the
// bound and overstates the heap by at most two reserves per thread.
#include "platform/data/sqlite_memory.hpp"

#include <malloc.h>
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>

namespace tovrel::data {
namespace {

constexpr std::int64_t reserve_size = 64 << 10;

std::atomic<std::int64_t> counted{0};  // bytes in use or held in threads' reserves
std::atomic<std::int64_t> limit{0};    // 0: no bound
std::atomic<std::int64_t> high_water{0};

// Trivially destructible, so they stay usable on a thread after its exit handler ran.
thread_local std::int64_t reserve = 0;
thread_local std::int64_t refill = reserve_size;

void note_high_water(std::int64_t now) {
    std::int64_t seen = high_water.load(std::memory_order_relaxed);
    while (now > seen && !high_water.compare_exchange_weak(seen, now, std::memory_order_relaxed)) {}
}

bool take_from_count(std::int64_t bytes) {
    std::int64_t now = counted.load(std::memory_order_relaxed);
    std::int64_t after;
    do {
        after = now + bytes;
        const std::int64_t bound = limit.load(std::memory_order_relaxed);
        if (bound != 0 && after > bound) return false;
    } while (!counted.compare_exchange_weak(now, after, std::memory_order_relaxed));
    note_high_water(after);
    return true;
}

void give_back_excess() {
    if (reserve > 2 * refill) {
        counted.fetch_sub(reserve - refill, std::memory_order_relaxed);
        reserve = refill;
    }
}

// Small blocks SQLite freed, kept per thread by size for its next allocations: a read
// copies each text column it returns into a block of its own and frees them all when the
// statement is reset, which made the C library's allocator the largest cost of a read by
// key inside SQLite. A block kept here counts as free; at most `cached_bytes_limit` per
// thread are kept. Blocks are the C library's own, so any thread may free or reuse them.
constexpr std::size_t cache_step = 16, cached_largest = 512, cached_bytes_limit = 64 << 10;
struct FreeBlock {
    FreeBlock* next;
    std::size_t usable;  // the C library's usable size, known without asking it again
};
// Trivially destructible, so they stay usable on a thread after its exit handler ran
// (`caching` is then off and blocks go straight back to the C library).
thread_local FreeBlock* cached[cached_largest / cache_step + 1] = {};
thread_local std::size_t cached_bytes = 0;
thread_local bool caching = false;

FreeBlock* take_cached(int n) {
    if (!caching || static_cast<std::size_t>(n) > cached_largest) return nullptr;
    FreeBlock*& head = cached[(static_cast<std::size_t>(n) + cache_step - 1) / cache_step];
    FreeBlock* block = head;
    if (block) {
        head = block->next;
        cached_bytes -= block->usable;
    }
    return block;
}

// The class a block serves: every request up to the class's size fits in it.
bool keep_cached(void* p, std::int64_t usable) {
    const auto size = static_cast<std::size_t>(usable);
    if (!caching || size > cached_largest + cache_step || cached_bytes + size > cached_bytes_limit) return false;
    const std::size_t cls = std::min(size / cache_step, cached_largest / cache_step);
    if (cls == 0 || size < sizeof(FreeBlock)) return false;
    auto* block = static_cast<FreeBlock*>(p);
    block->usable = size;
    block->next = cached[cls];
    cached[cls] = block;
    cached_bytes += size;
    return true;
}

void release_cached() noexcept {
    caching = false;
    for (FreeBlock*& head : cached)
        while (FreeBlock* block = head) {
            head = block->next;
            std::free(block);
        }
    cached_bytes = 0;
}

// A thread that ends gives its reserve and its kept blocks back; whatever SQLite frees on
// it afterwards goes straight to the count and the C library.
struct ReserveReturn {
    ReserveReturn() { caching = true; }
    ~ReserveReturn() {
        release_cached();
        refill = 0;
        give_back_excess();
    }
};

void watch_thread_exit() { static thread_local ReserveReturn at_exit; }

bool charge(std::int64_t bytes) {
    watch_thread_exit();
    if (bytes > reserve) {
        const std::int64_t missing = bytes - reserve;
        if (take_from_count(missing + refill)) reserve += missing + refill;
        else if (take_from_count(missing)) reserve += missing;
        else return false;
    }
    reserve -= bytes;
    return true;
}

void credit(std::int64_t bytes) {
    watch_thread_exit();
    reserve += bytes;
    give_back_excess();
}

std::int64_t size_of(void* p) { return static_cast<std::int64_t>(malloc_usable_size(p)); }

void* counted_malloc(int n) {
    if (!charge(n)) return nullptr;
    if (FreeBlock* block = take_cached(n)) {
        credit(n - static_cast<std::int64_t>(block->usable));
        return block;
    }
    // Rounded up to the class it will be kept under once freed.
    const auto size = static_cast<std::size_t>(n);
    void* p = std::malloc(size <= cached_largest ? (size + cache_step - 1) / cache_step * cache_step : size);
    credit(p ? n - size_of(p) : n);
    return p;
}

void counted_free(void* p) {
    if (!p) return;
    const std::int64_t size = size_of(p);
    credit(size);
    if (!keep_cached(p, size)) std::free(p);
}

void* counted_realloc(void* p, int n) {
    const std::int64_t before = size_of(p);
    const std::int64_t growth = n > before ? n - before : 0;
    if (!charge(growth)) return nullptr;
    void* q = std::realloc(p, static_cast<std::size_t>(n));
    credit(q ? before + growth - size_of(q) : growth);
    return q;
}

int counted_size(void* p) { return static_cast<int>(size_of(p)); }
int round_up(int n) { return (n + 7) & ~7; }
int init(void*) { return SQLITE_OK; }
void shutdown(void*) {}

const sqlite3_mem_methods counted_methods{counted_malloc, counted_free, counted_realloc, counted_size,
                                          round_up,       init,         shutdown,        nullptr};

}  // namespace

bool install_embedded_allocator() { return sqlite3_config(SQLITE_CONFIG_MALLOC, &counted_methods) == SQLITE_OK; }

void limit_embedded_memory(std::int64_t bytes) {
    std::int64_t now = limit.load(std::memory_order_relaxed);
    while ((now == 0 || bytes < now) && !limit.compare_exchange_weak(now, bytes, std::memory_order_relaxed)) {}
}

std::int64_t embedded_memory_limit() { return limit.load(std::memory_order_relaxed); }

void lift_embedded_memory_limit() { limit.store(0, std::memory_order_relaxed); }

std::int64_t embedded_memory_high_water(bool reset) {
    if (reset) high_water.store(counted.load(std::memory_order_relaxed), std::memory_order_relaxed);
    return high_water.load(std::memory_order_relaxed);
}

}  // namespace tovrel::data
