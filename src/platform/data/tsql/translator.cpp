#include "platform/data/tsql/translator.hpp"

#include <sqlite3.h>

#include <atomic>
#include <list>
#include <mutex>
#include <stdexcept>
#include <unordered_map>

#include "platform/data/tsql/catalogue.hpp"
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

    std::shared_ptr<const Translation> find(std::string_view text) {
        const auto it = index_.find(text);
        if (it == index_.end()) return nullptr;
        order_.splice(order_.begin(), order_, it->second);
        return it->second->second;
    }
    void put(std::string_view text, std::shared_ptr<const Translation> value) {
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
    using Entry = std::pair<std::string, std::shared_ptr<const Translation>>;
    std::size_t capacity_;
    std::list<Entry> order_;
    std::unordered_map<std::string_view, std::list<Entry>::iterator, TextHash, std::equal_to<>> index_;
};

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
    explicit State(std::size_t capacity) : cache(capacity) {}
    std::mutex mutex;
    std::shared_ptr<const Catalogue> catalogue = std::make_shared<Catalogue>();  // replaced, never changed
    LruCache cache;
    std::atomic<std::size_t> hits{0}, misses{0};

    std::shared_ptr<const Catalogue> snapshot() {
        std::lock_guard lock(mutex);
        return catalogue;
    }
    // Applies DDL to the catalogue; translations made before it may name stale columns.
    void apply(const Emitted& emitted) {
        std::lock_guard lock(mutex);
        auto next = std::make_shared<Catalogue>(*catalogue);
        for (const auto& name : emitted.dropped_tables) next->remove(name);
        for (const auto& table : emitted.created_tables) next->put(table);
        catalogue = std::move(next);
        cache.clear();
    }
};

Translator::Translator(std::size_t cache_capacity) : state_(std::make_unique<State>(cache_capacity)) {}
Translator::~Translator() = default;

void Translator::on_open(sqlite3* db) {
    register_functions(db);
    auto next = std::make_shared<Catalogue>(*state_->snapshot());
    if (!next->load(db)) return;
    std::lock_guard lock(state_->mutex);
    state_->catalogue = std::move(next);
    state_->cache.clear();
}

std::shared_ptr<const Translation> Translator::translate(std::string_view tsql) {
    std::shared_ptr<const Catalogue> catalogue;
    {
        std::lock_guard lock(state_->mutex);
        if (auto hit = state_->cache.find(tsql)) {
            state_->hits.fetch_add(1, std::memory_order_relaxed);
            return hit;
        }
        catalogue = state_->catalogue;
    }
    state_->misses.fetch_add(1, std::memory_order_relaxed);
    const std::vector<StatementPtr> batch = parse_batch(tsql);
    if (batch.empty()) throw TranslateError("empty statement", 1);
    Emitted emitted = emit(batch, *catalogue);
    auto result = std::make_shared<Translation>(
        Translation{std::move(emitted.statements), std::move(emitted.column_names), std::move(emitted.column_types)});
    if (emitted.changes_schema()) {
        state_->apply(emitted);
        return result;
    }
    std::lock_guard lock(state_->mutex);
    state_->cache.put(tsql, result);
    return result;
}

void Translator::run_script(sqlite3* db, std::string_view tsql) {
    std::vector<StatementPtr> batch = parse_batch(tsql);
    for (auto& statement : batch) {
        std::vector<StatementPtr> one;
        one.push_back(std::move(statement));
        const Emitted emitted = emit(one, *state_->snapshot());
        for (const auto& st : emitted.statements) exec(db, st.sql);
        if (emitted.changes_schema()) state_->apply(emitted);
    }
}

std::size_t Translator::cache_hits() const { return state_->hits.load(); }
std::size_t Translator::cache_misses() const { return state_->misses.load(); }

Translator& default_translator() {
    static Translator translator;
    return translator;
}

void run_script(sqlite3* db, std::string_view tsql) {
    default_translator().on_open(db);
    default_translator().run_script(db, tsql);
}

}  // namespace tovrel::tsql
