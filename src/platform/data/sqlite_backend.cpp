// The embedded backend: SQLite in WAL mode, statements translated from T-SQL by the
// installed dialect (sqlite_dialect.hpp), values stored as the team's storage rules say
// (datetime as 'YYYY-MM-DD HH:MM:SS.SSS' text, bit as 0/1, GUID as upper-case text).
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "platform/data/backend.hpp"
#include "platform/data/commit_group.hpp"
#include "platform/data/definition_runtime.hpp"
#include "platform/data/sql_markers.hpp"
#include "platform/data/sqlite_dialect.hpp"
#include "platform/data/sqlite_memory.hpp"
#include "platform/data/sqlite_mutex.hpp"
#include "platform/data/statement_slots.hpp"
#include "platform/data/tsql/functions.hpp"
#include "platform/data/write_lock_signal.hpp"
#include "platform/text/ascii.hpp"

namespace tovrel::data {
namespace {

using Clock = std::chrono::steady_clock;

// SQLite's memory statistics take one process-wide lock around every allocation it
// makes; with a thread per core serving requests that lock was the most contended one
// in the process. Our own allocator counts the heap instead, for HeapLimit. Both are set
// before SQLite initialises (first open).
[[maybe_unused]] const int memory_statistics_off = sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
[[maybe_unused]] const bool heap_counted = install_embedded_allocator();
[[maybe_unused]] const bool mutexes_spin = install_embedded_mutexes();

DbErrorKind kind_of(int rc) {
    switch (rc & 0xff) {
        case SQLITE_BUSY:
        case SQLITE_LOCKED: return DbErrorKind::busy;
        case SQLITE_CANTOPEN:
        case SQLITE_NOTADB:
        case SQLITE_CORRUPT:
        case SQLITE_IOERR:
        // A connection that found its file read-only stays so after the file is writable
        // again: it must not go back to the pool.
        case SQLITE_READONLY: return DbErrorKind::connection;
        default: return DbErrorKind::statement;
    }
}

// SQLite's heap is one per process, so its bound is too: the smallest any definition
// asks for. Past it an allocation fails. (SQLite's soft limit, which makes page caches
// give pages back near the bound, needs its memory statistics; each connection's page
// cache is bounded by CacheSize instead.)
void limit_heap(std::int64_t mb) { limit_embedded_memory(mb << 20); }

std::string message_of(sqlite3* db, int rc) {
    std::string message = db ? tsql::error_message(db) : std::string(sqlite3_errstr(rc));
    if (const std::int64_t limit = embedded_memory_limit(); (rc & 0xff) == SQLITE_NOMEM && limit != 0)
        message += ": the statement needs more memory than the embedded database may use (HeapLimit=" +
                   std::to_string(limit >> 20) + " MB)";
    return message;
}

[[noreturn]] void fail(sqlite3* db, int rc) {
    throw EDBEngineError(message_of(db, rc), kind_of(rc), {}, rc);
}

bool is_busy(int rc) { return (rc & 0xff) == SQLITE_BUSY; }

// A statement text with its `:Name` markers made plain '?' (numbered by place) and the
// name bound at each place. SQLite finds the name or number of a marker by a walk along
// those it has met, so over a long list of named or numbered markers its preparation
// costs the square of their number; plain ones it takes as they come.
struct PlacedText {
    std::string text;
    std::vector<std::string> names;
};
PlacedText place_markers(std::string_view sql) {
    PlacedText out;
    std::size_t at = 0;
    for (const SqlMarker& m : scan_param_markers(sql)) {
        out.text.append(sql.substr(at, m.offset - at)).push_back('?');
        out.names.emplace_back(m.name);
        at = m.offset + m.length;
    }
    out.text.append(sql.substr(at));
    return out;
}

// The marker name of each parameter index (1 first), without its ':', '@', '$' or '?'.
std::vector<std::string> parameter_names(sqlite3_stmt* stmt) {
    std::vector<std::string> names(static_cast<std::size_t>(sqlite3_bind_parameter_count(stmt)));
    for (std::size_t i = 0; i < names.size(); ++i) {
        const char* raw = sqlite3_bind_parameter_name(stmt, static_cast<int>(i + 1));
        if (raw && raw[0] != '\0') names[i] = raw + 1;
    }
    return names;
}

bool sqlite_storage_name(std::string_view t) {
    for (std::string_view s : {"integer", "real", "text", "blob", "any", "numeric"})
        if (text::iequals_ascii(t, s)) return true;
    return false;
}

bool is_temporal(TFieldType t) {
    using enum TFieldType;
    return t == ftDateTime || t == ftDate || t == ftTime || t == ftTimeStamp || t == ftOraTimeStamp;
}

// Whether a translated statement that writes changes rows only, not the schema, a
// setting or the transaction: such writes may share a commit with others.
bool changes_rows_only(std::string_view sql) {
    const auto start = sql.find_first_not_of(" \t\r\n(");
    if (start == std::string_view::npos) return false;
    sql.remove_prefix(start);
    const std::string_view verb = sql.substr(0, sql.find_first_of(" \t\r\n(;"));
    for (std::string_view other : {"CREATE", "DROP", "ALTER", "PRAGMA", "BEGIN", "COMMIT", "END", "ROLLBACK",
                                   "SAVEPOINT", "RELEASE", "VACUUM", "ATTACH", "DETACH", "REINDEX", "ANALYZE"})
        if (text::iequals_ascii(verb, other)) return false;
    return true;
}

class SqliteConnection;
class SharedWriter;
SharedWriter& shared_writer_of(DefinitionRuntime& runtime);

// An authorizer that lets everything through and notes a table of another schema than "main".
int note_other_schemas(void* main_only, int action, const char*, const char*, const char* schema, const char*) {
    const bool names_table = action == SQLITE_READ || action == SQLITE_INSERT || action == SQLITE_UPDATE ||
                             action == SQLITE_DELETE;
    if (names_table && schema && std::string_view(schema) != "main") *static_cast<bool*>(main_only) = false;
    return SQLITE_OK;
}

// One write of a batch outside a transaction, run by the leader of its commit group.
struct GroupWrite : CommitGroup::Member {
    class SqliteStatement* origin = nullptr;
    const TFDParams* params = nullptr;
};

class SqliteStatement final : public PreparedStatement {
public:
    SqliteStatement(SqliteConnection& conn, const TranslatedBatch& batch, std::string_view text);
    ~SqliteStatement() override {
        for (auto& part : parts_) sqlite3_finalize(part.stmt);
    }

