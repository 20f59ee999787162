#pragma once
// Loading rows into entities: which result column feeds which member, and the
// conversion of a column's value into a member by the column's field type and the
// member's value type.
#include <cstddef>
#include <optional>
#include <vector>

#include "persistence/entity.hpp"

namespace tovrel::data {
class TField;
}

namespace tovrel::persistence {

// The columns of one result matched to the members of one class, resolved at the first
// row and reused for every row of the same result.
class RowLoadPlan {
public:
    // Every readable mapped column must be in the result (matched without letter case)
    // unless `options` has loIgnoreNotExistentFields; the key column always must be.
    RowLoadPlan(data::TFDQuery& rows, const TMVCTableMap& map, TMVCActiveRecordLoadOptions options);

    // The plan for the query's open result. A statement run again gives a result of the
    // same columns, so the class keeps the plans of the column layouts it was loaded
    // from and the columns are matched once per layout, not once per query; a plan that
    // is not kept is built in `uncached`.
    static const RowLoadPlan& For(data::TFDQuery& rows, const TMVCTableMap& map, TMVCActiveRecordLoadOptions options,
                                  std::optional<RowLoadPlan>& uncached);

    // Copies the current row into the members, the key last, and marks the members whose
    // columns hold NULL (TMVCActiveRecord::LoadedNull).
    void apply(data::TFDQuery& rows, TMVCActiveRecord& entity) const;
    // Only marks them, leaving the values as they are.
    void mark_nulls(data::TFDQuery& rows, TMVCActiveRecord& entity) const;

private:
    struct Binding {
        std::size_t member;
        std::size_t field;
    };
    std::vector<Binding> bindings_;
};

// Stores a column's current value in a member (plain and nullable members alike).
void map_field_to_member(const data::TField& field, Value& member, const Member& decl);

}  // namespace tovrel::persistence
