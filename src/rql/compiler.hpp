#pragma once
// The RQL compiler base and the process-wide registry of compilers by back end.
// A compiler writes a syntax tree as the SQL fragments that follow a SELECT on one
// entity's table (WHERE, ORDER BY, paging), naming columns through the class's mapping.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "rql/ast.hpp"
#include "rql/errors.hpp"
#include "rql/field_map.hpp"

namespace tovrel::rql {

class TRQLCompiler {
public:
    explicit TRQLCompiler(TMVCFieldMaps Mapping) : fMapping(std::move(Mapping)) {}
    virtual ~TRQLCompiler() = default;
    TRQLCompiler(const TRQLCompiler&) = delete;
    TRQLCompiler& operator=(const TRQLCompiler&) = delete;

    // Appends the text of one node to aSQL.
    virtual void RQLCustom2SQL(const TRQLCustom& aRQLCustom, std::string& aSQL) const = 0;
    // Rewrites the tree before it is written; the base leaves it as it is.
    virtual void AdjustAST(TRQLAbstractSyntaxTree& aRQLAST) const {}
    // Sets aSQL to the texts of the top-level nodes, in tree order, after AdjustAST.
    virtual void AST2SQL(TRQLAbstractSyntaxTree& aRQLAST, std::string& aSQL) const;

    // A name holding a blank outside its [..] or ".." parts goes in double quotes,
    // inner double quotes doubled; "[Itens Pedido]" is already one name and stays.
    virtual std::string GetTableNameForSQL(std::string_view TableName) const;
    // As for tables, unless the name already begins with a double quote.
    virtual std::string GetFieldNameForSQL(std::string_view FieldName) const;
    // The name with every blank replaced by "_".
    virtual std::string GetParamNameForSQL(std::string_view FieldName) const;

    // The written column of an RQL property name: by member name, then alias, then column.
    // Throws ERQLException when nothing in the mapping answers to the name.
    std::string GetDatabaseFieldName(std::string_view RQLPropertyName) const;
    // InstanceFieldName of the first mapping entry (the key, when the class has one).
    const std::string& GetPKFieldName() const;

    const TMVCFieldMaps& Mapping() const { return fMapping; }

private:
    TMVCFieldMaps fMapping;
};

// What the registry holds for a back end: a name and a way to create the compiler.
struct TRQLCompilerClass {
    std::string_view ClassName;
    std::unique_ptr<TRQLCompiler> (*Create)(TMVCFieldMaps Mapping) = nullptr;

    friend bool operator==(const TRQLCompilerClass& a, const TRQLCompilerClass& b) {
        return a.ClassName == b.ClassName && a.Create == b.Create;
    }
};

// Filled while the program starts, read by every request afterwards.
class TRQLCompilerRegistry {
public:
    static TRQLCompilerRegistry& Instance();

    // Adds the entry, replacing one of the same name. Names are case-sensitive.
    void RegisterCompiler(std::string_view aBackend, const TRQLCompilerClass& aRQLBackendClass);
    void UnRegisterCompiler(std::string_view aBackend);
    // Throws ERQLCompilerNotFound for a name without an entry.
    TRQLCompilerClass GetCompiler(std::string_view aBackend) const;
    std::vector<std::string> RegisteredCompilers() const;

    TRQLCompilerRegistry(const TRQLCompilerRegistry&) = delete;
    TRQLCompilerRegistry& operator=(const TRQLCompilerRegistry&) = delete;

private:
    TRQLCompilerRegistry();
    ~TRQLCompilerRegistry();
    struct State;
    std::unique_ptr<State> fState;
};

}  // namespace tovrel::rql
