#pragma once
// A bounded cache of values by text, dropping the least recently used (not thread-safe).
#include <cstddef>
#include <functional>
#include <list>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

namespace tovrel::tsql {

template <class Value>
class LruCache {
public:
    explicit LruCache(std::size_t capacity) : capacity_(capacity) {}

    // The value for a text, made the most recent; nullptr when absent.
    const Value* find(std::string_view text) {
        const auto it = index_.find(text);
        if (it == index_.end()) return nullptr;
        order_.splice(order_.begin(), order_, it->second);
        return &it->second->second;
    }
    void put(std::string_view text, Value value) {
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
    std::size_t size() const { return order_.size(); }

private:
    struct TextHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
    };
    using Entry = std::pair<std::string, Value>;
    std::size_t capacity_;
    std::list<Entry> order_;  // most recent first; the index points into it
    std::unordered_map<std::string_view, typename std::list<Entry>::iterator, TextHash, std::equal_to<>> index_;
};

}  // namespace tovrel::tsql
