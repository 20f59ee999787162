#include "platform/data/tsql/translator.hpp"

#include <sqlite3.h>

#include <atomic>
#include <mutex>
#include <optional>
#include <stdexcept>

#include "platform/data/tsql/catalogue.hpp"
#include "platform/data/tsql/functions.hpp"
#include "platform/data/tsql/parser.hpp"

namespace tovrel::tsql {

namespace {

void exec(sqlite3* db, const std::string& sql) {
    char* message = nullptr;
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
        std::string what = message ? message : sqlite3_errmsg(db);
        sqlite3_free(message);
        throw std::runtime_error(what);
    }
}

}  // namespace

std::string Translation::sql() const {
    std::string s;
    for (const auto& st : statements) s += (s.empty() ? "" : ";\n") + st.sql;
    return s;
}

// What says whether a file's catalogue changed: the file's schema version, moved on by
// every DDL of any connection of any process, and the catalogue table's last row (its
// rows are written after the table they describe: a new version may come before them).
struct FileVersion {
    std::int64_t schema = 0, last_row = 0;
    bool operator==(const FileVersion&) const = default;
};

struct Translator::State {
    std::mutex mutex;
    std::shared_ptr<const Catalogue> catalogue = std::make_shared<Catalogue>();  // replaced, never changed
    std::atomic<std::uint64_t> generation{0};  // of `catalogue`, moved on with it under the mutex

    struct Snapshot {
        std::shared_ptr<const Catalogue> catalogue;
        std::uint64_t generation;
    };
    Snapshot snapshot() {
        std::lock_guard lock(mutex);
        return {catalogue, generation.load(std::memory_order_relaxed)};
    }
    // The file's catalogue as it was when last read: a connection opened while it is so
    // reads it no more.
    std::optional<FileVersion> read_at;
    std::atomic<std::size_t> reads{0};

    bool read_already(const FileVersion& version) {
        std::lock_guard lock(mutex);
        return read_at == version;
    }
    // Adds the tables read from the file at `version` (DDL applied meanwhile by this
    // process stays: its tables are replaced only by what the file says of them).
    void merge(Catalogue::Tables read, const FileVersion& version) {
        std::lock_guard lock(mutex);
        auto next = std::make_shared<Catalogue>(*catalogue);
        if (next->merge(std::move(read))) {
            catalogue = std::move(next);
            generation.fetch_add(1, std::memory_order_release);
        }
        read_at = version;
    }
    // Applies DDL to the catalogue; translations made before it may name stale columns.
    void apply(const Emitted& emitted) {
        std::lock_guard lock(mutex);
        auto next = std::make_shared<Catalogue>(*catalogue);
        for (const auto& name : emitted.dropped_tables) next->remove(name);
        for (const auto& table : emitted.created_tables) next->put(table);
        catalogue = std::move(next);
        generation.fetch_add(1, std::memory_order_release);
    }
};

Translator::Translator() : state_(std::make_unique<State>()) {}
Translator::~Translator() = default;

namespace {
// Creates the catalogue table when the database has none: the statements of a CREATE TABLE
// are prepared together, before the first of them runs. A read-only database keeps none.
void ensure_catalogue(sqlite3* db) {
    sqlite3_stmt* stmt = nullptr;
    const std::string probe = "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = '" +
                              std::string(catalogue_table) + "'";
    bool present = false;
    if (sqlite3_prepare_v2(db, probe.c_str(), -1, &stmt, nullptr) == SQLITE_OK)
        present = sqlite3_step(stmt) == SQLITE_ROW;
    sqlite3_finalize(stmt);
    if (!present && sqlite3_db_readonly(db, "main") == 0)
        sqlite3_exec(db, catalogue_ddl().c_str(), nullptr, nullptr, nullptr);
}
}  // namespace

namespace {
// The file's version as its catalogue goes; none when the file has no catalogue table.
std::optional<FileVersion> file_version(sqlite3* db) {
    const std::string sql = "SELECT schema_version, (SELECT coalesce(max(rowid), 0) FROM \"" +
                            std::string(catalogue_table) + "\") FROM pragma_schema_version";
    sqlite3_stmt* stmt = nullptr;
    std::optional<FileVersion> version;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) == SQLITE_OK && sqlite3_step(stmt) == SQLITE_ROW)
        version = FileVersion{sqlite3_column_int64(stmt, 0), sqlite3_column_int64(stmt, 1)};
    sqlite3_finalize(stmt);
    return version;
}
}  // namespace

// The catalogue is the file's, shared by all its connections: a connection opened while
// the file is as it was when the catalogue was last read reads nothing (on the demo
// database a read of every column row cost about 4 ms of processor time per open).
void Translator::on_open(sqlite3* db) {
    register_functions(db);
    std::optional<FileVersion> version = file_version(db);
    if (version && state_->read_already(*version)) return;
    if (!version) {
        ensure_catalogue(db);
        version = file_version(db);
    }
    // Read after the version: a change the version does not show yet is read again later.
    Catalogue::Tables read = Catalogue::read(db);
    state_->reads.fetch_add(1, std::memory_order_relaxed);
    state_->merge(std::move(read), version.value_or(FileVersion{-1, -1}));
}

std::shared_ptr<const Translation> Translator::translate(std::string_view tsql) {
    const State::Snapshot snapshot = state_->snapshot();
    std::vector<StatementPtr> batch = parse_batch(tsql);
    if (batch.empty()) throw TranslateError("empty statement", 1);
    Emitted emitted = emit(batch, *snapshot.catalogue);
    auto result = std::make_shared<Translation>(Translation{std::move(emitted.statements), std::move(emitted.column_names),
                                                            std::move(emitted.column_types), snapshot.generation});
    if (emitted.changes_schema()) state_->apply(emitted);
    return result;
}

void Translator::run_script(sqlite3* db, std::string_view tsql) {
    std::vector<StatementPtr> batch = parse_batch(tsql);
    for (auto& statement : batch) {
        std::vector<StatementPtr> one;
        one.push_back(std::move(statement));
        const Emitted emitted = emit(one, *state_->snapshot().catalogue);
        for (const auto& st : emitted.statements) exec(db, st.sql);
        if (emitted.changes_schema()) state_->apply(emitted);
    }
}

std::uint64_t Translator::generation() const { return state_->generation.load(std::memory_order_acquire); }
std::size_t Translator::catalogue_reads() const { return state_->reads.load(std::memory_order_relaxed); }

void run_script(sqlite3* db, std::string_view tsql) {
    Translator translator;
    translator.on_open(db);
    translator.run_script(db, tsql);
}

}  // namespace tovrel::tsql
