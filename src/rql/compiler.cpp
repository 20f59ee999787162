/*
 * Turns a syntax tree into SQL by handing each top-level node to the dialect's RQLCustom2SQL, and
 * keeps the table of dialects by back-end name. A property name is looked up in the mapping given
 * at construction, and the answer is the mapped column name, quoted if it holds a blank. The
 * mapping does not change here after construction, while the registry's map is shared by threads
 * and guarded by a reader-writer lock.
 */
#include "rql/compiler.hpp"

#include <map>
#include <mutex>
#include <shared_mutex>

#include "platform/text/ascii.hpp"
#include "platform/text/unicode_case.hpp"
#include "platform/text/utf8.hpp"

namespace tovrel::rql {
namespace {

// The name in double quotes, inner double quotes doubled.
std::string double_quoted(std::string_view name) {
    std::string out;
    out.reserve(name.size() + 2);
    out += '"';
    for (char c : name) {
        // The name my "x" comes out as "my ""x""", so an inner quote does not end the name.
        if (c == '"') out += '"';
        out += c;
    }
    out += '"';
    return out;
}

bool has_blank(std::string_view name) { return name.find(' ') != std::string_view::npos; }

// A blank outside the delimited parts of a name ([..] or ".."): only then does the name
// need quoting. "[Itens Pedido]" and dbo."Itens Pedido" already name one table.
bool has_undelimited_blank(std::string_view name) {
    // Holds the character that ends the delimited part being read, or 0 outside one. In dbo.[a b]
    // it is ] when the blank is met, so that blank does not count.
    char closer = 0;
    for (std::size_t i = 0; i < name.size(); ++i) {
        const char c = name[i];
        if (closer) {
            if (c != closer) continue;
            if (i + 1 < name.size() && name[i + 1] == closer) ++i;  // doubled: part of the name
            else closer = 0;
        } else if (c == '[') {
            closer = ']';
        } else if (c == '"') {
            closer = '"';
        } else if (c == ' ') {
            return true;
        }
    }
    // A delimiter left open does not make one name of what follows it.
    return closer != 0 && has_blank(name);
}

}  // namespace

void TRQLCompiler::AST2SQL(TRQLAbstractSyntaxTree& aRQLAST, std::string& aSQL) const {
    // Must run first: a dialect may insert nodes into the caller's tree, and the loop below has to
    // write them too.
    AdjustAST(aRQLAST);
    std::string sql;  // aSQL changes only when the whole text is written
    sql.reserve(160);
    for (const auto& node : aRQLAST) RQLCustom2SQL(*node, sql);
    aSQL = std::move(sql);
}

std::string TRQLCompiler::GetTableNameForSQL(std::string_view TableName) const {
    return has_undelimited_blank(TableName) ? double_quoted(TableName) : std::string(TableName);
}

std::string TRQLCompiler::GetFieldNameForSQL(std::string_view FieldName) const {
    // A leading double quote means the name is already quoted; quoting it again would double its
    // quotes.
    if (has_blank(FieldName) && !FieldName.starts_with('"')) return double_quoted(FieldName);
    return std::string(FieldName);
}

std::string TRQLCompiler::GetParamNameForSQL(std::string_view FieldName) const {
    std::string name(FieldName);
    for (char& c : name)
        if (c == ' ') c = '_';
    return name;
}

std::string TRQLCompiler::GetDatabaseFieldName(std::string_view RQLPropertyName) const {
    // Member names are stored lower-cased, so the text is lowered once and compared exactly. The
    // three passes stay separate so that a member name anywhere in the mapping wins over an alias
    // in an earlier entry, and an alias over a column name.
    const std::string instance_name = text::lower_utf8(RQLPropertyName);
    for (const auto& field : fMapping)
        if (field.InstanceFieldName == instance_name) return GetFieldNameForSQL(field.DatabaseFieldName);
    for (const auto& field : fMapping)
        if (text::iequals_ascii(field.Alias, RQLPropertyName)) return GetFieldNameForSQL(field.DatabaseFieldName);
    for (const auto& field : fMapping)
        if (text::iequals_ascii(field.DatabaseFieldName, RQLPropertyName))
            return GetFieldNameForSQL(field.DatabaseFieldName);
    throw ERQLException("Property " + std::string(RQLPropertyName) +
                        " does not exist or is transient and cannot be used in RQL");
}

const std::string& TRQLCompiler::GetPKFieldName() const {
    if (fMapping.empty()) throw ERQLException("No fields mapped: cannot order by the primary key");
    // The reference points into fMapping, so it must not outlive this compiler.
    return fMapping.front().InstanceFieldName;
}

// ---------------------------------------------------------------------------

struct TRQLCompilerRegistry::State {
    mutable std::shared_mutex lock;
    std::map<std::string, TRQLCompilerClass, std::less<>> compilers;
};

TRQLCompilerRegistry::TRQLCompilerRegistry() : fState(std::make_unique<State>()) {}
// Defined here because the unique_ptr needs the complete State to delete it.
TRQLCompilerRegistry::~TRQLCompilerRegistry() = default;

TRQLCompilerRegistry& TRQLCompilerRegistry::Instance() {
    // Created once, on first use, under the guard of the language's static initialisation.
    static TRQLCompilerRegistry instance;
    return instance;
}

void TRQLCompilerRegistry::RegisterCompiler(std::string_view aBackend, const TRQLCompilerClass& aRQLBackendClass) {
    std::unique_lock guard(fState->lock);
    fState->compilers.insert_or_assign(std::string(aBackend), aRQLBackendClass);
}

void TRQLCompilerRegistry::UnRegisterCompiler(std::string_view aBackend) {
    std::unique_lock guard(fState->lock);
    if (auto it = fState->compilers.find(aBackend); it != fState->compilers.end()) fState->compilers.erase(it);
}

TRQLCompilerClass TRQLCompilerRegistry::GetCompiler(std::string_view aBackend) const {
    std::shared_lock guard(fState->lock);
    // Returned by value, so the caller's copy stays valid after the lock is released or the entry
    // is replaced.
    if (auto it = fState->compilers.find(aBackend); it != fState->compilers.end()) return it->second;
    throw ERQLCompilerNotFound("RQL Compiler not found [HINT] Include unit \"MVCFramework.RQL.AST2<yourdbengine>\"");
}

std::vector<std::string> TRQLCompilerRegistry::RegisteredCompilers() const {
    std::shared_lock guard(fState->lock);
    std::vector<std::string> names;
    names.reserve(fState->compilers.size());
    // The map is ordered, so the names come out sorted.
    for (const auto& entry : fState->compilers) names.push_back(entry.first);
    return names;
}

}  // namespace tovrel::rql
