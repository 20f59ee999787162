/*
 * Writes each kind of tree node as a fragment of SQL Server text, appended to one growing string.
 * AST2SQL first calls AdjustAST, which makes sure a limit has a sort before it, and then
 * RQLCustom2SQL for each top-level node; logic operators call RQLCustom2SQL again for their
 * children. Columns come from the mapping, and filter values pass through the helpers below, which
 * quote strings and check integers. An error may leave half a fragment in the string, which is why
 * AST2SQL writes to a local one.
 */
#include "rql/mssql_compiler.hpp"

#include <charconv>

#include "platform/text/ascii.hpp"
#include "platform/text/unicode_case.hpp"
#include "platform/text/utf8.hpp"

namespace tovrel::rql {
namespace {

// A value reaches SQL as a literal whose every single quote is doubled, so it can
// never end its literal early.
void append_literal(std::string& sql, std::string_view value) {
    sql += '\'';
    // Each round copies up to and including a quote, adds a second one and drops the part copied:
    // O'Brien becomes 'O''Brien'.
    for (std::size_t quote; (quote = value.find('\'')) != std::string_view::npos; value.remove_prefix(quote + 1)) {
        sql.append(value.data(), quote + 1);
        sql += '\'';
    }
    sql += value;
    sql += '\'';
}

// A number reaches SQL only in the form the lexer reads: an optional sign and digits.
// A tree built by other means is held to the same form.
void append_integer(std::string& sql, std::string_view number) {
    std::string_view digits = number;
    if (digits.starts_with('+') || digits.starts_with('-')) digits.remove_prefix(1);
    // Catches a lone sign as well as stray characters. The text is checked but not converted, so
    // its length is not limited here and +7 is written as +7.
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos)
        throw ERQLException("Invalid integer value in RQL filter");
    sql += number;
}

void append_decimal(std::string& sql, std::int64_t n) {
    // The longest 64-bit value, -9223372036854775808, takes 20 characters, so the conversion
    // always fits and its error code need not be read.
    char buf[24];
    const auto end = std::to_chars(buf, buf + sizeof buf, n).ptr;
    sql.append(buf, end);
}

bool is_true(std::string_view value) { return text::iequals_ascii(value, "true"); }

// The scalar value of a comparison, as SQL.
void append_value(std::string& sql, const TRQLFilter& filter) {
    switch (filter.RightValueType) {
        case vtInteger: append_integer(sql, filter.OpRight); return;
        case vtBoolean: sql += is_true(filter.OpRight) ? '1' : '0'; return;
        case vtNull: sql += "NULL"; return;
        case vtString: append_literal(sql, filter.OpRight); return;
        // The two list types end here; they are written by append_list, for in and out only.
        default: throw ERQLException("Invalid RightValueType for a comparison");
    }
}

// The value as LIKE matches it: numbers as read, booleans as 1 or 0, null as NULL.
std::string like_text(const TRQLFilter& filter) {
    switch (filter.RightValueType) {
        case vtBoolean: return is_true(filter.OpRight) ? "1" : "0";
        case vtNull: return "NULL";
        case vtInteger: {
            std::string digits;
            // Goes through append_integer for its check, so a malformed number is refused here as
            // in a comparison.
            append_integer(digits, filter.OpRight);
            return digits;
        }
        default: return filter.OpRight;
    }
}

void append_list(std::string& sql, const TRQLFilter& filter, const char* invalid_type_message) {
    const bool numbers = filter.RightValueType == vtIntegerArray;
    // A scalar is refused here: the parser accepts in(a,5) and stores a vtInteger, and the error
    // comes only when the filter is written.
    if (!numbers && filter.RightValueType != vtStringArray) throw ERQLException(invalid_type_message);
    bool first = true;
    for (const std::string& value : filter.OpRightArray) {
        if (!first) sql += ',';
        first = false;
        if (numbers) append_integer(sql, value);
        else append_literal(sql, value);
    }
}

const char* comparison_operator(TRQLToken token) {
    switch (token) {
        case tkEq: return " = ";
        case tkNe: return " != ";
        case tkLt: return " < ";
        case tkLe: return " <= ";
        case tkGt: return " > ";
        case tkGe: return " >= ";
        // FilterToSQL appends the result without a null test, so an operator added to its
        // comparison cases needs an entry in this table as well.
        default: return nullptr;
    }
}

std::unique_ptr<TRQLCompiler> create(TMVCFieldMaps mapping) {
    return std::make_unique<TRQLMSSQLCompiler>(std::move(mapping));
}

}  // namespace

const TRQLCompilerClass& TRQLMSSQLCompiler::Class() {
    // Static, so the returned reference stays valid for the whole run.
    static constexpr TRQLCompilerClass cls{"TRQLMSSQLCompiler", &create};
    return cls;
}

void TRQLMSSQLCompiler::AdjustAST(TRQLAbstractSyntaxTree& aRQLAST) const {
    TRQLCustom* node = aRQLAST.TreeContainsToken(tkLimit);
    if (!node) return;
    // Token is a public field that any node can carry, so the kind is checked before the cast
    // below.
    if (node->Kind() != TRQLNodeKind::Limit)
        throw ERQLException("Unknown token in compiler: " + std::string(node->ClassName()));
    const auto* limit = static_cast<const TRQLLimit*>(node);
    // A count of 0 can come from the text or from a maximum record count of 0 in the parser; both
    // are refused.
    if (limit->Count == 0) throw ERQLException("MSSQL Server do not support \"FETCH NEXT 0\"");
    if (aRQLAST.TreeContainsToken(tkSort)) return;
    // The new sort goes in just before the last node, which is the right place only if that node
    // is the limit.
    if (aRQLAST.back().get() != limit) throw ERQLException("Invalid position for RQLLimit");
    auto sort = std::make_unique<TRQLSort>();
    // The key is given by its member name, which SortToSQL later turns into the column. With a key
    // id on column id, a tree holding only limit(0,20) ends as ORDER BY id ASC, then OFFSET 0 ROWS
    // FETCH NEXT 20 ROWS ONLY.
    sort->Add("+", GetPKFieldName());
    aRQLAST.insert(aRQLAST.end() - 1, std::move(sort));
}

