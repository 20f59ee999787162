// Physical-connection pools (one per definition) and the per-connection LRU cache of
// prepared statements.
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <thread>
#include <mutex>
#include <vector>

#include "platform/data/backend.hpp"
#include "platform/data/sql_markers.hpp"
#include "platform/text/ascii.hpp"

namespace tovrel::data {

// ---- statement cache ------------------------------------------------------------

std::unique_ptr<StatementHandle> PhysicalConnection::acquire(std::string_view sql) {
    before_acquire();
    if (const auto found = index_.find(sql); found != index_.end()) {
        Entry& entry = *found->second;
        if (!entry.busy) {
            entries_.splice(entries_.begin(), entries_, found->second);
            entry.busy = true;
            return std::make_unique<StatementHandle>(entry.stmt.get(), &entry.busy, nullptr);
        }
        // The same text is already open on this connection: a private one for this use.
        auto own = guarded([&] { return prepare(sql); });
        PreparedStatement* raw = own.get();
        return std::make_unique<StatementHandle>(raw, nullptr, std::move(own));
    }
    auto stmt = guarded([&] { return prepare(sql); });
    if (capacity_ == 0) {
        PreparedStatement* raw = stmt.get();
        return std::make_unique<StatementHandle>(raw, nullptr, std::move(stmt));
    }
    // Evict the least recently used free statements beyond the capacity.
    for (auto it = entries_.end(); entries_.size() >= capacity_ && it != entries_.begin();) {
        --it;
        if (it->busy) continue;
        index_.erase(it->sql);
        it = entries_.erase(it);
    }
    entries_.push_front(Entry{std::string(sql), std::move(stmt), true});
    Entry& entry = entries_.front();
    index_.emplace(entry.sql, entries_.begin());
    return std::make_unique<StatementHandle>(entry.stmt.get(), &entry.busy, nullptr);
}

void PhysicalConnection::drop_free_statements() noexcept {
    for (auto it = entries_.begin(); it != entries_.end();) {
        if (it->busy) {
            ++it;
            continue;
        }
        index_.erase(it->sql);
        it = entries_.erase(it);
    }
}

void PhysicalConnection::clear_statement_cache() noexcept {
    index_.clear();
    entries_.clear();
}

// ---- pools ------------------------------------------------------------------------

// A pool keeps its idle connections in a locked list and, in front of it, in a few
// slots taken and filled with one atomic exchange: a thread gives its connection back to
// the slot it was given and takes it from there on its next lease, so the lease of a
// request meets no lock and no other thread. A lease that finds its own slot empty looks
// at the list and every slot before it opens a connection or waits. The limit counts
// every connection the pool has open, idle or not, so it holds whatever a slot holds.
class ConnectionPool {
public:
    explicit ConnectionPool(std::shared_ptr<const ConnectionDef> def) : def_(std::move(def)) {
        const std::string pooled = def_->get("Pooled", "True");
        pooled_ = !(text::iequals_ascii(pooled, "False") || pooled == "0");
        max_items_ = static_cast<std::size_t>(def_->get_number("POOL_MaximumItems", 50, 1));
        wait_ms_ = def_->get_number("POOL_WaitTimeout", 30000);
    }
    ~ConnectionPool() {
        for (auto& slot : slots_) delete slot.exchange(nullptr, std::memory_order_acquire);
    }

    // `self` is this pool, held by the caller: the lease keeps it.
    std::unique_ptr<Lease> acquire(std::shared_ptr<ConnectionPool> self) {
        if (PhysicalConnection* conn = own_slot().exchange(nullptr, std::memory_order_acquire)) {
            in_slots_.fetch_sub(1, std::memory_order_seq_cst);
            return lease(std::move(self), std::unique_ptr<PhysicalConnection>(conn));
        }
        std::unique_lock lock(mutex_);
        // Counted before the slots are looked at: a connection put in a slot after that
        // look is seen by its giver, who then wakes the waiters (give_back).
        waiters_.fetch_add(1, std::memory_order_seq_cst);
        struct Unwait {
            std::atomic<std::size_t>& waiters;
            ~Unwait() { waiters.fetch_sub(1, std::memory_order_relaxed); }
        } unwait{waiters_};
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms_);
        for (bool timed_out = false;;) {
            if (auto conn = take_idle_locked()) return lease(std::move(self), std::move(conn));
            if (in_slots_.load(std::memory_order_seq_cst) != 0) {
                // One is on its way into a slot (or out of one) past the look just taken:
                // look again rather than open one more than the pool needs.
                lock.unlock();
                std::this_thread::yield();
                lock.lock();
                continue;
            }
            if (open_ < max_items_) break;
            if (timed_out) throw_pool_exhausted(def_->name, max_items_);
            timed_out = available_.wait_until(lock, deadline) == std::cv_status::timeout;
        }
        ++open_;
        lock.unlock();
        try {
            return lease(std::move(self), open());
        } catch (...) {
            lock.lock();
            --open_;
            available_.notify_one();
            throw;
        }
    }

