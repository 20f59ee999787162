#pragma once
// Table maps: what the active record knows of an entity class's table, built once per
// class from its declaration and shared by every instance on every thread.
//
// A member "handle" is the member's index in the class's declaration. The field map
// keeps the non-key columns in declaration order, so every generated statement names
// its columns in that order (key first where it is named with the others).
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "persistence/entity.hpp"
#include "rql/field_map.hpp"

namespace tovrel::persistence {

using data::TFieldType;
using rql::TMVCFieldMap;

// One non-key mapped member.
struct TFieldInfo {
    std::size_t member = 0;  // index in the class's members
    std::string FieldName;   // column name as declared
    TMVCActiveRecordFieldOptions FieldOptions = 0;
    std::string DataTypeName;
    bool Writeable = false;  // named, neither auto-generated nor read-only
    bool Readable = false;   // named, not write-only
};

// The non-key columns of a class, in declaration order.
class TFieldsMap {
public:
    void Add(TFieldInfo info) { entries_.push_back(std::move(info)); }
    void EndUpdates();  // computes the flags and the two counts

    const std::vector<TFieldInfo>& entries() const { return entries_; }
    std::vector<TFieldInfo>::const_iterator begin() const { return entries_.begin(); }
    std::vector<TFieldInfo>::const_iterator end() const { return entries_.end(); }
    std::size_t size() const { return entries_.size(); }
    int WritableFieldsCount() const { return writable_count_; }
    int ReadableFieldsCount() const { return readable_count_; }
    // The first entry whose column equals `field_name` ignoring ASCII case; none raises
    // EMVCActiveRecord "FieldName [%s] not found in table".
    const TFieldInfo& GetInfoByFieldName(std::string_view field_name) const;

private:
    std::vector<TFieldInfo> entries_;
    int writable_count_ = -1;
    int readable_count_ = -1;
};

// Partition information of a class; no entity of this system declares a partition.
struct TPartitionInfo {
    std::string RQLFilter;
    std::string SQLFilter;
    std::vector<std::string> FieldValues;
    std::vector<TFieldType> FieldTypes;
    std::vector<std::string> FieldNames;
};

struct TEntityStatementTexts;  // sql_generator.hpp
struct KeptRowPlan;            // row_loader.cpp
void free_kept_row_plans(const KeptRowPlan* first) noexcept;

class TMVCTableMap {
public:
    static constexpr std::size_t no_key = static_cast<std::size_t>(-1);

    explicit TMVCTableMap(const EntityClass& cls) : entity_class(cls) {}
    ~TMVCTableMap();
    TMVCTableMap(const TMVCTableMap&) = delete;
    TMVCTableMap& operator=(const TMVCTableMap&) = delete;

    const EntityClass& entity_class;
    TMVCEntityActions EntityAllowedActions = all_entity_actions;
    std::string TableName;
    std::string PartitionClause;
    std::string DefaultRQLFilter;
    TFieldsMap Map;                   // non-key columns
    std::size_t PrimaryKey = no_key;  // member index of the key
    std::string PrimaryKeyFieldName;  // empty when the class has no key
    TMVCActiveRecordFieldOptions PrimaryKeyOptions = 0;
    std::string PrimaryKeySequenceName;
    TFieldType PrimaryKeyFieldType = TFieldType::ftUnknown;
    // The RQL mapping (key first) and the partition information; both are built with
    // the map, before it is published, so readers never race on a lazy fill.
    std::vector<TMVCFieldMap> Mapping;
    TPartitionInfo PartitionInfo;

    bool HasPrimaryKey() const { return PrimaryKey != no_key; }
    const Member& member(std::size_t index) const { return entity_class.members()[index]; }

    // The texts of the class's own statements are the same for every instance, so the
    // first instance that needs them keeps them here (for the generator that made them).
    const TEntityStatementTexts* statement_texts() const { return statement_texts_.load(std::memory_order_acquire); }
    // Keeps `texts` (taking them) unless others were kept first; returns the ones kept.
    const TEntityStatementTexts& keep_statement_texts(std::unique_ptr<TEntityStatementTexts>& texts) const;

    // The row load plans of the result layouts the class was loaded from, newest first
    // (RowLoadPlan::For); published whole, never changed, freed with the map.
    mutable std::atomic<const KeptRowPlan*> row_plans{nullptr};

private:
    mutable std::atomic<const TEntityStatementTexts*> statement_texts_{nullptr};
};

// The process-wide cache of table maps, keyed by qualified class name.
class IMVCActiveRecordTableMap {
public:
    virtual ~IMVCActiveRecordTableMap() = default;
    // Adds under the writer lock; a key already present throws "Duplicates not allowed".
    virtual void AddTableMap(const EntityClass& cls, std::unique_ptr<TMVCTableMap> map) = 0;
    virtual const TMVCTableMap* GetTableMap(const EntityClass& cls) const = 0;
    virtual bool TryGetValue(const EntityClass& cls, const TMVCTableMap*& map) const = 0;
    virtual void ExecWithExclusiveLock(const std::function<void(IMVCActiveRecordTableMap&)>& proc) = 0;
    // Drops every cached map. Only for tests: instances keep pointers to their maps.
    virtual void FlushCache() = 0;
};

IMVCActiveRecordTableMap& ActiveRecordTableMapRegistry();
std::string GetCacheKey(const EntityClass& cls);  // "Model.Bancos.TBancos"

// InitTableInfo: the class's table map, built and cached on first use. Errors of the
// build are not cached: every later call fails the same way.
const TMVCTableMap& table_map_of(const EntityClass& cls);

// The key field type that a member type gives ("Allowed primary key types ..." otherwise).
TFieldType primary_key_field_type(ValueType type);

}  // namespace tovrel::persistence
