// The wait for the write lock that another connection holds.
#include <algorithm>
#include <thread>

#include "platform/data/sqlite_backend.hpp"

namespace tovrel::data {

int SqliteConnection::on_busy(void* self, int count) { return static_cast<SqliteConnection*>(self)->busy(count); }

int SqliteConnection::busy(int count) {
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
    write_lock_released_.wait(std::chrono::duration_cast<std::chrono::microseconds>(pause) + std::chrono::microseconds(1));
    return 1;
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
            conn_.fail(rc);
        }
        sqlite3_reset(stmt);
        std::this_thread::sleep_for(std::chrono::milliseconds(std::min(1 + attempt, 20)));
    }
}

}  // namespace tovrel::data
