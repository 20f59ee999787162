#pragma once
// What a backend (sqlite, odbc) provides to the connection and query layer: physical
// connections and the prepared statements on them. Internal to the data layer.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/base/bounded_cache.hpp"
#include "platform/data/connection.hpp"
#include "platform/data/connection_defs.hpp"
#include "platform/data/connection_settings.hpp"
#include "platform/data/query.hpp"

namespace tovrel::data {

// One prepared statement text (a batch of one or more statements) on one physical
// connection. Reused: execute, read, close, execute again.
class PreparedStatement {
public:
    virtual ~PreparedStatement() = default;
    // Binds the parameters (by marker name, without letter case) and runs the text.
    // True when it produced a result set, positioned before its first row.
    virtual bool execute(const TFDParams& params) = 0;
    virtual std::int64_t rows_affected() const = 0;
    // The result set: valid after execute returned true. Column types are final once
    // fetch() has been called once.
    virtual std::size_t column_count() const = 0;
    virtual const std::string& column_name(std::size_t i) const = 0;
    virtual TFieldType column_type(std::size_t i) const = 0;
    virtual bool fetch() = 0;  // the next row; false at the end
    virtual void read(std::size_t i, DataValue& out) = 0;
    // Ends the cursor and frees bindings; the statement can run again. Never throws.
    virtual void close() noexcept = 0;

    // The query layer's index of the result's columns by lower-cased name, kept here
    // between runs of the statement and rebuilt only when the names differ from the
    // last run's: a statement run over and over reads the same columns.
    struct ColumnIndex {
        std::vector<std::string> names;
        std::unordered_map<std::string, std::size_t> by_name;  // the first of equal names wins
        std::uint64_t layout = 0;                              // see TFDQuery::ColumnLayout
    };
    ColumnIndex column_index;
};

// A statement lent out of a connection's cache (or made for one use when the cached
// one is busy). Closing it gives it back.
class StatementHandle {
public:
    StatementHandle(PreparedStatement* stmt, bool* busy, std::unique_ptr<PreparedStatement> owned)
        : stmt_(stmt), busy_(busy), owned_(std::move(owned)) {}
    ~StatementHandle() {
        stmt_->close();
        if (busy_) *busy_ = false;
    }
    StatementHandle(const StatementHandle&) = delete;
    StatementHandle& operator=(const StatementHandle&) = delete;
    PreparedStatement* operator->() const { return stmt_; }

private:
    PreparedStatement* stmt_;
    bool* busy_;
    std::unique_ptr<PreparedStatement> owned_;
};

class PhysicalConnection {
public:
    explicit PhysicalConnection(std::size_t statement_cache_capacity) : statements_(statement_cache_capacity) {}
    virtual ~PhysicalConnection() = default;

    virtual std::string_view backend_name() const = 0;
    virtual void begin_transaction(TFDTxIsolation isolation) = 0;
    virtual void commit() = 0;
    virtual void rollback() = 0;
    virtual bool in_transaction() const = 0;

    // A prepared statement for the text, from the LRU cache when one is free.
    std::unique_ptr<StatementHandle> acquire(std::string_view sql);
    std::size_t cached_statements() const { return statements_.size(); }

