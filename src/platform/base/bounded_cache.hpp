#pragma once
// A cache of values by text that holds at most `capacity` entries, dropping the least
// recently used first (not thread-safe: its owner locks or keeps it per thread). Every
// cache of the service is one of these, so what they may hold can be added up.
#include <cstddef>
#include <functional>
#include <list>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

namespace tovrel::base {

template <class Value>
class BoundedCache {
public:
    explicit BoundedCache(std::size_t capacity) : capacity_(capacity) {}
    BoundedCache(const BoundedCache&) = delete;
    BoundedCache& operator=(const BoundedCache&) = delete;

    // The value for a text, made the most recent; nullptr when absent.
    Value* find(std::string_view key) {
        const auto it = index_.find(key);
        if (it == index_.end()) return nullptr;
        order_.splice(order_.begin(), order_, it->second);
        return &it->second->second;
    }

    // Keeps a value for a text as the most recent (replacing one kept for it) and returns
    // it, after dropping the least recently used entries that `may_drop` allows until there
    // is room. Entries it does not allow stay, so the cache may then hold more than its
    // capacity until they are given up. Nothing is kept at capacity 0 (nullptr is returned).
    template <class MayDrop>
    Value* put(std::string_view key, Value value, MayDrop may_drop) {
        if (capacity_ == 0) return nullptr;
        if (const auto it = index_.find(key); it != index_.end()) {
            it->second->second = std::move(value);
            order_.splice(order_.begin(), order_, it->second);
            return &it->second->second;
        }
        for (auto it = order_.end(); order_.size() >= capacity_ && it != order_.begin();) {
            --it;
            if (!may_drop(it->second)) continue;
            index_.erase(std::string_view(it->first));
            it = order_.erase(it);
        }
        order_.emplace_front(std::string(key), std::move(value));
        index_.emplace(std::string_view(order_.front().first), order_.begin());
        return &order_.front().second;
    }
    Value* put(std::string_view key, Value value) {
        return put(key, std::move(value), [](const Value&) { return true; });
    }

    // Drops every entry whose value `drop` selects.
    template <class Drop>
    void erase_if(Drop drop) {
        for (auto it = order_.begin(); it != order_.end();) {
            if (!drop(it->second)) {
                ++it;
                continue;
            }
            index_.erase(std::string_view(it->first));
            it = order_.erase(it);
        }
    }
    void clear() noexcept {
        index_.clear();
        order_.clear();
    }
    std::size_t size() const noexcept { return order_.size(); }
    std::size_t capacity() const noexcept { return capacity_; }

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

}  // namespace tovrel::base
