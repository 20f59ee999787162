// Physical-connection pools (one per definition) and the per-connection LRU cache of
// prepared statements.
#include <array>
#include <chrono>
#include <condition_variable>
#include <map>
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

class ConnectionPool {
public:
    explicit ConnectionPool(std::shared_ptr<const ConnectionDef> def) : def_(std::move(def)) {
        const std::string pooled = def_->get("Pooled", "True");
        pooled_ = !(text::iequals_ascii(pooled, "False") || pooled == "0");
        max_items_ = def_->pool_maximum_items();
        wait_ = def_->pool_wait_timeout();
    }

    // `self` is this pool, held by the caller: the lease keeps it.
    std::unique_ptr<Lease> acquire(std::shared_ptr<ConnectionPool> self) {
        std::unique_lock lock(mutex_);
        const auto deadline = std::chrono::steady_clock::now() + wait_;
        while (idle_.empty() && in_use_ >= max_items_) {
            if (available_.wait_until(lock, deadline) == std::cv_status::timeout && idle_.empty() &&
                in_use_ >= max_items_)
                throw_pool_exhausted(def_->name, max_items_);
        }
        ++in_use_;
        if (!idle_.empty()) {
            auto conn = take_idle_locked();
            return std::make_unique<Lease>(std::move(self), std::move(conn));
        }
        lock.unlock();
        try {
            auto conn = open();
            return std::make_unique<Lease>(std::move(self), std::move(conn));
        } catch (...) {
            lock.lock();
            --in_use_;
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
        std::unique_ptr<PhysicalConnection> discard;
        std::vector<Idle> stale;
        {
            std::lock_guard lock(mutex_);
            --in_use_;
            if (conn && pooled_ && !conn->broken() && conn->worth_keeping())
                idle_.push_back({std::move(conn), this_thread()});
            else
                discard = std::move(conn);
            // A broken link (the server restarted, the network dropped) has most likely
            // taken the idle connections with it: the next leases open new ones rather
            // than fail one request per dead connection.
            if (discard && discard->broken()) stale.swap(idle_);
        }
        available_.notify_one();
    }  // a discarded connection closes here, outside the lock

    PoolStats stats() {
        std::lock_guard lock(mutex_);
        return {idle_.size(), in_use_};
    }

private:
    std::unique_ptr<PhysicalConnection> open() {
        const std::string driver = def_->driver_id();
        if (text::iequals_ascii(driver, "SQLite")) return open_sqlite_connection(*def_);
        if (text::iequals_ascii(driver, "MSSQL") || text::iequals_ascii(driver, "ODBC")) return open_odbc_connection(*def_);
        throw EDatabaseError("Unknown DriverID [" + driver + "] in connection definition [" + def_->name + "]");
    }

    std::shared_ptr<const ConnectionDef> def_;
    bool pooled_ = true;
    std::size_t max_items_ = 50;
    std::chrono::milliseconds wait_{30000};
    std::mutex mutex_;
    std::condition_variable available_;
    struct Idle {
        std::unique_ptr<PhysicalConnection> connection;
        const void* giver;  // the thread that gave it back
    };
    std::vector<Idle> idle_;

    // Any idle connection serves; the one this thread gave back last is taken when it is
    // among the latest few, as its pages and prepared statements are still in this core's
    // caches (with a thread per core, connections otherwise wander between cores).
    static const void* this_thread() noexcept {
        static thread_local const char token = 0;
        return &token;
    }
    std::unique_ptr<PhysicalConnection> take_idle_locked() {
        std::size_t pick = idle_.size() - 1;
        const void* me = this_thread();
        for (std::size_t i = idle_.size(), seen = 0; i-- > 0 && seen < 8; ++seen)
            if (idle_[i].giver == me) {
                pick = i;
                break;
            }
        std::swap(idle_[pick], idle_.back());
        auto conn = std::move(idle_.back().connection);
        idle_.pop_back();
        return conn;
    }
    std::size_t in_use_ = 0;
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
