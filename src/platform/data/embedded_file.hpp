#pragma once
// What this process keeps for one embedded database file: the signal its writers wait
// on, and the dialect that translates statements for it (the T-SQL translator with the
// file's column catalogue and its cache of translations). A file is known by one name,
// ConnectionSettings::database (the path made normal once when the settings are read):
// the definitions on one file share its state, and two files never mix theirs (the same
// table name may have other columns in another file).
#include <memory>
#include <string>

#include "platform/data/sqlite_dialect.hpp"
#include "platform/data/write_lock_signal.hpp"

namespace tovrel::data {

class EmbeddedFile {
public:
    // `dialect`: the one that translates for the file's connections; the file's own
    // T-SQL translator unless another is given.
    explicit EmbeddedFile(std::string path, std::shared_ptr<SqliteDialect> dialect = make_tsql_dialect());
    EmbeddedFile(const EmbeddedFile&) = delete;
    EmbeddedFile& operator=(const EmbeddedFile&) = delete;

    const std::string& path() const noexcept { return path_; }
    // Wakes the connections of this process waiting for the file's write lock.
    WriteLockSignal& write_lock_released() noexcept { return write_lock_released_; }
    // The dialect every connection to the file uses.
    const std::shared_ptr<SqliteDialect>& dialect() const noexcept { return dialect_; }

private:
    const std::string path_;
    WriteLockSignal write_lock_released_;
    const std::shared_ptr<SqliteDialect> dialect_;
};

// The state of the file at `path` (ConnectionSettings::database): the runtimes of the
// definitions on it hold it; it goes with the last of them.
std::shared_ptr<EmbeddedFile> embedded_file(const std::string& path);
// The state of the file at `path` with `dialect` in place of the translator, used by the
// definitions on the file for as long as the caller holds it (the data layer's own tests
// reach SQLite through PassThroughDialect). Throws std::logic_error while the file's
// state is held already: its connections keep the dialect they were opened with.
std::shared_ptr<EmbeddedFile> embedded_file(const std::string& path, std::shared_ptr<SqliteDialect> dialect);

}  // namespace tovrel::data
