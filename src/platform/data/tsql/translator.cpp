#include "platform/data/tsql/translator.hpp"

#include <sqlite3.h>

#include <atomic>
#include <list>
#include <map>
#include <mutex>
#include <shared_mutex>
#include <stdexcept>
#include <unordered_map>

#include "platform/data/tsql/catalogue.hpp"
#include "platform/data/tsql/emitter.hpp"
#include "platform/data/tsql/functions.hpp"
#include "platform/data/tsql/parser.hpp"

namespace tovrel::tsql {

namespace {

struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
};

// Least recently used translations by statement text.
class LruCache {
public:
    explicit LruCache(std::size_t capacity) : capacity_(capacity) {}

    std::shared_ptr<const TranslatedStatement> find(std::string_view text) {
        const auto it = index_.find(text);
        if (it == index_.end()) return nullptr;
        order_.splice(order_.begin(), order_, it->second);
        return it->second->second;
    }
    void put(std::string_view text, std::shared_ptr<const TranslatedStatement> value) {
        if (capacity_ == 0) return;
        if (const auto it = index_.find(text); it != index_.end()) {
            it->second->second = std::move(value);
            order_.splice(order_.begin(), order_, it->second);
            return;
        }
        order_.emplace_front(std::string(text), std::move(value));
        index_.emplace(std::string_view(order_.front().first), order_.begin());
        if (order_.size() > capacity_) {
            index_.erase(std::string_view(order_.back().first));
            order_.pop_back();
        }
    }
    void clear() {
        index_.clear();
        order_.clear();
    }

private:
    using Entry = std::pair<std::string, std::shared_ptr<const TranslatedStatement>>;
    std::size_t capacity_;
    std::list<Entry> order_;
    std::unordered_map<std::string_view, std::list<Entry>::iterator, TextHash, std::equal_to<>> index_;
};

std::shared_ptr<const Catalogue> read_catalogue(sqlite3* db) {
    auto c = std::make_shared<Catalogue>();
    c->load(db);
    return c;
}

void exec(sqlite3* db, const std::string& sql) {
    char* message = nullptr;
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
        std::string what = message ? message : sqlite3_errmsg(db);
        sqlite3_free(message);
        throw std::runtime_error(what);
    }
}

}  // namespace

// What the translator keeps per database file: its catalogue and its translations.
struct Translator::Database {
    explicit Database(std::size_t capacity) : cache(capacity) {}
    std::mutex mutex;
    std::shared_ptr<const Catalogue> catalogue = std::make_shared<Catalogue>();
    bool stale = false;  // a DDL statement was translated: read the catalogue again
    LruCache cache;
};

struct Translator::State {
    std::size_t capacity;
    std::shared_mutex mutex;
    std::map<std::string, std::shared_ptr<Database>> by_file;
    std::unordered_map<sqlite3*, std::shared_ptr<Database>> by_connection;
    std::atomic<std::size_t> hits{0}, misses{0};
};

Translator::Translator(std::size_t cache_capacity) : state_(std::make_unique<State>()) { state_->capacity = cache_capacity; }
Translator::~Translator() = default;

void Translator::on_open(sqlite3* db) {
    register_functions(db);
    const char* file = sqlite3_db_filename(db, "main");
    std::shared_ptr<Database> database;
    {
        std::unique_lock lock(state_->mutex);
        if (file && *file) {
            auto& slot = state_->by_file[file];
            if (!slot) slot = std::make_shared<Database>(state_->capacity);
            database = slot;
        } else {
            database = std::make_shared<Database>(state_->capacity);  // a private in-memory database
        }
        state_->by_connection[db] = database;
    }
    // The file may have been replaced since another connection read it: read it again.
    auto catalogue = read_catalogue(db);
    std::lock_guard lock(database->mutex);
    database->catalogue = std::move(catalogue);
    database->stale = false;
    database->cache.clear();
}

void Translator::on_close(sqlite3* db) {
    std::unique_lock lock(state_->mutex);
    state_->by_connection.erase(db);
}

std::shared_ptr<Translator::Database> Translator::database(sqlite3* db) {
    {
        std::shared_lock lock(state_->mutex);
        const auto it = state_->by_connection.find(db);
        if (it != state_->by_connection.end()) return it->second;
    }
    on_open(db);
    std::shared_lock lock(state_->mutex);
    return state_->by_connection.at(db);
}

std::shared_ptr<const TranslatedStatement> Translator::translate(sqlite3* db, std::string_view tsql) {
    const std::shared_ptr<Database> database = this->database(db);
    std::shared_ptr<const Catalogue> catalogue;
    {
        std::lock_guard lock(database->mutex);
        if (database->stale) {
            database->catalogue = read_catalogue(db);
            database->stale = false;
        }
        if (auto hit = database->cache.find(tsql)) {
            state_->hits.fetch_add(1, std::memory_order_relaxed);
            return hit;
        }
        catalogue = database->catalogue;
    }
    state_->misses.fetch_add(1, std::memory_order_relaxed);
    const std::vector<StatementPtr> batch = parse_batch(tsql);
    if (batch.empty()) throw TranslateError("empty statement", 1);
    Emitted emitted = emit(batch, *catalogue);
    if (emitted.unknown_tables) {
        // Another connection may have created the table since the catalogue was read.
        auto fresh = read_catalogue(db);
        if (fresh->size() != catalogue->size()) {
            catalogue = fresh;
            emitted = emit(parse_batch(tsql), *catalogue);
            std::lock_guard lock(database->mutex);
            database->catalogue = fresh;
        }
    }
    auto result = std::make_shared<TranslatedStatement>(
        TranslatedStatement{std::move(emitted.sql), std::move(emitted.column_names), std::move(emitted.column_types)});
    std::lock_guard lock(database->mutex);
    if (emitted.changes_schema) {
        database->stale = true;
        database->cache.clear();
    } else {
        database->cache.put(tsql, result);
    }
    return result;
}

void Translator::run_script(sqlite3* db, std::string_view tsql) {
    const std::shared_ptr<Database> database = this->database(db);
    std::vector<StatementPtr> batch = parse_batch(tsql);
    for (auto& statement : batch) {
        std::shared_ptr<const Catalogue> catalogue;
        {
            std::lock_guard lock(database->mutex);
            catalogue = database->catalogue;
        }
        std::vector<StatementPtr> one;
        one.push_back(std::move(statement));
        const Emitted emitted = emit(one, *catalogue);
        if (emitted.sql.empty()) continue;
        exec(db, emitted.sql);
        if (emitted.changes_schema) {
            auto fresh = read_catalogue(db);
            std::lock_guard lock(database->mutex);
            database->catalogue = std::move(fresh);
            database->stale = false;
            database->cache.clear();
        }
    }
}

std::size_t Translator::cache_hits() const { return state_->hits.load(); }
std::size_t Translator::cache_misses() const { return state_->misses.load(); }

Translator& default_translator() {
    static Translator translator;
    return translator;
}

void run_script(sqlite3* db, std::string_view tsql) { default_translator().run_script(db, tsql); }

}  // namespace tovrel::tsql
