#pragma once
// Statement generators: the texts of the active record's statements on one entity's
// table, per database back end, and the RQL-to-SQL step through the RQL compiler of
// that back end. Only SQL Server ("mssql") is registered.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "persistence/table_map.hpp"

namespace tovrel::rql {
class TRQLCompiler;
class TRQL2SQL;
struct TRQLCompilerClass;
}  // namespace tovrel::rql

namespace tovrel::persistence {

class TMVCSQLGenerator {
public:
    // `compiler_class` is the RQL compiler of the back end (GetCompilerClass).
    TMVCSQLGenerator(const rql::TRQLCompilerClass& compiler_class, const std::vector<TMVCFieldMap>& mapping,
                     std::string default_rql_filter, const TPartitionInfo& partition_info);
    virtual ~TMVCSQLGenerator();
    TMVCSQLGenerator(const TMVCSQLGenerator&) = delete;
    TMVCSQLGenerator& operator=(const TMVCSQLGenerator&) = delete;

    virtual bool HasSequences() const { return true; }
    virtual bool HasReturning() const { return true; }
    virtual bool HasNativeUUID() const { return false; }

    virtual std::string CreateSelectSQL(std::string_view table, const TFieldsMap& map, std::string_view pk_field_name,
                                        TMVCActiveRecordFieldOptions pk_options) const;
    virtual std::string CreateInsertSQL(std::string_view table, const TFieldsMap& map, std::string_view pk_field_name,
                                        TMVCActiveRecordFieldOptions pk_options) const = 0;
    virtual std::string CreateSelectByPKSQL(std::string_view table, const TFieldsMap& map, std::string_view pk_field_name,
                                            TMVCActiveRecordFieldOptions pk_options) const;
    virtual std::string CreateDeleteSQL(std::string_view table, const TFieldsMap& map, std::string_view pk_field_name,
                                        TMVCActiveRecordFieldOptions pk_options) const;
    virtual std::string CreateDeleteAllSQL(std::string_view table) const;
    virtual std::string CreateSelectCount(std::string_view table) const;
    virtual std::string CreateUpdateSQL(std::string_view table, const TFieldsMap& map, std::string_view pk_field_name,
                                        TMVCActiveRecordFieldOptions pk_options) const;
    virtual std::string GetSequenceValueSQL(std::string_view pk_field_name, std::string_view sequence_name, bool step) const {
        return {};
    }
    std::string GetTableNameForSQL(std::string_view table) const;
    std::string GetFieldNameForSQL(std::string_view field) const;
    std::string GetParamNameForSQL(std::string_view field) const;

    // The RQL text compiled to SQL: " WHERE ..." when it filters, then its ORDER BY and
    // OFFSET/FETCH. `mapping` is not consulted: the compiler holds the class's mapping.
    std::string CreateSQLWhereByRQL(std::string_view rql, const std::vector<TMVCFieldMap>& mapping,
                                    bool use_artificial_limit = true, bool use_filter_only = false,
                                    std::int32_t max_record_count = 1000);
    // Drops leading blanks and then a leading "where" in any letter case.
    static std::string RemoveInitialWhereKeyword(std::string_view sql_filter);

    std::string GetDefaultSQLFilter(bool include_where_clause, bool include_and_clause_before_filter = false) const;
    static std::string MergeSQLFilter(std::string_view partition_sql, std::string_view filtering_sql);
    std::string MergeDefaultRQLFilter(std::string_view rql) const;
    // The readable columns (key first) joined by `delimiter`.
    std::string TableFieldsDelimited(const TFieldsMap& map, std::string_view pk_field_name, std::string_view delimiter) const;

protected:
    const rql::TRQLCompiler& compiler() const { return *compiler_; }
    const TPartitionInfo& partition_info() const { return *partition_info_; }

private:
    std::string default_sql_filter_;
    std::string default_rql_filter_;
    std::unique_ptr<rql::TRQLCompiler> compiler_;
    std::unique_ptr<rql::TRQL2SQL> rql2sql_;  // the parser, created on first use
    const TPartitionInfo* partition_info_;
};

class TMVCSQLGeneratorMSSQL final : public TMVCSQLGenerator {
public:
    TMVCSQLGeneratorMSSQL(const std::vector<TMVCFieldMap>& mapping, std::string default_rql_filter,
                          const TPartitionInfo& partition_info);
    std::string CreateInsertSQL(std::string_view table, const TFieldsMap& map, std::string_view pk_field_name,
                                TMVCActiveRecordFieldOptions pk_options) const override;
};

// The texts of an entity's own statements as one generator writes them, and the
// parameter name of each of its non-key columns (in the order of its field map).
struct TEntityStatementTexts {
    std::unique_ptr<TMVCSQLGenerator> (*made_by)(const std::vector<TMVCFieldMap>&, std::string,
                                                 const TPartitionInfo&) = nullptr;
    // Empty where the generator refuses the statement for this class: asked again, it
    // gives its own error.
    std::optional<std::string> Insert, Update, Delete, SelectByPK, Select;
    std::string DefaultSQLFilter;  // with its " WHERE "
    bool HasNativeUUID = false;
    std::vector<std::string> ParamNames;
};

// Back-end name -> generator. Filled before requests arrive ("mssql" is registered
// when the registry is created) and only read afterwards.
class TMVCSQLGeneratorRegistry {
public:
    using Factory = std::unique_ptr<TMVCSQLGenerator> (*)(const std::vector<TMVCFieldMap>& mapping,
                                                          std::string default_rql_filter,
                                                          const TPartitionInfo& partition_info);
    static TMVCSQLGeneratorRegistry& Instance();
    void RegisterSQLGenerator(std::string_view backend, Factory factory);  // adds or replaces
    void UnRegisterSQLGenerator(std::string_view backend);
    // An unregistered name raises ERQLCompilerNotFound "SQLGenerator not found for \"%s\"".
    Factory GetSQLGenerator(std::string_view backend) const;

private:
    TMVCSQLGeneratorRegistry();
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace tovrel::persistence