    // Takes a physical connection back: clean ones wait for the next lease.
    void give_back(std::unique_ptr<PhysicalConnection> conn) noexcept {
        if (conn && conn->in_transaction()) {
            try {
                conn->rollback();
            } catch (...) {
                conn->mark_broken();
            }
        }
        in_use_.fetch_sub(1, std::memory_order_relaxed);
        const bool keep = conn && pooled_ && !conn->broken() && conn->worth_keeping();
        PhysicalConnection* empty = nullptr;
        if (keep) in_slots_.fetch_add(1, std::memory_order_seq_cst);  // counted before it can be seen
        if (keep && own_slot().compare_exchange_strong(empty, conn.get(), std::memory_order_seq_cst)) {
            conn.release();
            if (waiters_.load(std::memory_order_seq_cst) != 0) {
                std::lock_guard lock(mutex_);
                available_.notify_all();
            }
            return;
        }
        if (keep) in_slots_.fetch_sub(1, std::memory_order_seq_cst);  // the slot was taken
        std::unique_ptr<PhysicalConnection> discard;
        std::vector<std::unique_ptr<PhysicalConnection>> stale;
        {
            std::lock_guard lock(mutex_);
            if (keep) {
                idle_.push_back(std::move(conn));
            } else {
                discard = std::move(conn);
                --open_;
            }
            // A broken link (the server restarted, the network dropped) has most likely
            // taken the idle connections with it: the next leases open new ones rather
            // than fail one request per dead connection.
            if (discard && discard->broken()) {
                stale.swap(idle_);
                while (auto idle = take_from_slots()) stale.push_back(std::move(idle));
                open_ -= stale.size();
            }
        }
        available_.notify_all();
    }  // a discarded connection closes here, outside the lock

    PoolStats stats() {
        std::lock_guard lock(mutex_);
        std::size_t in_slots = 0;
        for (const auto& slot : slots_) in_slots += slot.load(std::memory_order_acquire) != nullptr;
        return {idle_.size() + in_slots, in_use_.load(std::memory_order_relaxed)};
    }

private:
    std::unique_ptr<PhysicalConnection> open() {
        const std::string driver = def_->driver_id();
        if (text::iequals_ascii(driver, "SQLite")) return open_sqlite_connection(*def_);
        if (text::iequals_ascii(driver, "MSSQL") || text::iequals_ascii(driver, "ODBC")) return open_odbc_connection(*def_);
        throw EDatabaseError("Unknown DriverID [" + driver + "] in connection definition [" + def_->name + "]");
    }

    std::unique_ptr<Lease> lease(std::shared_ptr<ConnectionPool> self, std::unique_ptr<PhysicalConnection> conn) {
        in_use_.fetch_add(1, std::memory_order_relaxed);
        return std::make_unique<Lease>(std::move(self), std::move(conn));
    }

    std::unique_ptr<PhysicalConnection> take_from_slots() {
        for (auto& slot : slots_)
            if (PhysicalConnection* conn = slot.exchange(nullptr, std::memory_order_acquire)) {
                in_slots_.fetch_sub(1, std::memory_order_seq_cst);
                return std::unique_ptr<PhysicalConnection>(conn);
            }
        return nullptr;
    }
    std::unique_ptr<PhysicalConnection> take_idle_locked() {
        if (idle_.empty()) return take_from_slots();
        auto conn = std::move(idle_.back());
        idle_.pop_back();
        return conn;
    }

