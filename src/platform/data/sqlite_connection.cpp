// Opening an embedded database connection, its pragmas, plain statements and errors.
#include <sqlite3.h>

#include <cassert>
#include <cerrno>
#include <cstring>
#include <string>

#include "platform/data/sqlite_backend.hpp"
#include "platform/data/sqlite_memory.hpp"
#include "platform/data/sqlite_mutex.hpp"

namespace tovrel::data {
namespace {

// SQLite's memory statistics take one process-wide lock around every allocation it
// makes; with a thread per core serving requests that lock was the most contended one
// in the process. Our own allocator counts the heap instead, for HeapLimit. Both are set
// before SQLite initialises (first open).
[[maybe_unused]] const int memory_statistics_off = sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
[[maybe_unused]] const bool heap_counted = install_embedded_allocator();
[[maybe_unused]] const bool mutexes_spin = install_embedded_mutexes();

// SQLite's heap is one per process, so its bound is too: the smallest any definition
// asks for. Past it an allocation fails. (SQLite's soft limit, which makes page caches
// give pages back near the bound, needs its memory statistics; each connection's page
// cache is bounded by CacheSize instead.)
void limit_heap(std::int64_t mb) { limit_embedded_memory(mb << 20); }

// SQLite's text for a failed file operation ("disk I/O error", "unable to open database
// file") does not tell a full disk from a file that may not be written: the system's
// reason is added ("disk I/O error (No space left on device)"). SQLite keeps it
// (sqlite3_system_errno) only for some of its calls, not for a failed commit, so it is
// read from errno, which is cleared before each call into the engine and read first
// when the call has failed.
std::string with_system_cause(int rc, int system_error, std::string message) {
    const int primary = rc & 0xff;
    if (system_error == 0 || (primary != SQLITE_IOERR && primary != SQLITE_CANTOPEN)) return message;
    char buffer[128];
    return message + " (" + strerror_r(system_error, buffer, sizeof buffer) + ")";
}

}  // namespace

DbErrorKind kind_of_sqlite_error(int rc) {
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

SqliteConnection::SqliteConnection(DefinitionRuntime& runtime, bool shared_writer)
    : PhysicalConnection(static_cast<std::size_t>(runtime.settings().statement_cache_size)),
      dialect_(runtime.embedded_file().dialect()),
      write_lock_released_(runtime.write_lock_released()),
      long_statements_(runtime.long_statements()) {
    const ConnectionSettings& settings = runtime.settings();
    const std::string& path = settings.database;
    assert(!path.empty());  // read_settings refuses an SQLite definition without one
    busy_timeout_ms_ = static_cast<int>(settings.busy_timeout_ms);
    // The page cache's own bound and SQLite's header of each page (about 250 bytes: 6% of
    // a 4 KiB page, within the quarter for pages of 2 KiB and more).
    memory_bound_ = (std::int64_t{settings.cache_size_kib} << 10) * 5 / 4;
    statement_time_limit_ = std::chrono::milliseconds(settings.statement_timeout_ms);
    limit_heap(settings.heap_limit_mb);
    int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_URI;
    if (settings.open_mode == OpenMode::create) flags |= SQLITE_OPEN_CREATE;
    if (settings.open_mode == OpenMode::read_only) flags = (flags & ~SQLITE_OPEN_READWRITE) | SQLITE_OPEN_READONLY;
    errno = 0;
    const int rc = sqlite3_open_v2(path.c_str(), &db_, flags, nullptr);
    if (rc != SQLITE_OK) {
        const int system_error = errno;
        const std::string message = with_system_cause(rc, system_error, db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc));
        sqlite3_close_v2(db_);
        db_ = nullptr;
        throw EDBEngineError("Cannot open database \"" + path + "\": " + message, DbErrorKind::connection, {}, rc);
    }
    sqlite3_extended_result_codes(db_, 1);
    if ((flags & SQLITE_OPEN_READWRITE) && !shared_writer) shared_writer_ = &shared_writer_of(runtime);
    // A file that cannot be written opens read-only instead: it serves this lease, and
    // a later lease opens anew once the file is writable again.
    if ((flags & SQLITE_OPEN_READWRITE) && sqlite3_db_readonly(db_, "main") == 1) mark_broken();
    if (busy_timeout_ms_ > 0) sqlite3_busy_handler(db_, &on_busy, this);
    sqlite3_progress_handler(db_, 10000, &on_progress, this);
    try {
        // The first access reads the file header: a file that is no database fails here.
        turn_to_write_ahead_log();
        // A commit is answered only once its log frames are on disk, so that it survives
        // a crash of the machine, not only of the process (NORMAL left the last commits
        // in the system's cache: a filesystem forced read-only lost hundreds of answered
        // writes). Writes outside a transaction share one commit on the shared writer, so
        // one flush serves the whole group.
        exec("PRAGMA synchronous=FULL");
        // A log that grew for one large transaction goes back to this size once a
        // checkpoint has emptied it (at the next commit): 4 MiB holds the 1000 pages
        // after which SQLite checkpoints, so ordinary traffic never truncates it.
        exec("PRAGMA journal_size_limit=4194304");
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

SqliteConnection::~SqliteConnection() {
    clear_statement_cache();
    sqlite3_finalize(begin_);
    sqlite3_finalize(commit_);
    sqlite3_finalize(check_schema_);
    sqlite3_close_v2(db_);
}

std::int64_t SqliteConnection::held_memory() const noexcept {
    int bytes = 0, highest = 0;
    sqlite3_db_status(db_, SQLITE_DBSTATUS_CACHE_USED, &bytes, &highest, 0);  // tens of ns
    return bytes;
}

bool SqliteConnection::worth_keeping() noexcept {
    const OneThreadAtATime::Use in_use(one_thread_);
    if (held_memory() <= memory_bound_) return true;
    sqlite3_db_release_memory(db_);  // the pages no statement holds
    return held_memory() <= memory_bound_;
}

// The begin waits for the write lock until `give_up_at` instead of the busy timeout.
void SqliteConnection::begin_immediate(Clock::time_point give_up_at) {
    busy_until_ = give_up_at;
    struct Back {
        Clock::time_point& until;
        ~Back() { until = Clock::time_point::max(); }
    } back{busy_until_};
    run_kept(begin_, "BEGIN IMMEDIATE");
}

void SqliteConnection::exec(const char* sql) {
    const OneThreadAtATime::Use in_use(one_thread_);
    char* error = nullptr;
    errno = 0;
    const int rc = sqlite3_exec(db_, sql, nullptr, nullptr, &error);
    const int system_error = errno;
    if (!in_transaction()) write_lock_released_.released();  // after COMMIT, ROLLBACK or a batch's end
    if (rc != SQLITE_OK) {
        std::string message = error && (rc & 0xff) != SQLITE_NOMEM ? with_system_cause(rc, system_error, error)
                                                                   : message_of(rc);
        sqlite3_free(error);
        throw EDBEngineError(message, kind_of_sqlite_error(rc), {}, rc);
    }
}

void SqliteConnection::run_kept(sqlite3_stmt*& stmt, const char* sql) {
    const OneThreadAtATime::Use in_use(one_thread_);
    if (!stmt) {
        const int rc = sqlite3_prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt, nullptr);
        if (rc != SQLITE_OK) fail(rc);
    }
    int rc = SQLITE_ROW;
    errno = 0;
    while (rc == SQLITE_ROW) rc = sqlite3_step(stmt);
    sqlite3_reset(stmt);
    if (!in_transaction()) write_lock_released_.released();
    if (rc != SQLITE_DONE) fail(rc);
}

std::string SqliteConnection::message_of(int rc) const {
    const int system_error = errno;  // as the failed call left it
    std::string message = with_system_cause(rc, system_error,
                                            db_ ? dialect_->error_message(db_) : std::string(sqlite3_errstr(rc)));
    if (const std::int64_t limit = embedded_memory_limit(); (rc & 0xff) == SQLITE_NOMEM && limit != 0)
        message += ": the statement needs more memory than the embedded database may use (HeapLimit=" +
                   std::to_string(limit >> 20) + " MB)";
    return message;
}

void SqliteConnection::fail(int rc) const { throw EDBEngineError(message_of(rc), kind_of_sqlite_error(rc), {}, rc); }

void SqliteConnection::before_acquire() {
    if (wal_pending_ && !in_transaction() && !reading()) turn_to_write_ahead_log();
    if (const std::uint64_t g = dialect_->generation(); g != generation_) {
        drop_free_statements();
        generation_ = g;
    }
}

std::unique_ptr<PreparedStatement> SqliteConnection::prepare(std::string_view sql) {
    std::shared_ptr<const TranslatedBatch> batch;
    try {
        batch = dialect_->translate(sql);
    } catch (const EDatabaseError&) { throw; } catch (const std::exception& e) {
        throw EDBEngineError(std::string(errors::message_of(e)));
    }
    return std::make_unique<SqliteStatement>(*this, *batch, sql);
}

std::unique_ptr<PhysicalConnection> open_sqlite_connection(DefinitionRuntime& runtime) {
    return std::make_unique<SqliteConnection>(runtime);
}

}  // namespace tovrel::data
