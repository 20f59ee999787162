// The switch of a database file to the write-ahead log.
#include "platform/data/sqlite_backend.hpp"

namespace tovrel::data {

void SqliteConnection::turn_to_write_ahead_log() {
    try {
        exec("PRAGMA journal_mode=WAL");
        wal_pending_ = false;
    } catch (const EDBEngineError& e) {
        if (e.kind() != DbErrorKind::busy) throw;
        wal_pending_ = true;
    }
}

// Whether a statement of this connection is in the middle of its rows.
bool SqliteConnection::reading() const {
    for (sqlite3_stmt* s = sqlite3_next_stmt(db_, nullptr); s; s = sqlite3_next_stmt(db_, s))
        if (sqlite3_stmt_busy(s)) return true;
    return false;
}

}  // namespace tovrel::data