    bool execute(const TFDParams& params) override;
    std::int64_t rows_affected() const override { return rows_affected_; }
    std::size_t column_count() const override { return result_ ? columns_.size() : 0; }
    const std::string& column_name(std::size_t i) const override { return columns_.at(i).name; }
    TFieldType column_type(std::size_t i) const override { return columns_.at(i).type; }
    bool fetch() override;
    void read(std::size_t i, DataValue& out) override;
    void close() noexcept override {
        for (auto& part : parts_) {
            sqlite3_reset(part.stmt);
            sqlite3_clear_bindings(part.stmt);
        }
        started_ = false;
        written_rows_.reset();
    }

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

class SqliteConnection final : public PhysicalConnection {
public:
    // A definition's shared writer is opened with `shared_writer`: it joins no group itself.
    explicit SqliteConnection(DefinitionRuntime& runtime, bool shared_writer = false)
        : PhysicalConnection(static_cast<std::size_t>(runtime.settings().statement_cache_size)),
          dialect_(sqlite_dialect()), long_statements_(runtime.long_statements()),
          write_lock_released_(runtime.write_lock_released()) {
        const ConnectionSettings& settings = runtime.settings();
        const std::string& path = settings.database;
        if (path.empty()) throw EDatabaseError("Connection definition [" + runtime.name() + "] names no Database");
        busy_timeout_ms_ = static_cast<int>(settings.busy_timeout_ms);
        statement_time_limit_ = std::chrono::milliseconds(settings.statement_timeout_ms);
        limit_heap(settings.heap_limit_mb);
        int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_URI;
        if (settings.open_mode == OpenMode::create) flags |= SQLITE_OPEN_CREATE;
        if (settings.open_mode == OpenMode::read_only) flags = (flags & ~SQLITE_OPEN_READWRITE) | SQLITE_OPEN_READONLY;
        const int rc = sqlite3_open_v2(path.c_str(), &db_, flags, nullptr);
        if (rc != SQLITE_OK) {
            const std::string message = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
            sqlite3_close_v2(db_);
            db_ = nullptr;
            throw EDBEngineError("Cannot open database \"" + path + "\": " + message, DbErrorKind::connection, {}, rc);
        }
        sqlite3_extended_result_codes(db_, 1);
        if ((flags & SQLITE_OPEN_READWRITE) && !shared_writer)
            shared_writer_ = &shared_writer_of(runtime);
        // A file that cannot be written opens read-only instead: it serves this lease, and
        // a later lease opens anew once the file is writable again.
        if ((flags & SQLITE_OPEN_READWRITE) && sqlite3_db_readonly(db_, "main") == 1) mark_broken();
        if (busy_timeout_ms_ > 0) sqlite3_busy_handler(db_, &on_busy, this);
        sqlite3_progress_handler(db_, 10000, &on_progress, this);
        try {
            // The first access reads the file header: a file that is no database fails here.
            turn_to_write_ahead_log();
            exec("PRAGMA synchronous=NORMAL");
            // A connection keeps at most CacheSize KiB of pages (default 512 instead of
            // SQLite's 2 MiB: pooled connections keep their caches, and after a burst of
            // heavy statements 32 of them held 115 MB against 64 MB; reads by key and lists
            // ran no slower, the file's pages staying in the system's cache). Sorts and
            // temporary tables larger than that go to temporary files instead of memory.
            exec("PRAGMA temp_store=FILE");
            exec(("PRAGMA cache_size=-" + std::to_string(settings.cache_size_kib)).c_str());
            exec(settings.foreign_keys ? "PRAGMA foreign_keys=ON" : "PRAGMA foreign_keys=OFF");
            dialect_->on_open(db_);
        } catch (...) {
            sqlite3_close_v2(db_);
            throw;
        }
    }
    ~SqliteConnection() override {
        clear_statement_cache();
        sqlite3_finalize(begin_);
        sqlite3_finalize(commit_);
        sqlite3_finalize(check_schema_);
        sqlite3_close_v2(db_);
    }

