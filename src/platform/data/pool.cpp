// Physical-connection pools (one per definition) and the per-connection LRU cache of
// prepared statements.
#include "platform/data/pool.hpp"

#include <algorithm>
#include <cassert>
#include <cstdlib>

#include "platform/data/connection_closer.hpp"
#include "platform/data/definition_runtime.hpp"

namespace tovrel::data {
namespace {

// The idle connections dropped beside a dead one: the server they talk to may have gone
// silent, and closing them would wait on it.
template <class IdleList>
void let_go(IdleList& stale) noexcept {
    for (auto& idle : stale) close_elsewhere(std::move(idle.connection));
    stale.clear();
}

const void* this_thread() noexcept {
    static thread_local const char token = 0;
    return &token;
}

}  // namespace

// ---- statement cache ------------------------------------------------------------

std::unique_ptr<StatementHandle> PhysicalConnection::acquire(std::string_view sql) {
    before_acquire();
    if (CachedStatement* cached = statements_.find(sql)) {
        if (!cached->busy) {
            cached->busy = true;
            return std::make_unique<StatementHandle>(cached->stmt.get(), &cached->busy, nullptr);
        }
        // The same text is already open on this connection: a private one for this use.
        auto own = guarded([&] { return prepare(sql); });
        PreparedStatement* raw = own.get();
        return std::make_unique<StatementHandle>(raw, nullptr, std::move(own));
    }
    auto stmt = guarded([&] { return prepare(sql); });
    if (statements_.capacity() == 0) {
        PreparedStatement* raw = stmt.get();
        return std::make_unique<StatementHandle>(raw, nullptr, std::move(stmt));
    }
    CachedStatement* kept = statements_.put(sql, CachedStatement{std::move(stmt), true},
                                            [](const CachedStatement& c) { return !c.busy; });
    return std::make_unique<StatementHandle>(kept->stmt.get(), &kept->busy, nullptr);
}

void PhysicalConnection::drop_free_statements() noexcept {
    statements_.erase_if([](const CachedStatement& c) { return !c.busy; });
}

void PhysicalConnection::clear_statement_cache() noexcept { statements_.clear(); }

// ---- pools ------------------------------------------------------------------------

ConnectionPool::ConnectionPool(DefinitionRuntime& runtime)
    : runtime_(runtime),
      pooled_(runtime.settings().pooled),
      max_items_(static_cast<std::size_t>(runtime.settings().pool_maximum_items)),
      wait_(runtime.settings().pool_wait_timeout()),
      maximum_age_(runtime.settings().pool_maximum_age_ms) {}

ConnectionPool::~ConnectionPool() { let_go(idle_); }

ConnectionPool::Taken ConnectionPool::take() {
    std::unique_lock lock(mutex_);
    const auto deadline = std::chrono::steady_clock::now() + wait_;
    while (idle_.empty() && in_use_ >= max_items_) {
        ++waiting_;
        const std::cv_status woken = available_.wait_until(lock, deadline);
        --waiting_;
        if (woken == std::cv_status::timeout && idle_.empty() && in_use_ >= max_items_)
            throw_pool_exhausted(runtime_.name(), max_items_);
    }
    ++in_use_;
    if (!idle_.empty()) {
        Idle idle = take_idle_locked(lock);
        if (!idle.due_check(std::chrono::steady_clock::now())) return {std::move(idle.connection), true};
        ++checked_;
        lock.unlock();
        if (idle.connection->alive()) return {std::move(idle.connection), true};
        // The link died while it sat idle (a restart, the server ended the session): the
        // ones idle beside it most likely went with it. Nothing of this lease has run yet,
        // so it goes on with a new connection.
        std::vector<Idle> stale;
        lock.lock();
        ++found_dead_;
        stale.swap(idle_);
        lock.unlock();
        close_elsewhere(std::move(idle.connection));
        let_go(stale);
    } else {
        lock.unlock();
    }
    try {
        return {open(), false};
    } catch (...) {
        lock.lock();
        --in_use_;
        available_.notify_one();
        throw;
    }
}

std::unique_ptr<PhysicalConnection> ConnectionPool::reopen() {
    std::vector<Idle> stale;
    {
        std::lock_guard lock(mutex_);
        stale.swap(idle_);
    }
    let_go(stale);
    return open();
}

void ConnectionPool::count_reopened() {
    const std::lock_guard lock(mutex_);
    ++reopened_;
}

void ConnectionPool::give_back(std::unique_ptr<PhysicalConnection> conn) noexcept {
    if (conn && conn->in_transaction()) {
        try {
            conn->rollback();
        } catch (...) { conn->mark_broken(); }
    }
    std::unique_ptr<PhysicalConnection> discard;
    std::vector<Idle> stale;
    const auto now = std::chrono::steady_clock::now();
    // What no rule caught heals on its own: an old connection is replaced by a new one.
    const bool aged = conn && maximum_age_.count() > 0 && now - conn->opened_at() > maximum_age_;
    const bool keep = conn && pooled_ && !conn->broken() && !aged && conn->worth_keeping();  // outside the lock
    {
        std::lock_guard lock(mutex_);
        --in_use_;
        if (keep) idle_.push_back({std::move(conn), this_thread(), now});
        else discard = std::move(conn);
        if (aged) ++closed_aged_;
        // A broken link (the server restarted, the network dropped) has most likely
        // taken the idle connections with it: the next leases open new ones rather
        // than fail one request per dead connection.
        if (discard && discard->link_lost()) stale.swap(idle_);
    }
    available_.notify_one();
    let_go(stale);
}  // a discarded connection closes here, outside the lock

PoolStats ConnectionPool::stats() {
    const auto now = std::chrono::steady_clock::now();
    std::lock_guard lock(mutex_);
    const auto due = static_cast<std::size_t>(
        std::count_if(idle_.begin(), idle_.end(), [now](const Idle& idle) { return idle.due_check(now); }));
    return {idle_.size(), in_use_, waiting_, due, checked_, found_dead_, closed_aged_, reopened_, opened_.load()};
}

std::unique_ptr<PhysicalConnection> ConnectionPool::open() {
    opened_.fetch_add(1, std::memory_order_relaxed);
    switch (runtime_.settings().driver) {
        case Driver::sqlite: return open_sqlite_connection(runtime_);
        case Driver::mssql: return open_odbc_connection(runtime_.def(), runtime_.settings());
    }
    std::abort();  // every driver is a case above
}

// Any idle connection serves; the one this thread gave back last is taken when it is
// among the latest few, as its pages and prepared statements are still in this core's
// caches (with a thread per core, connections otherwise wander between cores).
ConnectionPool::Idle ConnectionPool::take_idle_locked([[maybe_unused]] const std::unique_lock<std::mutex>& lock) {
    assert(lock.owns_lock() && lock.mutex() == &mutex_);
    std::size_t pick = idle_.size() - 1;
    const void* me = this_thread();
    for (std::size_t i = idle_.size(), seen = 0; i-- > 0 && seen < 8; ++seen)
        if (idle_[i].giver == me) {
            pick = i;
            break;
        }
    std::swap(idle_[pick], idle_.back());
    Idle taken = std::move(idle_.back());
    idle_.pop_back();
    return taken;
}

void throw_pool_exhausted(const std::string& definition, std::size_t items) {
    throw EDatabaseError("Cannot get a connection on [" + definition + "]: all " + std::to_string(items) +
                         " connections are in use");
}

}  // namespace tovrel::data
