// Entity operations: insert, update, delete and load by key, and the binding of member
// values to statement parameters.
#include <cassert>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "persistence/connections.hpp"
#include "persistence/entity.hpp"
#include "persistence/errors.hpp"
#include "persistence/param_binding.hpp"
#include "persistence/row_loader.hpp"
#include "persistence/sql_generator.hpp"
#include "persistence/table_map.hpp"
#include "platform/data/query.hpp"

namespace tovrel::persistence {

using data::TFDConnection;
using data::TFDQuery;
using data::TFieldType;

// With true, a thread that has no current connection throws instead of yielding null, so the
// dereference has an object.
TFDConnection& TMVCActiveRecord::CurrentConnection() { return *ActiveRecordConnectionsRegistry().GetCurrent(true); }

// The first call fixes the connection for this entity: a later SetCurrent on the thread does not
// move it. Copy assignment clears it, and the next call then takes the current one again.
TFDConnection& TMVCActiveRecord::GetConnection() {
    if (!connection_) connection_ = &CurrentConnection();
    // Kept from the first use: another thread must not run statements on it.
    else if (!connection_->usable_on_this_thread()) throw std::logic_error("Connection registered by another thread");
    return *connection_;
}

// An empty backend_ means "not asked yet"; the name is then kept as long as the connection is.
const std::string& TMVCActiveRecord::GetBackEnd() {
    if (backend_.empty()) backend_ = GetBackEndByConnection(GetConnection());
    return backend_;
}

// Built on the first call from the table map's mapping, default filter and partition data, then
// kept until copy assignment drops it.
TMVCSQLGenerator& TMVCActiveRecord::SQLGenerator() {
    if (!sql_generator_) {
        GetConnection().SetConnected(true);
        const auto factory = TMVCSQLGeneratorRegistry::Instance().GetSQLGenerator(GetBackEnd());
        sql_generator_ = factory(table_map_->Mapping, table_map_->DefaultRQLFilter, table_map_->PartitionInfo);
    }
    return *sql_generator_;
}

namespace {

// Turns a generator's refusal to make one statement into nullopt, so the other statements of the
// class are still kept. The error is not lost: statement_text runs the maker again when that
// statement is asked for.
template <class Make>
std::optional<std::string> text_or_refused(Make make) {
    try {
        return make();
    } catch (const std::exception&) { return std::nullopt; }
}

}  // namespace

// Finds the statement texts in three steps: those shared through the table map, those this entity
// kept for itself, and else a new set that is offered to the map.
const TEntityStatementTexts& TMVCActiveRecord::StatementTexts() {
    GetConnection().SetConnected(true);
    const auto factory = TMVCSQLGeneratorRegistry::Instance().GetSQLGenerator(GetBackEnd());
    // The factory stands for the back end's SQL dialect, so shared texts count only when the same
    // factory made them.
    if (const TEntityStatementTexts* kept = table_map_->statement_texts(); kept && kept->made_by == factory)
        return *kept;
    if (own_texts_) return *own_texts_;
    const TMVCSQLGenerator& generator = SQLGenerator();
    const TMVCTableMap& map = *table_map_;
    const std::string& table = map.TableName;
    const std::string& key = map.PrimaryKeyFieldName;
    const auto options = map.PrimaryKeyOptions;
    auto texts = std::make_unique<TEntityStatementTexts>();
    texts->made_by = factory;
    texts->Insert = text_or_refused([&] { return generator.CreateInsertSQL(table, map.Map, key, options); });
    texts->Update = text_or_refused([&] { return generator.CreateUpdateSQL(table, map.Map, key, options); });
    texts->Delete = text_or_refused([&] { return generator.CreateDeleteSQL(table, map.Map, key, options); });
    texts->SelectByPK = text_or_refused([&] { return generator.CreateSelectByPKSQL(table, map.Map, key, options); });
    texts->Select = text_or_refused([&] { return generator.CreateSelectSQL(table, map.Map, key, options); });
    texts->DefaultSQLFilter = generator.GetDefaultSQLFilter(true);
    texts->HasNativeUUID = generator.HasNativeUUID();
    // One name per mapped field, in map order; run_bound walks this list and the map side by side.
    for (const TFieldInfo& f : map.Map) texts->ParamNames.push_back(generator.GetParamNameForSQL(f.FieldName));
    // The map may answer with texts another factory made. This entity then keeps its own set, so
    // the call must leave `texts` filled in that case.
    const TEntityStatementTexts& kept = map.keep_statement_texts(texts);
    if (kept.made_by == factory) return kept;
    own_texts_ = std::move(texts);
    return *own_texts_;
}

// `kept` picks the stored text and `make` the generator method for the same statement; the two
// must match. Without a stored text the method runs again, and its exception reaches the caller.
std::string TMVCActiveRecord::statement_text(std::optional<std::string> TEntityStatementTexts::*kept, StatementMaker make) {
    if (const auto& text = StatementTexts().*kept) return *text;
    const TMVCTableMap& map = *table_map_;
    return (SQLGenerator().*make)(GetTableName(), map.Map, map.PrimaryKeyFieldName, map.PrimaryKeyOptions);
}

const std::string& TMVCActiveRecord::GetTableName() const { return table_map_->TableName; }

// The allowed actions are a bit set, so one shared bit is enough. With `raise` false the method
// only answers.
bool TMVCActiveRecord::CheckAction(TMVCEntityAction action, bool raise) const {
    const bool allowed = (table_map_->EntityAllowedActions & action) != 0;
    if (!allowed && raise)
        throw EMVCActiveRecord(EMVCActiveRecord::Formatted{},
                               "Action [" + std::string(entity_action_name(action)) + "] not allowed on entity [" +
                                   class_->class_name() +
                                   "]. [HINT] If this isn't the expected behavior, add the entity action in "
                                   "MVCEntityActions attribute.");
    return allowed;
}

void TMVCActiveRecord::no_writable_fields(std::string_view what) const {
    throw EMVCActiveRecord(EMVCActiveRecord::Formatted{}, std::string(what) + ". Class [" + class_->class_name() +
                                                              "] mapped on table [" + GetTableName() + "]");
}

// The key column's name, never its value, goes into the message.
void TMVCActiveRecord::no_record(std::string_view done) const {
    throw EMVCActiveRecordNotFound("No record " + std::string(done) + " for key [Entity: " + class_->class_name() +
                                   "][PK: " + table_map_->PrimaryKeyFieldName + "]");
}

// Both checks come before any SQL is made, so a refused insert never reaches the database.
void TMVCActiveRecord::Insert() {
    CheckAction(eaCreate);
    const TMVCTableMap& map = *table_map_;
    if (map.Map.WritableFieldsCount() == 0) no_writable_fields("Cannot insert an entity if no fields are writable");
    // SQL Server reads the identity back in the statement itself (HasReturning), so
    // the sequence path of other back ends never applies here.
    const std::string sql = statement_text(&TEntityStatementTexts::Insert, &TMVCSQLGenerator::CreateInsertSQL);
    // true has run_bound read the generated key back into the key member.
    ExecNonQuery(sql, true);
}

// Updates with LoadedNulls::kept, so that NULL columns survive a load and save. An int32 marked as
// loaded from NULL is written as NULL while it still holds 0; once set to 5 it is written as 5.
void TMVCActiveRecord::Update(bool raise_if_not_found) {
    CheckAction(eaUpdate);
    const TMVCTableMap& map = *table_map_;
    if (map.Map.WritableFieldsCount() == 0) no_writable_fields("Cannot update an entity if no fields are writeable");
    const std::string sql = statement_text(&TEntityStatementTexts::Update, &TMVCSQLGenerator::CreateUpdateSQL);
    // The statement runs whatever the flag says; raise_if_not_found only decides whether zero
    // affected rows is an error.
    if (run_bound(sql, false, LoadedNulls::kept) == 0 && raise_if_not_found) no_record("updated");
}

void TMVCActiveRecord::Delete(bool raise_if_not_found) {
    CheckAction(eaDelete);
    const TMVCTableMap& map = *table_map_;
    // Without a key the statement could not be limited to this entity's row.
    if (!map.HasPrimaryKey())
        throw std::runtime_error("Cannot delete " + class_->class_name() + " without a primary key");
    const std::string sql = statement_text(&TEntityStatementTexts::Delete, &TMVCSQLGenerator::CreateDeleteSQL);
    if (ExecNonQuery(sql, false) == 0 && raise_if_not_found) no_record("deleted");
}

// The overloads pass the id on as text plus its type: 42 becomes "42" with ftInteger.
bool TMVCActiveRecord::LoadByPK(std::int64_t id) { return LoadByPK(std::to_string(id), TFieldType::ftInteger); }
bool TMVCActiveRecord::LoadByPK(std::string_view id) { return LoadByPK(id, TFieldType::ftString); }
bool TMVCActiveRecord::LoadByPK(const TGUID& id) { return LoadByPK(guid_to_string(id, true), TFieldType::ftGuid); }

// Opens the select by key and hands the open query to the caller, who owns it. The id travels as a
// typed parameter, not inside the SQL text.
std::unique_ptr<TFDQuery> TMVCActiveRecord::open_by_pk(std::string_view id, TFieldType type) {
    CheckAction(eaRetrieve);
    const std::string sql = statement_text(&TEntityStatementTexts::SelectByPK, &TMVCSQLGenerator::CreateSelectByPKSQL);
    // Passing this entity's own connection matters: a null there would make ExecQuery use the
    // thread's current one, which may be another by now.
    return ExecQuery(sql, {std::string(id)}, {type}, &GetConnection(), true, false);
}

// Returns false when no row has the key, and the members then keep their values.
bool TMVCActiveRecord::LoadByPK(std::string_view id, TFieldType type) {
    const auto rows = open_by_pk(id, type);
    if (rows->Eof()) return false;
    LoadByDataset(*rows);
    return true;
}

// Reads the row as LoadByPK does but hands it to mark_nulls instead of loading it through LoadRow;
// false means no row has the key.
bool TMVCActiveRecord::LoadNullsByPK(std::int64_t id) {
    const auto rows = open_by_pk(std::to_string(id), TFieldType::ftInteger);
    if (rows->Eof()) return false;
    std::optional<RowLoadPlan> uncached;
    RowLoadPlan::For(*rows, *table_map_, 0, uncached).mark_nulls(*rows, *this);
    return true;
}

void TMVCActiveRecord::LoadByDataset(TFDQuery& rows, TMVCActiveRecordLoadOptions options) {
    // Declared outside the call so that a plan placed here still exists while LoadRow uses it.
    std::optional<RowLoadPlan> uncached;
    LoadRow(RowLoadPlan::For(rows, *table_map_, options, uncached), rows);
}

// Checks the right to retrieve once more, because callers with their own query get here without
// passing open_by_pk.
void TMVCActiveRecord::LoadRow(const RowLoadPlan& plan, TFDQuery& rows) {
    CheckAction(eaRetrieve);
    plan.apply(rows, *this);
}

// Binds members by their present values and ignores the loaded-null marks; Insert and Delete run
// through here, while Update calls run_bound itself.
std::int64_t TMVCActiveRecord::ExecNonQuery(std::string_view sql, bool refresh_auto_generated) {
    return run_bound(sql, refresh_auto_generated, LoadedNulls::bound_as_values);
}

// Binds partition values, then mapped fields, then the key, runs the statement and returns the
// affected rows, which Update and Delete compare with zero.
std::int64_t TMVCActiveRecord::run_bound(std::string_view sql, bool refresh_auto_generated, LoadedNulls loaded_nulls) {
    TFDQuery query(&GetConnection());
    query.SetSQL(sql);
    const TMVCTableMap& map = *table_map_;
    const TPartitionInfo& partition = map.PartitionInfo;
    // The partition's names, types and values are parallel lists, matched by index.
    for (std::size_t i = 0; i < partition.FieldNames.size(); ++i) {
        data::TFDParam& p = query.ParamByName(partition.FieldNames[i]);
        // std::stoi throws when the text does not begin with a number or the number does not fit
        // an int.
        if (partition.FieldTypes[i] == TFieldType::ftInteger) p.AsInteger(std::stoi(partition.FieldValues[i]));
        else p.AsString(partition.FieldValues[i]);
    }
    const std::vector<std::string>& param_names = StatementTexts().ParamNames;
    std::size_t column = 0;
    for (const TFieldInfo& f : map.Map) {
        // The counter moves on even when the statement lacks this parameter; if it did not, each
        // later field would be looked up under its neighbour's name.
        data::TFDParam* p = query.FindParam(param_names[column++]);
        if (!p) continue;
        p->DataTypeName = f.DataTypeName;
        const Value& value = values_[f.member];
        // The column held NULL and the member still holds what that NULL loaded as.
        if (loaded_nulls == LoadedNulls::kept && loaded_nulls_.test(f.member) && is_initial_value(value))
            bind_null_member(*p, type_of(value));
        else bind_member(*p, value);
    }
    if (map.HasPrimaryKey()) {
        // The key is looked up by its plain column name, and a statement that does not name it
        // skips the binding.
        if (data::TFDParam* p = query.FindParam(map.PrimaryKeyFieldName)) {
            // Only an untyped parameter takes the mapped key type; a type that is already set
            // stays.
            if (p->DataType() == TFieldType::ftUnknown) p->SetDataType(map.PrimaryKeyFieldType);
            bind_member(*p, values_[map.PrimaryKey]);
        }
    }
    // The key is read back only if the caller asks, the database generates it and no sequence is
    // named; otherwise the statement runs without a result set.
    if (refresh_auto_generated && map.HasPrimaryKey() && (map.PrimaryKeyOptions & foAutoGenerated) &&
        map.PrimaryKeySequenceName.empty()) {
        query.Open();  // the INSERT and its identity query run as one batch
        const Member& key = class_->members()[map.PrimaryKey];
        // With no row returned, a nullable key is reset to "no value", while a key of another type
        // keeps what it held.
        if (query.Eof()) {
            if (key.type == ValueType::nullable_int32) values_[map.PrimaryKey] = NullableInt32{};
        } else if (key.type == ValueType::nullable_int32) {
            // A nullable key is taken from the first column whatever its name; the other branch
            // finds the column by the key's name.
            map_field_to_member(query.Fields(0), values_[map.PrimaryKey], key);
        } else {
            map_field_to_member(query.FieldByName(map.PrimaryKeyFieldName), values_[map.PrimaryKey], key);
        }
    } else {
        query.ExecSQL();
    }
    return query.RowsAffected();
}

// Returns an opened query that the caller owns; a null `connection` means the calling thread's
// current one.
std::unique_ptr<TFDQuery> TMVCActiveRecord::ExecQuery(std::string_view sql, const TParamValues& values,
                                                      const TParamTypes& types, TFDConnection* connection,
                                                      bool unidirectional, bool direct_execute) {
    // These flags have one accepted combination and do not change how the query is run.
    assert(unidirectional && !direct_execute && "the query reads forward only, prepared");
    auto query = std::make_unique<TFDQuery>(connection ? connection : &CurrentConnection());
    query->SetSQL(sql);
    bind_values(query->Params(), values, types);
    query->Open();
    return query;
}

}  // namespace tovrel::persistence