    std::string_view backend_name() const override { return "SQLite"; }
    void begin_transaction(TFDTxIsolation) override { exec("BEGIN IMMEDIATE"); }
    void commit() override { exec("COMMIT"); }
    void rollback() override {
        if (in_transaction()) exec("ROLLBACK");
    }
    bool in_transaction() const override { return sqlite3_get_autocommit(db_) == 0; }

    // A connection that ran a long statement is closed rather than pooled: what such a
    // statement leaves with it (prepared statements, page cache, lookaside, often filled
    // by millions of materialised rows) would otherwise stay for as long as it sits in
    // the pool, and opening a new one costs about 0.1 ms, nothing beside a long statement.
    bool worth_keeping() const noexcept override { return !ran_long_; }

    sqlite3* db() const { return db_; }

    // Runs `write` on the definition's shared writer, in a commit group; returns once it committed.
    void run_in_group(GroupWrite& write);
    bool has_shared_writer() const { return shared_writer_ != nullptr; }

    // BEGIN IMMEDIATE and COMMIT, kept prepared: a shared writer runs them for every group.
    // The begin waits for the write lock until `give_up_at` instead of the busy timeout.
    void begin_immediate(Clock::time_point give_up_at) {
        busy_until_ = give_up_at;
        struct Back {
            Clock::time_point& until;
            ~Back() { until = Clock::time_point::max(); }
        } back{busy_until_};
        run_kept(begin_, "BEGIN IMMEDIATE");
    }
    void commit_kept() { run_kept(commit_, "COMMIT"); }
    // Reads the schema again when another connection changed it.
    void check_schema() { run_kept(check_schema_, "SELECT 1 FROM sqlite_schema LIMIT 0"); }
    int busy_timeout_ms() const { return busy_timeout_ms_; }

    // A statement step that runs past the time limit is interrupted: one runaway query
    // (a join that explodes on the embedded engine) must not hold a worker for good. One
    // that runs long holds one of the definition's long-statement slots meanwhile.
    int step_within_time_limit(sqlite3_stmt* stmt) {
        step_started_ = Clock::now();
        deadline_ = statement_time_limit_.count() > 0 ? step_started_ + statement_time_limit_ : Clock::time_point::max();
        may_pause_ = sqlite3_stmt_readonly(stmt) && !in_transaction();
        no_slot_ = false;
        struct SlotBack {
            SqliteConnection& c;
            ~SlotBack() {
                if (c.holds_slot_) c.long_statements_.give_back();
                c.holds_slot_ = false;
                c.deadline_ = Clock::time_point::max();
                c.step_started_ = Clock::time_point::max();
            }
        } slot_back{*this};
        const int rc = sqlite3_step(stmt);
        // A write outside a transaction has committed (or failed) once it stops giving rows.
        if (rc != SQLITE_ROW && !sqlite3_stmt_readonly(stmt) && !in_transaction()) write_lock_released_.released();
        const bool interrupted = rc == SQLITE_INTERRUPT;
        if (interrupted && no_slot_) {
            sqlite3_reset(stmt);
            long_statements_.fail_exhausted();
        }
        if (interrupted && Clock::now() >= deadline_) {
            sqlite3_reset(stmt);
            throw EDBEngineError("The statement ran longer than " + std::to_string(statement_time_limit_.count()) +
                                     " ms and was stopped",
                                 DbErrorKind::statement, {}, rc);
        }
        return rc;
    }

    void exec(const char* sql) {
        char* error = nullptr;
        const int rc = sqlite3_exec(db_, sql, nullptr, nullptr, &error);
        if (!in_transaction()) write_lock_released_.released();  // after COMMIT, ROLLBACK or a batch's end
        if (rc != SQLITE_OK) {
            std::string message = error && (rc & 0xff) != SQLITE_NOMEM ? error : message_of(db_, rc);
            sqlite3_free(error);
            throw EDBEngineError(std::move(message), kind_of(rc), {}, rc);
        }
    }

protected:
    void before_acquire() override {
        if (wal_pending_ && !in_transaction() && !reading()) turn_to_write_ahead_log();
        if (const std::uint64_t g = dialect_->generation(); g != generation_) {
            drop_free_statements();
            generation_ = g;
        }
    }

