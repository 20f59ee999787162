/*
 * Turns an entity class into SQL, runs it and hands back rows as entities the caller owns. The
 * list reads narrow down to one path: SelectRQL yields a condition for Where, while Where and All
 * build a full SELECT for Select, which runs it and fills one entity per row. Key reads load into
 * the instance they return; counts and deletes load no entities. Table name, mapping and SQL
 * generator come from an instance, so the calls that build SQL create one first.
 */
#include "persistence/queries.hpp"

#include <optional>
#include <string>

#include "persistence/errors.hpp"
#include "persistence/row_loader.hpp"
#include "persistence/sql_generator.hpp"
#include "persistence/table_map.hpp"
#include "platform/text/ascii.hpp"
#include "platform/data/query.hpp"

namespace tovrel::persistence {
namespace {

// An instance only used to build a statement; freed when the call ends.
std::unique_ptr<TMVCActiveRecord> throw_away(const EntityClass& cls) {
    auto instance = cls.create();
    if (!instance) throw std::logic_error("entity class " + cls.qualified_name() + " has no factory");
    return instance;
}

std::string select_of(TMVCActiveRecord& instance) {
    return instance.statement_text(&TEntityStatementTexts::Select, &TMVCSQLGenerator::CreateSelectSQL);
}

}  // namespace

// The instance that does the lookup is also the one filled and returned; when no row is found it
// is freed on return or throw.
std::unique_ptr<TMVCActiveRecord> TMVCActiveRecordHelper::GetByPK(const EntityClass& cls, std::string_view value,
                                                                  TFieldType field_type, bool raise_if_not_found) {
    auto instance = throw_away(cls);
    // Without native UUIDs (SQL Server) the key goes as text whatever its type.
    const bool found = instance->StatementTexts().HasNativeUUID ? instance->LoadByPK(value, field_type)
                                                                : instance->LoadByPK(value);
    if (found) return instance;
    if (raise_if_not_found) throw EMVCActiveRecordNotFound("No data found");
    return nullptr;
}

std::unique_ptr<TMVCActiveRecord> TMVCActiveRecordHelper::GetByPK(const EntityClass& cls, std::int64_t value,
                                                                  bool raise_if_not_found) {
    return GetByPK(cls, std::to_string(value), TFieldType::ftInteger, raise_if_not_found);
}

std::unique_ptr<TMVCActiveRecord> TMVCActiveRecordHelper::GetByPK(const EntityClass& cls, const TGUID& value,
                                                                  bool raise_if_not_found) {
    return GetByPK(cls, guid_to_string(value, true), TFieldType::ftGuid, raise_if_not_found);
}

TMVCActiveRecordList TMVCActiveRecordHelper::All(const EntityClass& cls) {
    std::string sql;
    {
        auto instance = throw_away(cls);
        // The default filter is appended as it stands, so it must bring its own WHERE; an empty
        // one leaves the plain SELECT.
        sql = select_of(*instance) + instance->StatementTexts().DefaultSQLFilter;
    }
    return Select(cls, sql);
}

TMVCActiveRecordList TMVCActiveRecordHelper::SelectRQL(const EntityClass& cls, std::string_view rql,
                                                       std::int32_t max_record_count) {
    std::string condition;
    {
        auto instance = throw_away(cls);
        TMVCSQLGenerator& generator = instance->SQLGenerator();
        const std::string sql = generator.CreateSQLWhereByRQL(rql, instance->table_map().Mapping, max_record_count > -1,
                                                              false, max_record_count);
        // Where adds its own keyword, so the generated one is taken off here. The text is trimmed
        // first so that the keyword stands at its start.
        condition = TMVCSQLGenerator::RemoveInitialWhereKeyword(text::trim_controls(sql));
    }
    return Where(cls, condition);
}

TMVCActiveRecordList TMVCActiveRecordHelper::Where(const EntityClass& cls, std::string_view condition,
                                                   const TParamValues& values, const TParamTypes& types) {
    std::string sql;
    {
        auto instance = throw_away(cls);
        const std::string& filter = instance->StatementTexts().DefaultSQLFilter;
        const std::string_view trimmed = text::trim_controls(condition);
        // With a filter of " WHERE A = 1", the condition "B = 2" gives " WHERE A = 1 AND B = 2",
        // an empty one leaves the filter alone, and one marked as sort or limit follows the filter
        // directly, since AND cannot precede such a clause. Without a filter, "B = 2" gets its own
        // WHERE.
        if (trimmed.empty() || trimmed.starts_with("/*limit*/") || trimmed.starts_with("/*sort*/"))
            sql = select_of(*instance) + filter + std::string(condition);
        else if (!filter.empty()) sql = select_of(*instance) + filter + " AND " + std::string(condition);
        else sql = select_of(*instance) + " WHERE " + std::string(condition);
    }
    return Select(cls, sql, values, types);
}

TMVCActiveRecordList TMVCActiveRecordHelper::Select(const EntityClass& cls, std::string_view sql,
                                                    const TParamValues& values, const TParamTypes& types,
                                                    TMVCActiveRecordLoadOptions options) {
    TMVCActiveRecordList list;
    Select(cls, sql, values, types, list, options);
    return list;
}

std::size_t TMVCActiveRecordHelper::Select(const EntityClass& cls, std::string_view sql, const TParamValues& values,
                                           const TParamTypes& types, TMVCActiveRecordList& out,
                                           TMVCActiveRecordLoadOptions options) {
    const auto rows = TMVCActiveRecord::ExecQuery(sql, values, types, nullptr, true, false);
    // The plan is made at the first row and reused for the rest, so an empty result builds none.
    const RowLoadPlan* plan = nullptr;
    // Declared outside the loop because the plan pointer may refer into it for the later rows.
    std::optional<RowLoadPlan> uncached;
    for (; !rows->Eof(); rows->Next()) {
        if (!plan) plan = &RowLoadPlan::For(*rows, table_map_of(cls), options, uncached);
        auto entity = throw_away(cls);
        // The reference is taken before the move empties the pointer. It stays valid as the list
        // grows, because the vector relocates the pointers and not the entities.
        TMVCActiveRecord& loaded = *entity;
        out.records().push_back(std::move(entity));  // appended first: the list frees it on failure
        loaded.LoadRow(*plan, *rows);
    }
    return out.Count();
}

std::int64_t TMVCActiveRecordHelper::Count(const EntityClass& cls, std::string_view rql) {
    auto instance = throw_away(cls);
    TMVCSQLGenerator& generator = instance->SQLGenerator();
    const std::string sql = generator.CreateSelectCount(instance->GetTableName()) +
                            generator.CreateSQLWhereByRQL(rql, instance->table_map().Mapping, false, true, 100);
    // Declared after the instance, the result is destroyed first, while the instance that supplied
    // its connection still exists.
    const auto rows = TMVCActiveRecord::ExecQuery(sql, {}, {}, &instance->GetConnection(), true, false);
    return rows->Eof() ? 0 : rows->Fields(0).AsLargeInt();
}

// The class's default filter is joined to the DELETE, so a class mapped to part of a table clears
// just that part.
std::int64_t TMVCActiveRecordHelper::DeleteAll(const EntityClass& cls) {
    auto instance = throw_away(cls);
    TMVCSQLGenerator& generator = instance->SQLGenerator();
    return instance->ExecNonQuery(generator.CreateDeleteAllSQL(instance->GetTableName()) +
                                  generator.GetDefaultSQLFilter(true));
}

// One DELETE does the work; the matching rows are not read first.
std::int64_t TMVCActiveRecordHelper::DeleteRQL(const EntityClass& cls, std::string_view rql) {
    auto instance = throw_away(cls);
    TMVCSQLGenerator& generator = instance->SQLGenerator();
    return instance->ExecNonQuery(generator.CreateDeleteAllSQL(instance->GetTableName()) +
                                  generator.CreateSQLWhereByRQL(rql, instance->table_map().Mapping, false, false, 100));
}

}  // namespace tovrel::persistence
