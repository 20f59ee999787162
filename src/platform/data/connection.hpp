#pragma once
// A connection on a named connection definition (see connection_defs.hpp).
//
// Created unopened; opened by Open(), SetConnected(true) or the first statement of a
// query on it; closed by Close() or when destroyed. Opening takes a physical connection
// from the definition's pool (a lease); closing gives it back clean: an open
// transaction is rolled back and the queries on it are closed. A physical connection
// that broke is discarded instead of going back.
//
// Whatever backend serves it (embedded SQLite or SQL Server over ODBC), a connection
// reports itself as SQL Server: statements are always written in T-SQL.
//
// A connection belongs to one thread at a time.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace tovrel::data {

class EDBEngineError;
class Lease;
class PhysicalConnection;
class TFDQuery;

// Database kinds, numbered as the connection layer numbers them.
enum class RdbmsKind : int {
    unknown = 0,
    oracle = 1,
    mssql = 2,
    msaccess = 3,
    mysql = 4,
    db2 = 5,
    sqlanywhere = 6,
    advantage = 7,
    interbase = 8,
    firebird = 9,
    sqlite = 10,
    postgresql = 11,
    nexusdb = 12,
    datasnap = 13,
    informix = 14,
    teradata = 15,
    mongodb = 16,
    other = 17,
};

enum class TFDTxIsolation { xiUnspecified, xiDirtyRead, xiReadCommitted, xiRepeatableRead, xiSnapshot, xiSerializible };

class TFDConnection {
public:
    TFDConnection();
    explicit TFDConnection(std::string_view connection_def_name);
    ~TFDConnection();
    TFDConnection(const TFDConnection&) = delete;
    TFDConnection& operator=(const TFDConnection&) = delete;

    // The definition it opens on; changing it closes the connection first.
    const std::string& ConnectionDefName() const { return def_name_; }
    void SetConnectionDefName(std::string_view name);

    // Opens on the definition (no-op when open). A missing definition, an unreachable
    // server or a database that cannot be opened throws EDatabaseError/EDBEngineError.
    void Open();
    // Closes the queries on it, rolls back an open transaction, returns the physical
    // connection to the pool. Never throws.
    void Close() noexcept;
    bool Connected() const { return lease_ != nullptr; }
    void SetConnected(bool on) { on ? Open() : Close(); }

    // Read-committed transactions. StartTransaction opens the connection when closed;
    // on SQLite it takes the write lock at once (BEGIN IMMEDIATE), waiting up to the
    // busy timeout for another writer. Starting one while one is open throws; Commit and
    // Rollback without one do nothing. Both close the queries still open on the
    // connection. A failed Commit rolls back and throws.
    void StartTransaction();
    void Commit();
    void Rollback();
    bool InTransaction() const;

    TFDTxIsolation TxIsolation() const { return isolation_; }
    void SetTxIsolation(TFDTxIsolation isolation) { isolation_ = isolation; }

    // Always SQL Server: the application speaks T-SQL on every backend.
    RdbmsKind GetRDBMSKind() const { return RdbmsKind::mssql; }
    // The backend serving the definition: "SQLite" or "ODBC"; empty while closed.
    std::string_view backend_name() const;

    // The open physical connection (opens first). For the layer's own use.
    PhysicalConnection& physical();

    // The thread that holds the connection as its own (a request's thread, which
    // registered it: persistence/connections.hpp), so that code that kept the connection
    // can tell when it is on another thread. Taking it fails only while another thread
    // holds it; letting go makes it free to be taken by any thread.
    bool take_for_this_thread() noexcept {
        std::thread::id none;
        return holder_.compare_exchange_strong(none, std::this_thread::get_id(), std::memory_order_acq_rel) ||
               none == std::this_thread::get_id();
    }
    void let_go() noexcept { holder_.store(std::thread::id(), std::memory_order_release); }
    // Whether the calling thread may use it: it holds it, or nobody does.
    bool usable_on_this_thread() const noexcept {
        const std::thread::id holder = holder_.load(std::memory_order_acquire);
        return holder == std::thread::id() || holder == std::this_thread::get_id();
    }
    bool held_by_this_thread() const noexcept {
        return holder_.load(std::memory_order_acquire) == std::this_thread::get_id();
    }

private:
    friend class TFDQuery;
    void attach(TFDQuery* query);
    void detach(TFDQuery* query) noexcept;
    // After a call on the lease failed with `failure`: whether it may run again, and the
    // lease then holds a new connection (in the transaction begun anew when one was
    // open). `statement` is the text of the call, none for a transaction's start.
    bool reopened_after(const EDBEngineError& failure, const std::string* statement);
    // Something of the lease reached the server: no later failure is a first contact's.
    void contacted() noexcept;

    std::string def_name_;
    std::unique_ptr<Lease> lease_;
    std::vector<TFDQuery*> queries_;  // queries on it: closed with it, told when it goes
    TFDTxIsolation isolation_ = TFDTxIsolation::xiReadCommitted;
    TFDTxIsolation began_with_ = isolation_;  // the open transaction's
    std::atomic<std::thread::id> holder_{};
};

}  // namespace tovrel::data
