// The time limit of a statement and the admission of long ones to the definition's slots.
#include "platform/data/sqlite_backend.hpp"

namespace tovrel::data {

int SqliteConnection::step_within_time_limit(sqlite3_stmt* stmt) {
    const OneThreadAtATime::Use in_use(one_thread_);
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
        throw EDBEngineError(
            "The statement ran longer than " + std::to_string(statement_time_limit_.count()) + " ms and was stopped",
            DbErrorKind::statement, {}, rc);
    }
    return rc;
}

// Called every few thousand steps of the engine: stops a statement past its time
// limit, and has a read that runs long take a slot first (its wait not counted in its
// time). Writes and statements inside a transaction hold the write lock: they never
// pause, and their time may be a wait for the lock rather than work.
int SqliteConnection::on_progress(void* self) { return static_cast<SqliteConnection*>(self)->progress(); }

int SqliteConnection::progress() {
    const auto now = Clock::now();
    if (now >= deadline_) return 1;
    if (holds_slot_ || !may_pause_ || now - step_started_ < StatementSlots::long_after) return 0;
    // A read waiting here is in the middle of its statement: it holds its snapshot of the
    // write-ahead log all the while, so no checkpoint gets past the frames written since
    // it began and the log grows meanwhile. The wait is bounded by POOL_WaitTimeout, and
    // so is the number of reads that may wait (StatementSlots' most_waiting).
    if (!long_statements_.take()) {
        no_slot_ = true;
        return 1;
    }
    holds_slot_ = true;
    ran_long_ = true;
    if (deadline_ != Clock::time_point::max()) deadline_ += Clock::now() - now;
    return 0;
}

}  // namespace tovrel::data
