#pragma once
// TRQL2SQL: reads an RQL text such as
//   and(eq(banco,"001"),contains(nomebanco,"Bra"));sort(+nomebanco);limit(0,20)
// into a syntax tree, applies the caller's row options and has a compiler write
// the SQL. A parser serves one thread; it keeps the tree of its last run.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "rql/ast.hpp"
#include "rql/compiler.hpp"
#include "rql/errors.hpp"

namespace tovrel::rql {

class TRQL2SQL {
public:
    // and(...)/or(...) nest at most this deep, so that no text can exhaust the stack.
    static constexpr int MaxNestingDepth = 64;

    TRQL2SQL() = default;
    TRQL2SQL(const TRQL2SQL&) = delete;
    TRQL2SQL& operator=(const TRQL2SQL&) = delete;

    // Parses RQL, applies the options and sets SQL to what RQLCompiler writes for the tree.
    //   SetArtificialLimit: a text without a limit gets limit(0, MaxRecordCount).
    //   UseFilterOnly: sort and limit are dropped.
    //   MaxRecordCount: caps the limit count; negative means no cap (and no artificial limit).
    // Throws ERQLException "[Error] <what> (column <n> - found <text>)" for a syntax error,
    // EConvertError for a limit number beyond 64 bits, and the compiler's errors.
    void Execute(std::string_view RQL, std::string& SQL, const TRQLCompiler& RQLCompiler, bool SetArtificialLimit,
                 bool UseFilterOnly, std::int32_t MaxRecordCount);

    // The parsing part of Execute alone; the tree is then in AST().
    void Parse(std::string_view RQL, bool SetArtificialLimit, bool UseFilterOnly, std::int32_t MaxRecordCount);

    const TRQLAbstractSyntaxTree& AST() const { return fAST; }

private:
    // Reading characters and tokens.
    char C(std::size_t offset = 0) const;
    void Skip(std::size_t count);
    void SavePos() { fSavedPos = fCurIdx; }
    void BackToLastPos() { fCurIdx = fSavedPos; }
    TRQLToken GetToken();
    void EatWhiteSpaces();
    bool MatchSymbol(char symbol);
    bool MatchFieldName(std::string& name);
    bool MatchFieldNumericValue(std::string& value);
    bool MatchFieldStringValue(std::string& value);
    bool MatchFieldBooleanValue(std::string& value);
    bool MatchFieldNullValue(std::string& value);
    [[noreturn]] void Error(std::string_view message) const;

    // The grammar.
    bool ParseFilters();
    void ParseBinOperator(TRQLToken aToken, TRQLNodeList& aAST);
    void ParseLogicOperator(TRQLToken aToken, TRQLNodeList& aAST);
    void ParseSortLimit(bool Required);
    bool ParseSort();
    bool ParseLimit();

    std::size_t fCurIdx = 0;
    std::string_view fInput;  // the trimmed text of the current run
    TRQLAbstractSyntaxTree fAST;
    std::size_t fSavedPos = 0;
    std::size_t fInputLength = 0;
    char fCurr = 0;
    TRQLToken fCurrToken = tkUnknown;
    std::int32_t fMaxRecordCount = -1;
    int fDepth = 0;
};

}  // namespace tovrel::rql