void TRQLMSSQLCompiler::RQLCustom2SQL(const TRQLCustom& aRQLCustom, std::string& aSQL) const {
    switch (aRQLCustom.Kind()) {
        case TRQLNodeKind::Filter: return FilterToSQL(static_cast<const TRQLFilter&>(aRQLCustom), aSQL);
        case TRQLNodeKind::LogicOperator:
            return LogicOperatorToSQL(static_cast<const TRQLLogicOperator&>(aRQLCustom), aSQL);
        case TRQLNodeKind::Where: aSQL += " WHERE "; return;
        case TRQLNodeKind::Sort: return SortToSQL(static_cast<const TRQLSort&>(aRQLCustom), aSQL);
        case TRQLNodeKind::Limit: {
            const auto& limit = static_cast<const TRQLLimit&>(aRQLCustom);
            aSQL += " /*limit*/ OFFSET ";
            append_decimal(aSQL, limit.Start);
            aSQL += " ROWS FETCH NEXT ";
            append_decimal(aSQL, limit.Count);
            aSQL += " ROWS ONLY";
            return;
        }
        case TRQLNodeKind::Custom: break;
    }
    // Reached for a plain TRQLCustom or a class that does not override Kind.
    throw ERQLException("Unknown token in compiler: " + std::string(aRQLCustom.ClassName()));
}

void TRQLMSSQLCompiler::FilterToSQL(const TRQLFilter& filter, std::string& aSQL) const {
    // Looked up before anything is written. An unknown property throws here, and the name from the
    // request is not copied into the SQL.
    const std::string column = GetDatabaseFieldName(filter.OpLeft);
    switch (filter.Token) {
        case tkEq:
        case tkNe:
            // In SQL a comparison with NULL by = or != is not true for any row, so these two need
            // the IS forms.
            if (filter.RightValueType == vtNull) {
                aSQL += '(';
                aSQL += column;
                aSQL += filter.Token == tkEq ? " IS NULL)" : " IS NOT NULL)";
                return;
            }
            [[fallthrough]];
        case tkLt:
        case tkLe:
        case tkGt:
        case tkGe:
            aSQL += '(';
            aSQL += column;
            aSQL += comparison_operator(filter.Token);
            append_value(aSQL, filter);
            aSQL += ')';
            return;
        case tkContains:
        case tkStarts: {
            // Both sides are lowered, so the match ignores case: on a column name, contains with
            // "Ro" gives (LOWER(name) LIKE '%ro%') and starts gives 'ro%'. Quotes are doubled
            // last, over the finished pattern.
            std::string pattern;
            if (filter.Token == tkContains) pattern += '%';
            pattern += like_text(filter);
            pattern += '%';
            aSQL += "(LOWER(";
            aSQL += column;
            aSQL += ") LIKE ";
            append_literal(aSQL, text::lower_utf8(pattern));
            aSQL += ')';
            return;
        }
        case tkIn:
        case tkOut:
            aSQL += '(';
            aSQL += column;
            aSQL += filter.Token == tkIn ? " IN (" : " NOT IN (";
            append_list(aSQL, filter,
                        filter.Token == tkIn ? "Invalid RightValueType for tkIn" : "Invalid RightValueType for tkOut");
            aSQL += "))";
            return;
        default: throw ERQLException("Unknown token in compiler: " + std::string(filter.ClassName()));
    }
}

void TRQLMSSQLCompiler::LogicOperatorToSQL(const TRQLLogicOperator& logic, std::string& aSQL) const {
    const char* joiner = logic.Token == tkAnd ? " and " : logic.Token == tkOr ? " or " : nullptr;
    if (!joiner) throw ERQLException("Invalid token in RQLLogicOperator");
    // The parentheses keep the tree's grouping, since SQL binds and tighter than or. With columns
    // a and b, or(eq(a,1),eq(b,2)) becomes ((a = 1) or (b = 2)).
    aSQL += '(';
    bool first = true;
    for (const auto& child : logic.FilterAST()) {
        if (!first) aSQL += joiner;
        first = false;
        RQLCustom2SQL(*child, aSQL);
    }
    aSQL += ')';
}

void TRQLMSSQLCompiler::SortToSQL(const TRQLSort& sort, std::string& aSQL) const {
    aSQL += " /*sort*/ ORDER BY";
    for (std::size_t i = 0; i < sort.Fields().size(); ++i) {
        if (i > 0) aSQL += ',';
        aSQL += ' ';
        aSQL += GetDatabaseFieldName(sort.Fields()[i]);
        // Add admits only the two signs and fills both lists together, so index i is valid in each
        // and anything but "+" is "-".
        aSQL += sort.Signs()[i] == "+" ? " ASC" : " DESC";
    }
}

namespace {
// Present while the program runs, as the back end "mssql".
struct Registration {
    // Calling Instance here builds the registry before this constructor ends. Static objects are
    // destroyed in reverse order of completion, so the registry still exists when the destructor
    // below removes the entry.
    Registration() { TRQLCompilerRegistry::Instance().RegisterCompiler("mssql", TRQLMSSQLCompiler::Class()); }
    ~Registration() { TRQLCompilerRegistry::Instance().UnRegisterCompiler("mssql"); }
} registration;
}  // namespace

}  // namespace tovrel::rql
