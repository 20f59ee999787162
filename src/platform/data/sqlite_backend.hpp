#pragma once
// The embedded backend: SQLite in WAL mode, statements translated from T-SQL by the
// dialect of the database file (embedded_file.hpp, sqlite_dialect.hpp), values stored as the team's storage rules say
// (datetime as 'YYYY-MM-DD HH:MM:SS.SSS' text, bit as 0/1, GUID as upper-case text).
// Internal to the data layer. Its parts, one file each:
//   sqlite_connection.cpp     opening, pragmas, plain statements, errors
//   sqlite_lock_wait.cpp      the wait for another writer's lock
//   sqlite_time_limit.cpp     the time limit and admission to long-statement slots
//   sqlite_wal.cpp            the switch to the write-ahead log
//   sqlite_statement.cpp      binding, typing and reading
//   sqlite_shared_writer.cpp  writes outside a transaction, committed in groups
#include <sqlite3.h>

#include <atomic>
#include <cassert>
#include <chrono>
#include <optional>
#include <thread>
#include <string>
#include <vector>

#include "platform/data/backend.hpp"
#include "platform/data/commit_group.hpp"
#include "platform/data/definition_runtime.hpp"
#include "platform/data/sqlite_dialect.hpp"

namespace tovrel::data {

using Clock = std::chrono::steady_clock;

class SqliteConnection;
class SqliteStatement;
class SharedWriter;

// Debug and sanitizer builds check that one thread at a time uses a connection: the
// lease's, or the commit-group leader's for the shared writer. Release builds keep nothing.
class OneThreadAtATime {
public:
#ifdef NDEBUG
    struct Use {
        explicit Use(OneThreadAtATime&) noexcept {}
    };
#else
    class Use {
    public:
        explicit Use(OneThreadAtATime& c) noexcept : c_(c), outer_(c.user_.load() != std::this_thread::get_id()) {
            if (!outer_) return;  // a call within a call of the same thread
            std::thread::id none;
            [[maybe_unused]] const bool mine = c.user_.compare_exchange_strong(none, std::this_thread::get_id());
            assert(mine && "a connection used by two threads at once");
        }
        ~Use() {
            if (outer_) c_.user_.store(std::thread::id());
        }
        Use(const Use&) = delete;
        Use& operator=(const Use&) = delete;

    private:
        OneThreadAtATime& c_;
        bool outer_;
    };

private:
    std::atomic<std::thread::id> user_{};
#endif
};

// Whether a failure leaves the connection usable (see DbErrorKind).
DbErrorKind kind_of_sqlite_error(int rc);
inline bool is_busy(int rc) { return (rc & 0xff) == SQLITE_BUSY; }

// One write of a batch outside a transaction, run by the leader of its commit group.
//
// The hand-off: the leader's thread runs the write on the shared writer and then writes
// its outcome into the member's own statement (`origin`: its rows, columns, count) and
// connection (the last inserted key), while the member's thread is parked in
// CommitGroup::run and touches neither. The release that wakes the member publishes
// those writes to it; after that the leader never touches them again. A member that is
// not parked (the leader's own write) is on the leader's thread already.
struct GroupWrite : CommitGroup::Member {
    SqliteStatement* origin = nullptr;
    const TFDParams* params = nullptr;
};

// The definition's shared writer, made by the first connection that writes.
SharedWriter& shared_writer_of(DefinitionRuntime& runtime);

class SqliteStatement final : public PreparedStatement {
public:
    SqliteStatement(SqliteConnection& conn, const TranslatedBatch& batch, std::string_view text);
    ~SqliteStatement() override;

    bool execute(const TFDParams& params) override;
    std::int64_t rows_affected() const override { return rows_affected_; }
    std::size_t column_count() const override { return result_ ? columns_.size() : 0; }
    const std::string& column_name(std::size_t i) const override { return columns_.at(i).name; }
    TFieldType column_type(std::size_t i) const override { return columns_.at(i).type; }
    bool fetch() override;
    void read(std::size_t i, DataValue& out) override;
    void close() noexcept override;

private:
    struct Part {
        sqlite3_stmt* stmt = nullptr;
        std::vector<std::string> sqlserver_types;
        std::vector<std::string> names;
        bool counts_rows = true;
        // The marker name of each parameter index, known once the statement is prepared.
        std::vector<std::string> parameters;
        // Where each was found in the caller's list last time (TFDParams::ForMarker).
        mutable std::vector<std::size_t> found_at;
    };
    struct Column {
        std::string name;
        TFieldType type = TFieldType::ftUnknown;
    };
    void bind(const Part& part, const TFDParams& params);
    int step(sqlite3_stmt* stmt, bool may_retry);
    void name_columns();
    void resolve_column_types(bool have_row);
    bool step_result();
    void read_current(std::size_t i, DataValue& out);
    void run_write_to_end();
    bool execute_in_group(const TFDParams& params);
    // Runs this batch's text as `same` (prepared on the group leader's connection) and
    // keeps what it returned as this statement's own result.
    void take_result_of(PreparedStatement& same, const TFDParams& params);
    friend class SharedWriter;

    // The rows of a write that returns rows, read to the end when it ran.
    struct WrittenRows {
        std::vector<std::vector<DataValue>> rows;
        std::size_t next = 0;
    };

