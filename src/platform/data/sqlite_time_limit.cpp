// The time limit of a statement and the admission of long ones to the definition's slots.
#include <cerrno>
#include <ctime>

#include "platform/data/sqlite_backend.hpp"

namespace tovrel::data {
namespace {

// The processor time the calling thread has used: what it did, not how long it waited for
// a core. A system call (about 2 µs), so it is read only once a step has done real work.
std::chrono::nanoseconds thread_cpu_time() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec);
}

}  // namespace

int SqliteConnection::step_within_time_limit(sqlite3_stmt* stmt) {
    const OneThreadAtATime::Use in_use(one_thread_);
    deadline_ = statement_time_limit_.count() > 0 ? Clock::now() + statement_time_limit_ : Clock::time_point::max();
    may_pause_ = sqlite3_stmt_readonly(stmt) && !in_transaction();
    refused_ = StatementSlots::Refusal::none;
    work_counted_from_.reset();
    // The engine calls on_progress each time the steps a statement has run since it was
    // prepared reach a multiple of 10,000, over all its runs: a kept statement of a read
    // by key (a few dozen steps a run) would be called in the middle of one run in a few
    // hundred. Counted from this step, only a step that has run 10,000 is ever called.
    sqlite3_stmt_status(stmt, SQLITE_STMTSTATUS_VM_STEP, 1);
    struct SlotBack {
        SqliteConnection& c;
        ~SlotBack() {
            if (c.holds_slot_) c.long_statements_.give_back();
            c.holds_slot_ = false;
            c.may_pause_ = false;  // outside a step: never long
            c.deadline_ = Clock::time_point::max();
        }
    } slot_back{*this};
    errno = 0;  // what a failed step leaves there names its cause (message_of)
    const int rc = sqlite3_step(stmt);
    // A write outside a transaction has committed (or failed) once it stops giving rows.
    if (rc != SQLITE_ROW && !sqlite3_stmt_readonly(stmt) && !in_transaction()) write_lock_released_.released();
    const bool interrupted = rc == SQLITE_INTERRUPT;
    if (interrupted && refused_ != StatementSlots::Refusal::none) {
        sqlite3_reset(stmt);
        long_statements_.fail_exhausted(refused_);
    }
    if (interrupted && Clock::now() >= deadline_) {
        sqlite3_reset(stmt);
        throw EDBEngineError(
            "The statement ran longer than " + std::to_string(statement_time_limit_.count()) + " ms and was stopped",
            DbErrorKind::statement, {}, rc);
    }
    return rc;
}

// Called every 10,000 steps of the engine in a step: stops a statement past its time
// limit, and has a read that runs long take a slot first (its wait not counted in its
// time). A read is long by the work it has done: its thread's processor time since its
// first 10,000 steps, never the time the thread spent off a core on a crowded machine.
// Writes and statements inside a transaction hold the write lock: they never pause.
int SqliteConnection::on_progress(void* self) { return static_cast<SqliteConnection*>(self)->progress(); }

int SqliteConnection::progress() {
    const auto now = Clock::now();
    if (now >= deadline_) return 1;
    if (holds_slot_ || !may_pause_) return 0;
    const auto worked = thread_cpu_time();
    if (!work_counted_from_) work_counted_from_ = worked;
    if (worked - *work_counted_from_ < StatementSlots::long_after) return 0;
    // A read waiting here is in the middle of its statement: it holds its snapshot of the
    // write-ahead log all the while, so no checkpoint gets past the frames written since
    // it began and the log grows meanwhile. The wait is bounded by POOL_WaitTimeout, and
    // so is the number of reads that may wait (StatementSlots' most_waiting).
    refused_ = long_statements_.take();
    if (refused_ != StatementSlots::Refusal::none) return 1;
    holds_slot_ = true;
    if (deadline_ != Clock::time_point::max()) deadline_ += Clock::now() - now;
    return 0;
}

}  // namespace tovrel::data