    std::unique_ptr<PreparedStatement> prepare(std::string_view sql) override {
        std::shared_ptr<const TranslatedBatch> batch;
        try {
            batch = dialect_->translate(sql);
        } catch (const EDatabaseError&) {
            throw;
        } catch (const std::exception& e) {
            throw EDBEngineError(std::string(errors::message_of(e)));
        }
        return std::make_unique<SqliteStatement>(*this, *batch, sql);
    }

private:
    void run_kept(sqlite3_stmt*& stmt, const char* sql) {
        if (!stmt) {
            const int rc = sqlite3_prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt, nullptr);
            if (rc != SQLITE_OK) fail(db_, rc);
        }
        int rc = SQLITE_ROW;
        while (rc == SQLITE_ROW) rc = sqlite3_step(stmt);
        sqlite3_reset(stmt);
        if (!in_transaction()) write_lock_released_.released();
        if (rc != SQLITE_DONE) fail(db_, rc);
    }

    sqlite3* db_ = nullptr;
    SharedWriter* shared_writer_ = nullptr;  // the definition's, kept by its runtime
    sqlite3_stmt* begin_ = nullptr;
    sqlite3_stmt* commit_ = nullptr;
    sqlite3_stmt* check_schema_ = nullptr;
    std::shared_ptr<SqliteDialect> dialect_;
    std::uint64_t generation_ = 0;  // of the dialect when the cached statements were made
    int busy_timeout_ms_ = 10000;
    std::chrono::milliseconds statement_time_limit_{0};
    Clock::time_point deadline_ = Clock::time_point::max();
    Clock::time_point step_started_ = Clock::time_point::max();  // outside a step: never long
    StatementSlots& long_statements_;       // the definition's, kept by its runtime
    WriteLockSignal& write_lock_released_;  // the file's, kept by the runtime
    Clock::time_point busy_since_;
    Clock::time_point busy_until_ = Clock::time_point::max();  // set: the wait's end instead of the busy timeout
    // Replaces SQLite's busy wait (same timeout), woken as soon as another connection of
    // this process lets the write lock go, and trying again every 2 ms at the latest.
    static int on_busy(void* self, int count) { return static_cast<SqliteConnection*>(self)->busy(count); }
    int busy(int count) {
        static constexpr int pause_ms[] = {1, 2, 5, 10, 15, 20, 25, 25, 25, 50, 50, 100};
        constexpr int last = static_cast<int>(std::size(pause_ms)) - 1;
        const auto now = Clock::now();
        if (count == 0) busy_since_ = now;
        const auto until = busy_until_ != Clock::time_point::max()
                               ? busy_until_
                               : busy_since_ + std::chrono::milliseconds(busy_timeout_ms_);
        const auto left = until - now;
        if (left <= Clock::duration::zero()) return 0;
        // A release may come between SQLite's try and this wait, unseen: the pause stays short.
        const auto pause = std::min<Clock::duration>(
            {std::chrono::milliseconds(pause_ms[std::min(count, last)]), std::chrono::milliseconds(2), left});
        write_lock_released_.wait(std::chrono::duration_cast<std::chrono::microseconds>(pause) +
                                   std::chrono::microseconds(1));
        return 1;
    }
    bool holds_slot_ = false, may_pause_ = false, no_slot_ = false, ran_long_ = false;
    // A file still in the rollback journal mode turns to WAL only with the write lock, which
    // SQLite takes for it without waiting. While another process writes, the connection
    // reads in the file's mode and tries again before a later statement.
    bool wal_pending_ = false;
    bool reading() const {
        for (sqlite3_stmt* s = sqlite3_next_stmt(db_, nullptr); s; s = sqlite3_next_stmt(db_, s))
            if (sqlite3_stmt_busy(s)) return true;
        return false;
    }
    void turn_to_write_ahead_log() {
        try {
            exec("PRAGMA journal_mode=WAL");
            wal_pending_ = false;
        } catch (const EDBEngineError& e) {
            if (e.kind() != DbErrorKind::busy) throw;
            wal_pending_ = true;
        }
    }
    // Called every few thousand steps of the engine: stops a statement past its time
    // limit, and has a read that runs long take a slot first (its wait not counted in its
    // time). Writes and statements inside a transaction hold the write lock: they never
    // pause, and their time may be a wait for the lock rather than work.
    static int on_progress(void* self) { return static_cast<SqliteConnection*>(self)->progress(); }
    int progress() {
        const auto now = Clock::now();
        if (now >= deadline_) return 1;
        if (holds_slot_ || !may_pause_ || now - step_started_ < StatementSlots::long_after) return 0;
        if (!long_statements_.take()) {
            no_slot_ = true;
            return 1;
        }
        holds_slot_ = true;
        ran_long_ = true;
        if (deadline_ != Clock::time_point::max()) deadline_ += Clock::now() - now;
        return 0;
    }
};

SqliteStatement::SqliteStatement(SqliteConnection& conn, const TranslatedBatch& batch, std::string_view text)
    : conn_(conn), text_(text) {
    bool writes = false, rows_only = true;
    // Tables of another schema than the file's own (the connection's temporary tables, an
    // attached file) exist on this connection only: a batch that touches one runs here.
    bool main_schema_only = true;
    sqlite3_set_authorizer(conn.db(), &note_other_schemas, &main_schema_only);
    struct AuthorizerOff {
        sqlite3* db;
        ~AuthorizerOff() { sqlite3_set_authorizer(db, nullptr, nullptr); }
    } authorizer_off{conn.db()};
    try {
        for (const TranslatedStatement& ts : batch.statements) {
            sqlite3_stmt* stmt = nullptr;
            const char* tail = nullptr;
            const auto prepare = [&](const std::string& text) {
                const int rc = sqlite3_prepare_v3(conn.db(), text.data(), static_cast<int>(text.size()),
                                                  SQLITE_PREPARE_PERSISTENT, &stmt, &tail);
                if (rc != SQLITE_OK) fail(conn.db(), rc);
            };
            PlacedText placed = place_markers(ts.sql);
            prepare(placed.text);
            if (!stmt) continue;  // only comments
            if (static_cast<std::size_t>(sqlite3_bind_parameter_count(stmt)) != placed.names.size()) {
                // Markers of another form than `:Name` as well: the text as it is, names as SQLite reads them.
                sqlite3_finalize(stmt);
                stmt = nullptr;
                prepare(ts.sql);
                placed.names = parameter_names(stmt);
            }
            if (!sqlite3_stmt_readonly(stmt)) {
                writes = true;
                rows_only = rows_only && changes_rows_only(ts.sql);
            }
            parts_.push_back({stmt, ts.column_sqlserver_types, ts.column_names, ts.counts_rows, std::move(placed.names)});
            if (tail && std::string_view(tail).find_first_not_of(" \t\r\n;") != std::string_view::npos)
                throw EDatabaseError("A translated statement holds more than one statement: " + ts.sql);
        }
    } catch (...) {
        for (auto& part : parts_) sqlite3_finalize(part.stmt);
        parts_.clear();
        throw;
    }
    for (std::size_t i = parts_.size(); i-- > 0;) {
        if (sqlite3_column_count(parts_[i].stmt) == 0) continue;
        if (i + 1 != parts_.size()) {
            for (auto& part : parts_) sqlite3_finalize(part.stmt);
            parts_.clear();
            throw EDatabaseError("A batch whose result set is followed by further statements is not supported");
        }
        result_ = &parts_[i];
        break;
    }
    if (result_) name_columns();
    shares_commits_ = writes && rows_only && main_schema_only && conn.has_shared_writer();
}

void SqliteStatement::name_columns() {
    const int n = sqlite3_column_count(result_->stmt);
    columns_.clear();
    for (int c = 0; c < n; ++c) {
        const auto i = static_cast<std::size_t>(c);
        const bool renamed = i < result_->names.size() && !result_->names[i].empty();
        columns_.push_back({renamed ? result_->names[i] : sqlite3_column_name(result_->stmt, c), TFieldType::ftUnknown});
    }
}

void SqliteStatement::bind(const Part& part, const TFDParams& params) {
    sqlite3_stmt* stmt = part.stmt;
    const int count = static_cast<int>(part.parameters.size());
    part.found_at.resize(part.parameters.size(), 0);
    for (int index = 1; index <= count; ++index) {
        const std::string& name = part.parameters[static_cast<std::size_t>(index - 1)];
        const TFDParam* p = &params.ForMarker(name, part.found_at[static_cast<std::size_t>(index - 1)]);
        const DataValue& v = p->Value();
        int rc = SQLITE_OK;
        if (std::holds_alternative<std::monostate>(v)) {
            rc = sqlite3_bind_null(stmt, index);
        } else if (const auto* s = std::get_if<std::string>(&v)) {
            const auto t = p->DataType();
            rc = (t == TFieldType::ftBlob || t == TFieldType::ftBytes || t == TFieldType::ftVarBytes)
                     ? sqlite3_bind_blob64(stmt, index, s->data(), s->size(), SQLITE_TRANSIENT)
                     : sqlite3_bind_text64(stmt, index, s->data(), s->size(), SQLITE_TRANSIENT, SQLITE_UTF8);
        } else if (const auto* i = std::get_if<std::int64_t>(&v)) {
            rc = sqlite3_bind_int64(stmt, index, *i);
        } else if (const auto* d = std::get_if<double>(&v)) {
            rc = sqlite3_bind_double(stmt, index, *d);
        } else if (const auto* c = std::get_if<Currency>(&v)) {
            rc = sqlite3_bind_double(stmt, index, c->to_double());
        } else if (const auto* b = std::get_if<bool>(&v)) {
            rc = sqlite3_bind_int(stmt, index, *b ? 1 : 0);
        } else if (const auto* t = std::get_if<TDateTime>(&v)) {
            const std::string text = format_sql_datetime(*t);
            rc = sqlite3_bind_text64(stmt, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
        } else if (const auto* g = std::get_if<TGUID>(&v)) {
            const std::string text = guid_to_string(*g, false);
            rc = sqlite3_bind_text64(stmt, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
        }
        if (rc != SQLITE_OK) fail(conn_.db(), rc);
    }
}

// Steps once. Outside a transaction a statement that found the database busy (a
// writer holding the lock past the busy handler, or a stale read snapshot that must
// become a write) is retried from its start until the busy timeout has passed.
int SqliteStatement::step(sqlite3_stmt* stmt, bool may_retry) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(conn_.busy_timeout_ms());
    for (int attempt = 0;; ++attempt) {
        const int rc = conn_.step_within_time_limit(stmt);
        if (rc == SQLITE_ROW || rc == SQLITE_DONE) return rc;
        if (!(is_busy(rc) && may_retry && !conn_.in_transaction() && Clock::now() < deadline)) {
            sqlite3_reset(stmt);
            fail(conn_.db(), rc);
        }
        sqlite3_reset(stmt);
        std::this_thread::sleep_for(std::chrono::milliseconds(std::min(1 + attempt, 20)));
    }
}

bool SqliteStatement::execute(const TFDParams& params) {
    rows_affected_ = 0;
    started_ = false;
    written_rows_.reset();
    if (shares_commits_ && !conn_.in_transaction()) return execute_in_group(params);
    // Several writes from one text either all happen or none does: a transaction of
    // their own (taking the write lock first), or a savepoint inside the caller's.
    std::size_t writes = 0;
    for (const Part& part : parts_) writes += &part != result_ && !sqlite3_stmt_readonly(part.stmt);
    const bool atomic = writes > 1, own_transaction = atomic && !conn_.in_transaction();
    if (atomic) conn_.exec(own_transaction ? "BEGIN IMMEDIATE" : "SAVEPOINT tovrel_batch");
    try {
        for (Part& part : parts_) {
            if (&part == result_) break;
            bind(part, params);
            while (step(part.stmt, !atomic) == SQLITE_ROW) {
            }
            if (part.counts_rows && !sqlite3_stmt_readonly(part.stmt)) rows_affected_ += sqlite3_changes64(conn_.db());
            sqlite3_reset(part.stmt);
        }
        if (atomic) conn_.exec(own_transaction ? "COMMIT" : "RELEASE tovrel_batch");
    } catch (...) {
        if (atomic) {
            try {
                conn_.exec(own_transaction ? "ROLLBACK" : "ROLLBACK TO tovrel_batch; RELEASE tovrel_batch");
            } catch (...) {
                conn_.mark_broken();  // cannot tell what the connection holds now
            }
        }
        throw;
    }
    if (!result_) return false;
    bind(*result_, params);
    if (!sqlite3_stmt_readonly(result_->stmt)) run_write_to_end();
    return true;
}

// A write that returns rows (INSERT ... RETURNING) runs to its end at once. Outside a
// transaction its commit comes only at the end: a caller that stops after the first
// row would otherwise never see a commit that failed, and would report as done a
// write that was rolled back.
void SqliteStatement::run_write_to_end() {
    WrittenRows written;
    while (step_result()) {
        auto& row = written.rows.emplace_back(columns_.size());
        for (std::size_t i = 0; i < columns_.size(); ++i) read_current(i, row[i]);
    }
    sqlite3_reset(result_->stmt);
    written_rows_ = std::move(written);
}

bool SqliteStatement::execute_in_group(const TFDParams& params) {
    GroupWrite write;
    write.origin = this;
    write.params = &params;
    write.wait_until = Clock::now() + std::chrono::milliseconds(std::max(conn_.busy_timeout_ms(), 0));
    conn_.run_in_group(write);
    return written_rows_.has_value();
}

void SqliteStatement::take_result_of(PreparedStatement& same, const TFDParams& params) {
    written_rows_.reset();
    const bool has_result = same.execute(params) && result_;
    WrittenRows written;
    if (has_result) {
        while (same.fetch()) {
            auto& row = written.rows.emplace_back(columns_.size());
            for (std::size_t i = 0; i < row.size() && i < same.column_count(); ++i) same.read(i, row[i]);
        }
        for (std::size_t i = 0; i < columns_.size() && i < same.column_count(); ++i)
            columns_[i].type = same.column_type(i);
    }
    rows_affected_ = same.rows_affected();  // a write that returns rows counts them once they are read
    if (!has_result) return;
    started_ = true;
    written_rows_ = std::move(written);
}

bool SqliteStatement::fetch() {
    if (!result_) return false;
    if (written_rows_) return written_rows_->next++ < written_rows_->rows.size();
    return step_result();
}

void SqliteStatement::read(std::size_t i, DataValue& out) {
    if (written_rows_) {
        out = written_rows_->rows.at(written_rows_->next - 1).at(i);
        return;
    }
    read_current(i, out);
}

bool SqliteStatement::step_result() {
    const bool first = !started_;
    started_ = true;
    const int rc = step(result_->stmt, first);
    if (first) resolve_column_types(rc == SQLITE_ROW);
    // A write that returns rows has its changes counted once it is done.
    if (rc == SQLITE_DONE && result_->counts_rows && !sqlite3_stmt_readonly(result_->stmt))
        rows_affected_ += sqlite3_changes64(conn_.db());
    return rc == SQLITE_ROW;
}

void SqliteStatement::resolve_column_types(bool have_row) {
    sqlite3_stmt* stmt = result_->stmt;
    const int prepare = sqlite3_stmt_status(stmt, SQLITE_STMTSTATUS_REPREPARE, 0);
    if (prepare != declared_at_prepare_ || declared_types_.size() != columns_.size()) {
        // Prepared anew (the schema changed): the columns may be others now, as with
        // `SELECT *` over a table made anew.
        if (prepare != 0 && prepare != declared_at_prepare_) name_columns();
        declared_types_.assign(columns_.size(), TFieldType::ftUnknown);
        for (std::size_t i = 0; i < columns_.size(); ++i) {
            TFieldType& type = declared_types_[i];
            if (i < result_->sqlserver_types.size() && !result_->sqlserver_types[i].empty())
                type = field_type_of_sqlserver_type(result_->sqlserver_types[i]);
            if (type == TFieldType::ftUnknown) {
                const char* declared = sqlite3_column_decltype(stmt, static_cast<int>(i));
                if (declared && !sqlite_storage_name(declared)) type = field_type_of_sqlserver_type(declared);
            }
        }
        declared_at_prepare_ = prepare;
    }
    for (std::size_t i = 0; i < columns_.size(); ++i) {
        TFieldType type = declared_types_[i];
        if (type == TFieldType::ftUnknown) {
            switch (have_row ? sqlite3_column_type(stmt, static_cast<int>(i)) : SQLITE_NULL) {
                case SQLITE_INTEGER: {
                    const auto v = sqlite3_column_int64(stmt, static_cast<int>(i));
                    type = v >= INT32_MIN && v <= INT32_MAX ? TFieldType::ftInteger : TFieldType::ftLargeint;
                    break;
                }
                case SQLITE_FLOAT: type = TFieldType::ftFloat; break;
                case SQLITE_BLOB: type = TFieldType::ftBlob; break;
                default: type = TFieldType::ftWideString; break;
            }
        }
        columns_[i].type = type;
    }
}

void SqliteStatement::read_current(std::size_t i, DataValue& out) {
    sqlite3_stmt* stmt = result_->stmt;
    const int c = static_cast<int>(i);
    const int storage = sqlite3_column_type(stmt, c);
    const TFieldType type = columns_[i].type;
    auto text = [&] {
        return std::string(reinterpret_cast<const char*>(sqlite3_column_text(stmt, c)),
                           static_cast<std::size_t>(sqlite3_column_bytes(stmt, c)));
    };
    switch (storage) {
        case SQLITE_NULL: out = std::monostate{}; return;
        case SQLITE_INTEGER:
        case SQLITE_FLOAT: {
            if (type == TFieldType::ftBoolean) {
                out = sqlite3_column_double(stmt, c) != 0.0;
            } else if (type == TFieldType::ftCurrency) {
                out = storage == SQLITE_INTEGER ? value_as_currency(DataValue{std::int64_t{sqlite3_column_int64(stmt, c)}})
                                                : currency_of_double(sqlite3_column_double(stmt, c));
            } else if (is_temporal(type)) {
                // A number stored for a date-time counts days from 1900-01-01, as SQL Server does.
                out = TDateTime{sqlite3_column_double(stmt, c) + 2.0};
            } else if (storage == SQLITE_INTEGER) {
                out = static_cast<std::int64_t>(sqlite3_column_int64(stmt, c));
            } else {
                out = sqlite3_column_double(stmt, c);
            }
            return;
        }
        case SQLITE_BLOB: {
            const auto* bytes = static_cast<const char*>(sqlite3_column_blob(stmt, c));
            out = std::string(bytes ? bytes : "", static_cast<std::size_t>(sqlite3_column_bytes(stmt, c)));
            return;
        }
        default: {
            std::string s = text();
            if (is_temporal(type)) {
                if (auto t = parse_sql_datetime(s)) {
                    if (type == TFieldType::ftDate) t->days = std::trunc(t->days);
                    if (type == TFieldType::ftTime) t->days = std::fabs(t->days - std::trunc(t->days));
                    out = *t;
                    return;
                }
            } else if (type == TFieldType::ftGuid) {
                if (auto g = parse_guid(s)) {
                    out = *g;
                    return;
                }
            } else if (type == TFieldType::ftBoolean) {
                if (s == "1" || text::iequals_ascii(s, "true")) { out = true; return; }
                if (s == "0" || text::iequals_ascii(s, "false")) { out = false; return; }
            } else if (type == TFieldType::ftCurrency) {
                char* end = nullptr;
                const double d = std::strtod(s.c_str(), &end);
                if (!s.empty() && *end == '\0') {
                    const auto exact = parse_currency(s);
                    out = exact ? *exact : currency_of_double(d);
                    return;
                }
            }
            out = std::move(s);
            return;
        }
    }
}

// The writes of one definition outside a transaction, committed in groups on a connection
// of their own. One connection runs them all: each leader's own connection would find
// the file changed by the last group's leader and read its pages anew.
class SharedWriter final : private CommitGroup::Leader {
public:
    explicit SharedWriter(DefinitionRuntime& runtime) : runtime_(runtime) {}

    void run(GroupWrite& write) { group_.run(write, *this); }

private:
    void begin_group(Clock::time_point give_up_at) override {
        if (writer_ && writer_->broken()) writer_.reset();  // closing rolls back whatever it held
        if (!writer_) writer_ = std::make_unique<SqliteConnection>(runtime_, true);
        writer_->guarded([&] { writer_->begin_immediate(give_up_at); });
    }
    bool lock_stayed_taken(const std::exception_ptr& failure) override {
        try {
            std::rethrow_exception(failure);
        } catch (const EDBEngineError& e) {
            return e.kind() == DbErrorKind::busy;
        } catch (...) {
            return false;
        }
    }
    void run_member(CommitGroup::Member& member) override {
        auto& write = static_cast<GroupWrite&>(member);
        writer_->guarded([&] {
            std::unique_ptr<StatementHandle> same;
            try {
                same = writer_->acquire(write.origin->text_);
            } catch (const EDBEngineError&) {
                // Prepared against the schema the writer last read: another connection
                // may have changed it since (a table made anew), which SQLite checks only
                // once a statement runs. Read it again and prepare once more.
                writer_->check_schema();
                same = writer_->acquire(write.origin->text_);
            }
            // The writer stands in for the caller's connection, whose last inserted key a
            // later batch may ask for (SCOPE_IDENTITY()): it starts from that key and
            // hands back its own.
            sqlite3* const own = write.origin->conn_.db();
            sqlite3_set_last_insert_rowid(writer_->db(), sqlite3_last_insert_rowid(own));
            write.origin->take_result_of(*same->operator->(), *write.params);
            sqlite3_set_last_insert_rowid(own, sqlite3_last_insert_rowid(writer_->db()));
        });
    }
    bool group_open() const override { return writer_ && writer_->in_transaction(); }
    void commit_group() override {
        writer_->guarded([&] { writer_->commit_kept(); });
    }
    std::exception_ptr copy_for_member(const std::exception_ptr& failure) override {
        try {
            std::rethrow_exception(failure);
        } catch (const EDBEngineError& e) {  // made anew from its parts: copies would share the text
            return std::make_exception_ptr(EDBEngineError(e.Message(), e.kind(), e.sqlstate(), e.native_code()));
        } catch (const EDatabaseError& e) {
            return std::make_exception_ptr(EDatabaseError(e.Message()));
        } catch (const std::exception& e) {
            return std::make_exception_ptr(EDBEngineError(std::string(errors::message_of(e))));
        } catch (...) {
            return failure;
        }
    }
    void abandon_group() noexcept override {
        if (!writer_) return;
        try {
            writer_->rollback();
        } catch (...) {
            writer_->mark_broken();
        }
    }

    DefinitionRuntime& runtime_;  // which owns this writer
    CommitGroup group_;
    std::unique_ptr<SqliteConnection> writer_;  // used by the leading thread only
};

void SqliteConnection::run_in_group(GroupWrite& write) { shared_writer_->run(write); }

// One writer per definition, made by its first connection that writes and kept by its
// runtime: writers of one definition share its settings (foreign keys, time limits), so
// one connection may run all their writes.
SharedWriter& shared_writer_of(DefinitionRuntime& runtime) {
    return runtime.backend_shared<SharedWriter>([&] { return std::make_shared<SharedWriter>(runtime); });
}

}  // namespace

std::unique_ptr<PhysicalConnection> open_sqlite_connection(DefinitionRuntime& runtime) {
    return std::make_unique<SqliteConnection>(runtime);
}

}  // namespace tovrel::data