    SqliteConnection& conn_;
    std::string text_;  // as the caller gave it: the key of the same batch on another connection
    std::vector<Part> parts_;
    // It writes rows only: outside a transaction it runs in its connection's commit group.
    bool shares_commits_ = false;
    Part* result_ = nullptr;  // the statement whose rows the batch returns
    std::vector<Column> columns_;
    // The columns' types as the text and the schema declare them (unknown where only a
    // value can tell), worked out again only when SQLite prepared the statement anew.
    std::vector<TFieldType> declared_types_;
    int declared_at_prepare_ = -1;
    std::int64_t rows_affected_ = 0;
    bool started_ = false;  // the result statement has been stepped
    std::optional<WrittenRows> written_rows_;
};

// One physical connection, used by one thread at a time (the lease's, or the commit
// group leader's for the shared writer).
class SqliteConnection final : public PhysicalConnection {
public:
    // A definition's shared writer is opened with `shared_writer`: it joins no group itself.
    explicit SqliteConnection(DefinitionRuntime& runtime, bool shared_writer = false);
    ~SqliteConnection() override;

    std::string_view backend_name() const override { return "SQLite"; }
    void begin_transaction(TFDTxIsolation) override { exec("BEGIN IMMEDIATE"); }
    void commit() override { exec("COMMIT"); }
    void rollback() override {
        if (in_transaction()) exec("ROLLBACK");
    }
    bool in_transaction() const override { return sqlite3_get_autocommit(db_) == 0; }

    // A connection goes back to the pool by what it holds, never by how long its
    // statements ran: opening one is no small cost, SQLite reading the whole schema anew
    // (BM_OpenDemoDatabase in bench/data_bench.cpp: 1.5-1.8 ms of processor time on the
    // demo database, against 0.1 ms on a file of one table).
    // Whatever a statement materialised, sorted or stored in temporary tables is freed
    // when it is reset at the end of its use (temp_store=FILE), and its prepared form
    // does not grow by running; what stays is its page caches, the file's bounded by
    // CacheSize, and the prepared statements, bounded by StatementCacheSize (about 1 MB
    // for 64 of the service's texts, not counted per lease: counting walks every one,
    // 0.3 to 0.8 ms). Page caches past `memory_bound()` (a temporary table's, of 2 MB)
    // give up their free pages; a connection that still holds more closes.
    bool worth_keeping() noexcept override;
    // The memory of the connection's page caches (main and temporary), as SQLite counts it.
    std::int64_t held_memory() const noexcept;
    std::int64_t memory_bound() const noexcept { return memory_bound_; }

    sqlite3* db() const { return db_; }

    // Runs `write` on the definition's shared writer, in a commit group; returns once it committed.
    void run_in_group(GroupWrite& write);
    bool has_shared_writer() const { return shared_writer_ != nullptr; }

    // BEGIN IMMEDIATE and COMMIT, kept prepared: a shared writer runs them for every group.
    // The begin waits for the write lock until `give_up_at` instead of the busy timeout.
    void begin_immediate(Clock::time_point give_up_at);
    void commit_kept() { run_kept(commit_, "COMMIT"); }
    // Reads the schema again when another connection changed it.
    void check_schema() { run_kept(check_schema_, "SELECT 1 FROM sqlite_schema LIMIT 0"); }
    int busy_timeout_ms() const { return busy_timeout_ms_; }

    // A statement step that runs past the time limit is interrupted: one runaway query
    // (a join that explodes on the embedded engine) must not hold a worker for good. One
    // that runs long holds one of the definition's long-statement slots meanwhile.
    int step_within_time_limit(sqlite3_stmt* stmt);

    void exec(const char* sql);
    // The error `rc` of the last call on this connection, its message as the dialect words it.
    [[noreturn]] void fail(int rc) const;

protected:
    void before_acquire() override;
    std::unique_ptr<PreparedStatement> prepare(std::string_view sql) override;

private:
    std::string message_of(int rc) const;
    void run_kept(sqlite3_stmt*& stmt, const char* sql);

    sqlite3* db_ = nullptr;
    OneThreadAtATime one_thread_;
    SharedWriter* shared_writer_ = nullptr;  // the definition's, kept by its runtime
    sqlite3_stmt* begin_ = nullptr;
    sqlite3_stmt* commit_ = nullptr;
    sqlite3_stmt* check_schema_ = nullptr;
    std::shared_ptr<SqliteDialect> dialect_;
    std::uint64_t generation_ = 0;   // of the dialect when the cached statements were made
    std::int64_t memory_bound_ = 0;  // held_memory()'s, for a connection kept in the pool

    // ---- the lock wait (sqlite_lock_wait.cpp)
    // Replaces SQLite's busy wait (same timeout), woken as soon as another connection of
    // this process lets the write lock go, and trying again every 2 ms at the latest.
    static int on_busy(void* self, int count);
    int busy(int count);
    int busy_timeout_ms_ = 10000;
    Clock::time_point busy_since_;
    Clock::time_point busy_until_ = Clock::time_point::max();  // set: the wait's end instead of the busy timeout
    WriteLockSignal& write_lock_released_;                     // the file's, kept by the runtime

    // ---- the time limit and the long-statement slots (sqlite_time_limit.cpp)
    static int on_progress(void* self);
    int progress();
    std::chrono::milliseconds statement_time_limit_{0};
    Clock::time_point deadline_ = Clock::time_point::max();
    StatementSlots& long_statements_;  // the definition's, kept by its runtime
    // The thread's processor time at the step's first call from the engine: its work is
    // counted from there.
    std::optional<std::chrono::nanoseconds> work_counted_from_;
    StatementSlots::Refusal refused_ = StatementSlots::Refusal::none;  // why it found no slot
    bool holds_slot_ = false, may_pause_ = false;

    // ---- the switch to WAL (sqlite_wal.cpp)
    // A file still in the rollback journal mode turns to WAL only with the write lock, which
    // SQLite takes for it without waiting. While another process writes, the connection
    // reads in the file's mode and tries again before a later statement.
    void turn_to_write_ahead_log();
    bool reading() const;
    bool wal_pending_ = false;
};

}  // namespace tovrel::data