    static constexpr std::size_t slot_count = 16;
    std::atomic<PhysicalConnection*>& own_slot() {
        static std::atomic<std::size_t> threads{0};
        thread_local const std::size_t mine = threads.fetch_add(1, std::memory_order_relaxed) % slot_count;
        return slots_[mine].value;
    }

    std::shared_ptr<const ConnectionDef> def_;
    bool pooled_ = true;
    std::size_t max_items_ = 50;
    long wait_ms_ = 30000;
    std::mutex mutex_;
    std::condition_variable available_;
    std::vector<std::unique_ptr<PhysicalConnection>> idle_;
    std::size_t open_ = 0;                // connections open, idle or in use; under the lock
    std::atomic<std::size_t> in_use_{0};  // for the statistics
    std::atomic<std::size_t> waiters_{0};  // leases past their own slot
    // Connections in slots, counted from before one is put in until after it is taken
    // out: a lease that found every slot empty while this is not zero missed one.
    std::atomic<std::size_t> in_slots_{0};
    struct alignas(64) Slot {
        std::atomic<PhysicalConnection*> value{nullptr};
        PhysicalConnection* exchange(PhysicalConnection* p, std::memory_order o) { return value.exchange(p, o); }
        PhysicalConnection* load(std::memory_order o) const { return value.load(o); }
    };
    Slot slots_[slot_count];
};

Lease::~Lease() { pool_->give_back(std::move(conn_)); }

void throw_pool_exhausted(const std::string& definition, std::size_t items) {
    throw EDatabaseError("Cannot get a connection on [" + definition + "]: all " + std::to_string(items) +
                         " connections are in use");
}

namespace {

std::shared_ptr<ConnectionPool> pool_for(const std::shared_ptr<const ConnectionDef>& def) {
    // Keyed by the definition object: definitions loaded anew get pools of their own.
    static std::mutex mutex;
    static std::map<const ConnectionDef*, std::pair<std::shared_ptr<const ConnectionDef>, std::shared_ptr<ConnectionPool>>> pools;
    std::lock_guard lock(mutex);
    if (const auto it = pools.find(def.get()); it != pools.end()) return it->second.second;
    auto pool = std::make_shared<ConnectionPool>(def);  // a bad setting throws here
    // Definitions loaded anew replace the old ones: a pool whose definition only the
    // pool itself still holds is dropped, and its idle connections close once its last
    // lease comes back.
    std::erase_if(pools, [](const auto& entry) { return entry.second.first.use_count() == 2; });
    pools.emplace(def.get(), std::make_pair(def, pool));
    return pool;
}

}  // namespace

std::unique_ptr<Lease> lease_connection(const std::shared_ptr<const ConnectionDef>& def) {
    auto pool = pool_for(def);
    return pool->acquire(pool);
}

std::unique_ptr<Lease> lease_connection(std::string_view def_name) {
    // The pools this thread leased from last, by definition name, as long as the
    // definitions stay the same: a lease then takes no process-wide lock to find its pool.
    // Not kept alive from here: a pool whose definition was replaced closes its idle
    // connections once its last lease ends, whichever threads leased from it.
    struct Known {
        std::uint64_t generation = 0;
        std::string name;
        std::weak_ptr<ConnectionPool> pool;
    };
    thread_local std::array<Known, 4> known;
    thread_local std::size_t replace_next = 0;
    FDManager& manager = FDManager::instance();
    const std::uint64_t generation = manager.generation();  // read before the lookup it vouches for
    for (Known& k : known)
        if (k.generation == generation && text::iequals_ascii(k.name, def_name))
            if (auto pool = k.pool.lock()) return pool->acquire(pool);
    for (Known& k : known)
        if (k.generation != generation) k = Known{};  // pools of replaced definitions are let go
    auto pool = pool_for(manager.get(def_name));
    known[replace_next++ % known.size()] = Known{generation, std::string(def_name), pool};
    return pool->acquire(pool);
}

PoolStats pool_stats(const std::shared_ptr<const ConnectionDef>& def) { return pool_for(def)->stats(); }

}  // namespace tovrel::data
