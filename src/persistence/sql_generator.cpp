/*
 * Builds the SQL text of an entity's statements and translates RQL filters into SQL, taking
 * quoting and parameter names from the back end's RQL compiler. A generator holds one class's
 * default filter and partition; its constructor compiles them once into an SQL condition, which
 * the select by key then appends. RQL given later is first merged with the same default and
 * partition filters and then compiled. A process-wide registry maps back-end names to factory
 * functions, and each thread remembers its last lookup there.
 */
#include "persistence/sql_generator.hpp"

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <shared_mutex>

#include "persistence/errors.hpp"
#include "platform/text/ascii.hpp"
#include "rql/compiler.hpp"
#include "rql/mssql_compiler.hpp"
#include "rql/parser.hpp"

namespace tovrel::persistence {

// Only a pointer to `partition_info` is kept, so the partition must outlive the generator.
TMVCSQLGenerator::TMVCSQLGenerator(const rql::TRQLCompilerClass& compiler_class, const std::vector<TMVCFieldMap>& mapping,
                                   std::string default_rql_filter, const TPartitionInfo& partition_info)
    : default_rql_filter_(std::move(default_rql_filter)),
      compiler_(compiler_class.Create(mapping)),
      partition_info_(&partition_info) {
    // This runs in the body because the call needs the compiler and the partition pointer already
    // set. The call merges the default filter in again: default eq(a,1) with partition eq(b,2) is
    // compiled as and(eq(a,1),eq(b,2),eq(a,1)). The stored SQL condition thus already covers the
    // partition.
    if (!default_rql_filter_.empty())
        default_sql_filter_ = RemoveInitialWhereKeyword(CreateSQLWhereByRQL(default_rql_filter_, mapping, false, true, 100));
}

// Defined here, where the RQL headers are included: the class header only forward-declares the
// compiler and parser, and unique_ptr needs complete types to delete them.
TMVCSQLGenerator::~TMVCSQLGenerator() = default;

std::string TMVCSQLGenerator::GetTableNameForSQL(std::string_view table) const {
    return compiler_->GetTableNameForSQL(table);
}
std::string TMVCSQLGenerator::GetFieldNameForSQL(std::string_view field) const {
    return compiler_->GetFieldNameForSQL(field);
}
std::string TMVCSQLGenerator::GetParamNameForSQL(std::string_view field) const {
    return compiler_->GetParamNameForSQL(field);
}

// The key is passed separately and put in front, so a map that also held it would list it twice.
std::string TMVCSQLGenerator::TableFieldsDelimited(const TFieldsMap& map, std::string_view pk_field_name,
                                                   std::string_view delimiter) const {
    std::string fields;
    for (const TFieldInfo& f : map) {
        if (!f.Readable) continue;
        fields += GetFieldNameForSQL(f.FieldName);
        fields += delimiter;
    }
    // Each name was followed by a delimiter; the last one is cut off by its full length, whatever
    // that length is.
    if (!fields.empty()) fields.resize(fields.size() - delimiter.size());
    // The key is joined with ", " regardless of `delimiter`. Before any quoting, key id with
    // columns a and b and delimiter "," gives "id, a,b"; with no readable column it is just "id".
    if (!pk_field_name.empty())
        fields = fields.empty() ? GetFieldNameForSQL(pk_field_name) : GetFieldNameForSQL(pk_field_name) + ", " + fields;
    return fields;
}

// The text ends after the table name, without any filter, so that a WHERE clause can be appended
// to it.
std::string TMVCSQLGenerator::CreateSelectSQL(std::string_view table, const TFieldsMap& map,
                                              std::string_view pk_field_name, TMVCActiveRecordFieldOptions) const {
    return "SELECT " + TableFieldsDelimited(map, pk_field_name, ",") + " FROM " + GetTableNameForSQL(table);
}

std::string TMVCSQLGenerator::CreateSelectByPKSQL(std::string_view table, const TFieldsMap& map,
                                                  std::string_view pk_field_name,
                                                  TMVCActiveRecordFieldOptions pk_options) const {
    if (pk_field_name.empty())
        throw EMVCActiveRecord(
            "No primary key provided. [HINT] Define a primary key field adding foPrimaryKey in field options.");
    // The default filter follows with " and ", so a row with the right key that fails the filter
    // is not returned.
    return CreateSelectSQL(table, map, pk_field_name, pk_options) + " WHERE " + GetFieldNameForSQL(pk_field_name) +
           "= :" + GetParamNameForSQL(pk_field_name) + GetDefaultSQLFilter(false, true);
}

std::string TMVCSQLGenerator::CreateUpdateSQL(std::string_view table, const TFieldsMap& map,
                                              std::string_view pk_field_name, TMVCActiveRecordFieldOptions) const {
    if (pk_field_name.empty()) throw EMVCActiveRecord("Cannot perform an update without an entity primary key");
    std::string sql = "UPDATE " + GetTableNameForSQL(table) + " SET ";
    for (const TFieldInfo& f : map) {
        if (!f.Writeable) continue;
        sql += GetFieldNameForSQL(f.FieldName);
        sql += " = :";
        sql += GetParamNameForSQL(f.FieldName);
        sql += ',';
    }
    sql.back() = ' ';
    return sql + " where " + GetFieldNameForSQL(pk_field_name) + "= :" + GetParamNameForSQL(pk_field_name);
}

// The start comes from a virtual method, so a back end that overrides CreateDeleteAllSQL changes
// this statement as well.
std::string TMVCSQLGenerator::CreateDeleteSQL(std::string_view table, const TFieldsMap&, std::string_view pk_field_name,
                                              TMVCActiveRecordFieldOptions) const {
    return CreateDeleteAllSQL(table) + " WHERE " + GetFieldNameForSQL(pk_field_name) +
           "=:" + GetParamNameForSQL(pk_field_name);
}

std::string TMVCSQLGenerator::CreateDeleteAllSQL(std::string_view table) const {
    return "DELETE FROM " + GetTableNameForSQL(table);
}

std::string TMVCSQLGenerator::CreateSelectCount(std::string_view table) const {
    return "SELECT count(*) FROM " + GetTableNameForSQL(table);
}

TMVCSQLGeneratorMSSQL::TMVCSQLGeneratorMSSQL(const std::vector<TMVCFieldMap>& mapping, std::string default_rql_filter,
                                             const TPartitionInfo& partition_info)
    : TMVCSQLGenerator(rql::TRQLMSSQLCompiler::Class(), mapping, std::move(default_rql_filter), partition_info) {}

// Columns and values are written by two passes that must visit key, partition fields and writeable
// columns in the same order, since SQL pairs them by position. For table t, key id, partition
// field p and column a, the result before quoting is "INSERT INTO t(id,p,a) values (:id,:p,:a)".
std::string TMVCSQLGeneratorMSSQL::CreateInsertSQL(std::string_view table, const TFieldsMap& map,
                                                   std::string_view pk_field_name,
                                                   TMVCActiveRecordFieldOptions pk_options) const {
    // Names go in exactly as declared here, without the compiler's quoting.
    const bool key_in = !pk_field_name.empty() && !(pk_options & (foAutoGenerated | foReadOnly));
    std::string sql = "INSERT INTO ";
    sql += table;
    sql += '(';
    if (key_in) (sql += pk_field_name) += ',';
    // Unlike the other names here, partition names do pass through the compiler.
    for (const std::string& name : partition_info().FieldNames) (sql += GetFieldNameForSQL(name)) += ',';
    for (const TFieldInfo& f : map)
        if (f.Writeable) (sql += f.FieldName) += ',';
    sql.pop_back();
    sql += ") values (";
    if (key_in) ((sql += ':') += pk_field_name) += ',';
    for (const std::string& name : partition_info().FieldNames) ((sql += ':') += GetParamNameForSQL(name)) += ',';
    for (const TFieldInfo& f : map)
        if (f.Writeable) ((sql += ':') += f.FieldName) += ',';
    sql.pop_back();
    sql += ')';
    // The key was left out above, so a second statement in the same batch reads back the identity
    // value, in a column named after the key. SCOPE_IDENTITY ignores identities generated by
    // triggers in other scopes.
    if (pk_options & foAutoGenerated) (sql += ";SELECT SCOPE_IDENTITY() as ") += pk_field_name;
    return sql;
}

// The filters are not combined: a non-empty `filtering_sql` replaces the partition's. Nothing is
// lost for the default filter, whose compiled form already includes the partition.
std::string TMVCSQLGenerator::MergeSQLFilter(std::string_view partition_sql, std::string_view filtering_sql) {
    if (!filtering_sql.empty()) return std::string(filtering_sql);
    return std::string(partition_sql);
}

// With a filter x = 1, (true, false) gives " WHERE x = 1", (false, true) gives " and x = 1" and
// (false, false) the bare condition. WHERE wins if both are set, and an empty filter gives an
// empty text without a keyword.
std::string TMVCSQLGenerator::GetDefaultSQLFilter(bool include_where_clause, bool include_and_clause_before_filter) const {
    std::string merged = MergeSQLFilter(partition_info_->SQLFilter, default_sql_filter_);
    if (merged.empty() || !(include_where_clause || include_and_clause_before_filter)) return merged;
    return (include_where_clause ? " WHERE " : " and ") + merged;
}

std::string TMVCSQLGenerator::MergeDefaultRQLFilter(std::string_view rql) const {
    const std::string& partition_rql = partition_info_->RQLFilter;
    if (default_rql_filter_.empty() && partition_rql.empty()) return std::string(rql);
    std::string filter(rql), sort_and_limit;
    // The part before the first semicolon is the filter; at most 1000 characters after it are kept
    // as sorting and limit.
    if (const auto semicolon = rql.find(';'); semicolon != std::string_view::npos) {
        filter = std::string(rql.substr(0, semicolon));
        sort_and_limit = std::string(rql.substr(semicolon + 1, 1000));
    }
    // RQL may consist of sorting or a limit alone, without a semicolon. It must not end up inside
    // and(...), so it moves behind the semicolon: with default eq(a,1), "sort(+b)" becomes
    // "and(eq(a,1));sort(+b)".
    if (filter.find("sort") != std::string::npos || filter.find("limit") != std::string::npos) {
        sort_and_limit = filter;
        filter.clear();
    }
    std::string merged = "and(" + default_rql_filter_;
    if (!partition_rql.empty()) merged += "," + partition_rql;
    if (!filter.empty()) merged += "," + filter;
    merged += ")";
    if (!sort_and_limit.empty()) merged += ";" + sort_and_limit;
    return merged;
}

std::string TMVCSQLGenerator::CreateSQLWhereByRQL(std::string_view rql, const std::vector<TMVCFieldMap>&,
                                                  bool use_artificial_limit, bool use_filter_only,
                                                  std::int32_t max_record_count) {
    const std::string merged = MergeDefaultRQLFilter(rql);
    // The parser is created and reused without a lock, so two threads must not call this on one
    // generator at the same time.
    if (!rql2sql_) rql2sql_ = std::make_unique<rql::TRQL2SQL>();
    std::string sql;
    rql2sql_->Execute(merged, sql, *compiler_, use_artificial_limit, use_filter_only, max_record_count);
    return sql;
}

std::string TMVCSQLGenerator::RemoveInitialWhereKeyword(std::string_view sql_filter) {
    while (!sql_filter.empty() && sql_filter.front() == ' ') sql_filter.remove_prefix(1);
    // The blank after the keyword stays: " WHERE x = 1" becomes " x = 1".
    if (text::istarts_with_ascii(sql_filter, "where")) sql_filter.remove_prefix(5);
    return std::string(sql_filter);
}

// Registry ----------------------------------------------------------------------------

struct TMVCSQLGeneratorRegistry::Impl {
    mutable std::shared_mutex lock;
    // The transparent comparison lets find take a string_view without building a string.
    std::map<std::string, Factory, std::less<>> generators;
    // Changes with every registration: a factory found while it reads the same is still
    // the registered one.
    std::atomic<std::uint64_t> generation{0};
};

namespace {
// Gives a generator's constructor the plain function signature that Factory requires; each
// instantiation is one back end's factory.
template <class Generator>
std::unique_ptr<TMVCSQLGenerator> make_generator(const std::vector<TMVCFieldMap>& mapping,
                                                 std::string default_rql_filter, const TPartitionInfo& partition_info) {
    return std::make_unique<Generator>(mapping, std::move(default_rql_filter), partition_info);
}
}  // namespace

TMVCSQLGeneratorRegistry::TMVCSQLGeneratorRegistry() : impl_(std::make_unique<Impl>()) {
    // The SQL Server generator is part of the layer: registered before any use.
    impl_->generators.emplace("mssql", &make_generator<TMVCSQLGeneratorMSSQL>);
}

TMVCSQLGeneratorRegistry& TMVCSQLGeneratorRegistry::Instance() {
    static TMVCSQLGeneratorRegistry instance;
    return instance;
}

void TMVCSQLGeneratorRegistry::RegisterSQLGenerator(std::string_view backend, Factory factory) {
    std::unique_lock lock(impl_->lock);
    impl_->generators.insert_or_assign(std::string(backend), factory);
    // Raised while the lock is still held, after the map has changed, so that threads drop their
    // remembered factory.
    impl_->generation.fetch_add(1, std::memory_order_acq_rel);
}

void TMVCSQLGeneratorRegistry::UnRegisterSQLGenerator(std::string_view backend) {
    std::unique_lock lock(impl_->lock);
    if (auto it = impl_->generators.find(backend); it != impl_->generators.end()) impl_->generators.erase(it);
    impl_->generation.fetch_add(1, std::memory_order_acq_rel);
}

TMVCSQLGeneratorRegistry::Factory TMVCSQLGeneratorRegistry::GetSQLGenerator(std::string_view backend) const {
    // Every statement of every request asks for its generator: the last answer is kept
    // per thread while the registrations stay the same, so asking meets no shared lock.
    struct LastFound {
        // Null until a lookup succeeds, so a thread's first call cannot match.
        const Impl* registry = nullptr;
        std::uint64_t generation = 0;
        std::string backend;
        Factory factory = nullptr;
    };
    thread_local LastFound last;
    // Read before the map is searched. If a registration comes in between, the answer is stored
    // under the older number, and the next call searches again instead of trusting it.
    const std::uint64_t generation = impl_->generation.load(std::memory_order_acquire);
    if (last.registry == impl_.get() && last.generation == generation && last.backend == backend) return last.factory;
    std::shared_lock lock(impl_->lock);
    if (auto it = impl_->generators.find(backend); it != impl_->generators.end()) {
        last = LastFound{impl_.get(), generation, it->first, it->second};
        return it->second;
    }
    // A failed lookup leaves the remembered answer untouched, so an unknown name is searched for
    // again each time.
    throw rql::ERQLCompilerNotFound("SQLGenerator not found for \"" + std::string(backend) + "\"");
}

}  // namespace tovrel::persistence