    // Set when an error showed the link or the database is unusable (broken), or that
    // the session may be unsound (spoiled): such a connection is closed instead of going
    // back to the pool. A lost link has most likely taken the definition's other idle
    // connections with it; a spoiled session is its own.
    bool broken() const { return broken_ || spoiled_; }
    bool link_lost() const { return broken_; }
    void mark_broken() { broken_ = true; }
    void mark_spoiled() { spoiled_ = true; }
    // Whether the link still answers, asked of a connection that was idle in the pool for
    // a while before a lease takes it. A backend with no link to lose answers at once.
    virtual bool alive() noexcept { return true; }
    // Whether the connection reaches its database over a link that the server may drop
    // while the connection sits idle (a restart, a session ended). Not the embedded
    // database: its "connection" errors are of the file, which a new connection finds
    // alike.
    virtual bool has_link() const noexcept { return false; }
    std::chrono::steady_clock::time_point opened_at() const { return opened_at_; }
    // Whether the connection is worth keeping idle in the pool once its lease ends, by
    // what it holds; it may first give up what its lease left behind. One that is not
    // closes instead (the next lease opens a new one).
    virtual bool worth_keeping() noexcept { return true; }
    // Runs `f`; an EDBEngineError of kind `connection` marks the connection broken, one of
    // kind `spoiled` marks it spoiled.
    template <class F>
    decltype(auto) guarded(F&& f);

protected:
    virtual std::unique_ptr<PreparedStatement> prepare(std::string_view sql) = 0;
    // Runs before each lookup in the cache: a backend may drop what went stale.
    virtual void before_acquire() {}
    // Drops every cached statement that is not in use.
    void drop_free_statements() noexcept;
    // Drops every cached statement (before the backend closes its handle).
    void clear_statement_cache() noexcept;

private:
    struct CachedStatement {
        std::unique_ptr<PreparedStatement> stmt;
        bool busy = false;  // handed out: a statement in use is never dropped
    };
    base::BoundedCache<CachedStatement> statements_;  // by statement text
    bool broken_ = false;
    bool spoiled_ = false;
    const std::chrono::steady_clock::time_point opened_at_ = std::chrono::steady_clock::now();
};

template <class F>
decltype(auto) PhysicalConnection::guarded(F&& f) {
    try {
        return f();
    } catch (const EDBEngineError& e) {
        if (e.kind() == DbErrorKind::connection) broken_ = true;
        if (e.kind() == DbErrorKind::spoiled) spoiled_ = true;
        throw;
    }
}

// Backends: open a physical connection for a definition (throw on failure).
class DefinitionRuntime;
std::unique_ptr<PhysicalConnection> open_sqlite_connection(DefinitionRuntime& runtime);
std::unique_ptr<PhysicalConnection> open_odbc_connection(const ConnectionDef& def, const ConnectionSettings& settings);
// The ODBC connection string of a definition: DRIVER (ODBCDriver), then SERVER, PORT,
// DATABASE, UID, PWD from Server, Port, Database, User_Name, Password where set (values
// holding ';', '{', '}' or '=' in braces), then ODBCAdvanced as written.
std::string odbc_connection_string(const OdbcSettings& odbc);
// A statement's text as the ODBC driver gets it (UTF-16, the very characters written).
// Refused (EDBEngineError, a statement error) before it reaches the driver: text that is
// not valid UTF-8, and characters past `exact_up_to`, the highest the driver is known to
// take as written.
std::u16string odbc_statement_text(std::string_view sql, char32_t exact_up_to = 0x10FFFF);

// A physical connection taken from a definition's pool; gives it back when destroyed.
// It holds the definition's runtime, which so outlives it.
//
// A pooled connection may have lost its link while it sat idle (the server restarted,
// it ended the session) and nobody can tell without a round trip. So the lease's first
// contact with the server on such a connection may fail with a lost link and run again
// on a new one (TFDConnection decides when it may); `first_contact` says whether that
// is still possible: the connection served an earlier lease, and nothing of this lease
// got an answer from the server but the start of its transaction.
class Lease {
public:
    Lease(std::shared_ptr<DefinitionRuntime> runtime, std::unique_ptr<PhysicalConnection> conn, bool pooled)
        : runtime_(std::move(runtime)), conn_(std::move(conn)), first_contact_(pooled) {}
    ~Lease();
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;
    PhysicalConnection& connection() { return *conn_; }

    bool first_contact() const { return first_contact_; }
    // Something of the lease reached the server, or may have: what follows is no first
    // contact.
    void contacted() { first_contact_ = false; }
    // Replaces the connection, whose link was lost, by a new one, in a transaction begun
    // anew when `transaction` says so; once: no first contact follows. When no new one
    // opens, or its transaction does not begin, it throws and the lease keeps the lost
    // one, which fails what comes after as it would have.
    void reopen(std::optional<TFDTxIsolation> transaction);

private:
    std::shared_ptr<DefinitionRuntime> runtime_;
    std::unique_ptr<PhysicalConnection> conn_;
    bool first_contact_;
};

// The error of a definition whose pooled connections (or long-statement slots) stayed
// all in use for the wait limit.
[[noreturn]] void throw_pool_exhausted(const std::string& definition, std::size_t items);

// Leases a physical connection on the definition of that name (EDatabaseError when there
// is none, EInvalidSetting when one of its settings is bad): an idle pooled one when
// there is one, else a new one; waits while POOL_MaximumItems are in use.
std::unique_ptr<Lease> lease_connection(std::string_view def_name);

struct PoolStats {
    std::size_t idle = 0, in_use = 0;
    std::size_t waiting = 0;      // leases waiting for a connection to come back
    std::size_t due_check = 0;    // idle connections that the next leases will check alive
    std::size_t checked = 0;      // idle connections checked alive before a lease, in all
    std::size_t found_dead = 0;   // of those, the ones that did not answer
    std::size_t closed_aged = 0;  // connections closed past POOL_MaximumAge, in all
    std::size_t reopened = 0;     // leases whose first contact found the link lost and went
                                  // on with a new connection, in all
    std::size_t opened = 0;       // connections the pool opened, in all
};
PoolStats pool_stats(const std::shared_ptr<const ConnectionDef>& def);

}  // namespace tovrel::data
