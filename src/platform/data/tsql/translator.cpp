#include "platform/data/tsql/translator.hpp"

#include <sqlite3.h>

#include <atomic>
#include <mutex>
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
    void replace(std::shared_ptr<const Catalogue> next) {
        std::lock_guard lock(mutex);
        catalogue = std::move(next);
        generation.fetch_add(1, std::memory_order_release);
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

void Translator::on_open(sqlite3* db) {
    register_functions(db);
    ensure_catalogue(db);
    auto next = std::make_shared<Catalogue>(*state_->snapshot().catalogue);
    if (next->load(db)) state_->replace(std::move(next));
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

void run_script(sqlite3* db, std::string_view tsql) {
    Translator translator;
    translator.on_open(db);
    translator.run_script(db, tsql);
}

}  // namespace tovrel::tsql
