#pragma once
// Typed queries: the class-level reads of the active record. Each runs on the calling
// thread's current connection and returns what it loaded; a list owns its entities.
//
//   auto one  = TMVCActiveRecordHelper::GetByPK<TBancos>(id);          // 404 when missing
//   auto all  = TMVCActiveRecordHelper::All<TBancos>();
//   auto some = TMVCActiveRecordHelper::SelectRQL<TBancos>(rql, 1000);
//   auto rows = TMVCActiveRecordHelper::Select<TLotes_NPages>(
//                   "SELECT count(*) AS NPages FROM [Lotes] WHERE IdProduto = :IdProduto", {id});
//
// The generic forms only cast what the class-taking forms below produce, so they add
// no code per entity class.
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "persistence/entity.hpp"

namespace tovrel::persistence {

using data::TFieldType;

// A list of entities of class T that owns them.
template <class T>
class TObjectList {
public:
    using Items = std::vector<std::unique_ptr<TMVCActiveRecord>>;

    TObjectList() = default;
    explicit TObjectList(Items items) : items_(std::move(items)) {}

    std::size_t Count() const { return items_.size(); }
    std::size_t size() const { return items_.size(); }
    bool empty() const { return items_.empty(); }
    T& operator[](std::size_t i) { return static_cast<T&>(*items_[i]); }
    const T& operator[](std::size_t i) const { return static_cast<const T&>(*items_[i]); }
    void Add(std::unique_ptr<T> item) { items_.push_back(std::move(item)); }
    void Clear() { items_.clear(); }

    // Every entity as its base class, for rendering.
    const Items& records() const { return items_; }
    Items& records() { return items_; }
    Items release() && { return std::move(items_); }

    class iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = T;
        using difference_type = std::ptrdiff_t;
        using pointer = T*;
        using reference = T&;
        iterator() = default;
        explicit iterator(typename Items::const_iterator it) : it_(it) {}
        T& operator*() const { return static_cast<T&>(**it_); }
        T* operator->() const { return &**this; }
        iterator& operator++() {
            ++it_;
            return *this;
        }
        iterator operator++(int) {
            auto old = *this;
            ++it_;
            return old;
        }
        bool operator==(const iterator& o) const { return it_ == o.it_; }

    private:
        typename Items::const_iterator it_;
    };
    iterator begin() const { return iterator(items_.begin()); }
    iterator end() const { return iterator(items_.end()); }

private:
    Items items_;
};

// The list of the class-taking forms.
using TMVCActiveRecordList = TObjectList<TMVCActiveRecord>;

struct TMVCActiveRecordHelper {
    // --- class-taking forms (entities created through the class's factory) ---

    // The instance loaded by key; none: EMVCActiveRecordNotFound "No data found" (404)
    // when `raise`, else null. The key reaches the database as text.
    static std::unique_ptr<TMVCActiveRecord> GetByPK(const EntityClass& cls, std::string_view value,
                                                     TFieldType field_type, bool raise_if_not_found = true);
    static std::unique_ptr<TMVCActiveRecord> GetByPK(const EntityClass& cls, std::int64_t value,
                                                     bool raise_if_not_found = true);
    static std::unique_ptr<TMVCActiveRecord> GetByPK(const EntityClass& cls, const TGUID& value,
                                                     bool raise_if_not_found = true);
    // Every row of the table, unordered, no limit.
    static TMVCActiveRecordList All(const EntityClass& cls);
    // The rows an RQL text selects; with max_record_count > -1 at most that many.
    static TMVCActiveRecordList SelectRQL(const EntityClass& cls, std::string_view rql, std::int32_t max_record_count);
    // The class's SELECT, " WHERE " and the condition (see the typed form).
    static TMVCActiveRecordList Where(const EntityClass& cls, std::string_view condition,
                                      const TParamValues& values = {}, const TParamTypes& types = {});
    // The rows of a complete statement; every readable mapped column must be in its result.
    static TMVCActiveRecordList Select(const EntityClass& cls, std::string_view sql, const TParamValues& values = {},
                                       const TParamTypes& types = {}, TMVCActiveRecordLoadOptions options = 0);
    // As above, appending to `out` (entities read before a failure stay there); the count.
    static std::size_t Select(const EntityClass& cls, std::string_view sql, const TParamValues& values,
                              const TParamTypes& types, TMVCActiveRecordList& out,
                              TMVCActiveRecordLoadOptions options = 0);
    // "SELECT count(*) FROM" the table with the RQL filter.
    static std::int64_t Count(const EntityClass& cls, std::string_view rql);
    static std::int64_t DeleteAll(const EntityClass& cls);
    static std::int64_t DeleteRQL(const EntityClass& cls, std::string_view rql);

    // --- generic forms ---

    template <class T>
    static std::unique_ptr<T> GetByPK(std::int64_t value, bool raise_if_not_found = true) {
        return cast<T>(GetByPK(T::Class(), value, raise_if_not_found));
    }
    template <class T>
    static std::unique_ptr<T> GetByPK(std::string_view value, TFieldType field_type, bool raise_if_not_found = true) {
        return cast<T>(GetByPK(T::Class(), value, field_type, raise_if_not_found));
    }
    template <class T>
    static TObjectList<T> All() {
        return TObjectList<T>(All(T::Class()).release());
    }
    template <class T>
    static TObjectList<T> SelectRQL(std::string_view rql, std::int32_t max_record_count) {
        return TObjectList<T>(SelectRQL(T::Class(), rql, max_record_count).release());
    }
    // A condition that is empty or begins with "/*limit*/" or "/*sort*/" follows the
    // SELECT directly; any other follows " WHERE ".
    template <class T>
    static TObjectList<T> Where(std::string_view condition, const TParamValues& values = {}, const TParamTypes& types = {}) {
        return TObjectList<T>(Where(T::Class(), condition, values, types).release());
    }
    template <class T>
    static TObjectList<T> Select(std::string_view sql, const TParamValues& values = {}, const TParamTypes& types = {},
                                 TMVCActiveRecordLoadOptions options = 0) {
        return TObjectList<T>(Select(T::Class(), sql, values, types, options).release());
    }

private:
    template <class T>
    static std::unique_ptr<T> cast(std::unique_ptr<TMVCActiveRecord> p) {
        return std::unique_ptr<T>(static_cast<T*>(p.release()));
    }
};

}  // namespace tovrel::persistence
