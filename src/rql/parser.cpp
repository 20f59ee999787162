/*
 * Reads an RQL text into a syntax tree by recursive descent, straight from the characters without
 * a token list. Parse resets all state, reads an optional filter and then an optional sort and
 * limit, and applies the record maximum; Execute passes the tree on to a compiler. GetToken and
 * the Match methods share one read position, and a rule that only tries a token saves the position
 * first and goes back if it does not fit. Syntax errors go through Error, which throws, so a
 * failed parse can leave a partial tree that the next Parse clears.
 */
#include "rql/parser.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include "platform/text/ascii.hpp"
#include "platform/text/unicode_case.hpp"
#include "platform/text/utf8.hpp"
#include "platform/text/integers.hpp"

namespace tovrel::rql {
namespace {

// Keywords are matched by prefix, in this order.
constexpr std::array<std::pair<std::string_view, TRQLToken>, 14> keywords{{
    {"eq", tkEq},
    {"lt", tkLt},
    {"le", tkLe},
    {"gt", tkGt},
    {"ge", tkGe},
    {"ne", tkNe},
    {"and", tkAnd},
    {"or", tkOr},
    {"sort", tkSort},
    {"limit", tkLimit},
    {"contains", tkContains},
    {"starts", tkStarts},
    {"in", tkIn},
    {"out", tkOut},
}};

bool is_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// These tokens open a filter of the form name(field,value); contains, starts, in and out share
// that form with the true comparisons.
bool is_comparison(TRQLToken t) {
    switch (t) {
        case tkEq:
        case tkLt:
        case tkLe:
        case tkGt:
        case tkGe:
        case tkNe:
        case tkContains:
        case tkIn:
        case tkOut:
        case tkStarts: return true;
        default: return false;
    }
}

bool is_logic(TRQLToken t) { return t == tkAnd || t == tkOr; }

// The lexer hands over a sign and digits only.
std::int64_t limit_number(const std::string& digits) {
    return tovrel::text::to_integer<std::int64_t>(digits, {.leading_blanks = ""});
}

}  // namespace

// --- Reading characters ------------------------------------------------------

char TRQL2SQL::C(std::size_t offset) const {
    const std::size_t at = fCurIdx + offset;
    // Past the end this gives a zero character, so callers can look ahead without testing the
    // length and their loops stop there.
    return at < fInputLength ? fInput[at] : '\0';
}

void TRQL2SQL::Skip(std::size_t count) { fCurIdx += count; }

TRQLToken TRQL2SQL::GetToken() {
    fCurr = C();
    TRQLToken token = tkUnknown;
    switch (fCurr) {
        case '\0': token = tkEOF; break;
        case '"': token = tkDblQuote; break;
        case '&': token = tkAmpersand; break;
        case '\'': token = tkQuote; break;
        case '(': token = tkOpenPar; break;
        case ')': token = tkClosedPar; break;
        case '+': token = tkPlus; break;
        case ',': token = tkComma; break;
        case '-': token = tkMinus; break;
        case ';': token = tkSemicolon; break;
        case '[': token = tkOpenBracket; break;
        case ']': token = tkCloseBracket; break;
        case ' ': token = tkSpace; break;
        default: break;
    }
    if (token != tkUnknown) {
        // End, blank and unknown characters are reported without moving on. A repeated call gives
        // the same token until the caller skips it.
        if (token != tkEOF && token != tkSpace) Skip(1);
        return fCurrToken = token;
    }
    // Every keyword begins with a lower-case letter in this range, so other characters skip the
    // search and EQ is unknown. A longer word such as eqx yields tkEq, and the caller then fails
    // on the x where it expects the parenthesis.
    if (fCurr >= 'a' && fCurr <= 's') {
        const std::string_view rest = fInput.substr(fCurIdx);
        for (const auto& [word, keyword] : keywords) {
            if (rest.starts_with(word)) {
                Skip(word.size());
                return fCurrToken = keyword;
            }
        }
    }
    return fCurrToken = tkUnknown;
}

void TRQL2SQL::EatWhiteSpaces() {
    // Only the blank is white space; tabs and line breaks are unknown characters.
    while (C() == ' ') Skip(1);
}

bool TRQL2SQL::MatchSymbol(char symbol) {
    if (C() != symbol) return false;
    Skip(1);
    return true;
}

bool TRQL2SQL::MatchFieldName(std::string& name) {
    if (!is_letter(C())) return false;
    const std::size_t start = fCurIdx;
    Skip(1);
    while (is_letter(C()) || is_digit(C()) || C() == '_') Skip(1);
    name.assign(fInput.substr(start, fCurIdx - start));
    return true;
}

bool TRQL2SQL::MatchFieldNumericValue(std::string& value) {
    const std::size_t start = fCurIdx;
    if (C() == '+' || C() == '-') Skip(1);  // taken even when no digit follows
    const std::size_t digits = fCurIdx;
    while (is_digit(C())) Skip(1);
    // Only digits count as success; value keeps its old content on failure.
    if (fCurIdx == digits) return false;
    value.assign(fInput.substr(start, fCurIdx - start));
    return true;
}

bool TRQL2SQL::MatchFieldStringValue(std::string& value) {
    // The opening double quote has been read; the closing one is left in place.
    value.clear();
    for (;;) {
        // Copy the run of ordinary characters, then look at what stopped it.
        const std::size_t run = std::min(fInput.find_first_of(std::string_view("\"\\\0", 3), fCurIdx), fInputLength);
        // With no stopping character left, run is the input's length, C() gives zero and the
        // missing closing quote is reported. The set is built with length 3 because it contains a
        // zero character.
        value.append(fInput.substr(fCurIdx, run - fCurIdx));
        fCurIdx = run;
        const char c = C();
        if (c == '\0') Error("Unexpected end of expression");
        if (c == '"') return true;
        // The text a\"b is stored as a"b, while in c:\x the backslash is kept.
        if (C(1) == '"') {  // backslash, double quote: one double quote
            value += '"';
            Skip(2);
        } else {  // any other backslash is an ordinary character
            value += c;
            Skip(1);
        }
    }
}

bool TRQL2SQL::MatchFieldBooleanValue(std::string& value) {
    const std::string_view rest = fInput.substr(fCurIdx);
    // Only the beginning is compared, in any case, and the stored text is normalised. In
    // eq(a,trueish) this takes four characters, and the error then comes from the missing closing
    // parenthesis.
    if (text::istarts_with_ascii(rest, "true")) {
        value = "true";
        Skip(4);
        return true;
    }
    if (text::istarts_with_ascii(rest, "false")) {
        value = "false";
        Skip(5);
        return true;
    }
    return false;
}

bool TRQL2SQL::MatchFieldNullValue(std::string& value) {
    if (!text::istarts_with_ascii(fInput.substr(fCurIdx), "null")) return false;
    value = "NULL";
    Skip(4);
    return true;
}

void TRQL2SQL::Error(std::string_view message) const {
    // Columns and the found text are counted in UTF-16 units, as clients count characters.
    const std::string_view before = fInput.substr(0, std::min(fCurIdx, fInputLength));
    // The column counts from 0 and points at the read position, so a symbol GetToken has just
    // taken lies before it. For eq(name 5) the message is "[Error] Expected comma (column 8 -
    // found 5))", as the 5 is unknown and was not taken; for eq[a it names column 3.
    const std::string_view rest = fInput.substr(before.size());
    std::string_view found = tovrel::text::trim_controls(text::utf16_prefix(rest, 5));
    std::string msg = "[Error] ";
    msg += message;
    msg += " (column ";
    msg += std::to_string(text::utf16_length(before));
    msg += " - found ";
    msg += found.empty() ? std::string_view("<EOF>") : found;
    msg += ')';
    throw ERQLException(msg);
}

// --- Grammar -----------------------------------------------------------------

void TRQL2SQL::Execute(std::string_view RQL, std::string& SQL, const TRQLCompiler& RQLCompiler, bool SetArtificialLimit,
                       bool UseFilterOnly, std::int32_t MaxRecordCount) {
    // A parse error leaves SQL as it was. An error in the compiler comes after the clear, so SQL
    // is then empty if the compiler keeps the base AST2SQL. That call may also add nodes to fAST.
    Parse(RQL, SetArtificialLimit, UseFilterOnly, MaxRecordCount);
    SQL.clear();
    RQLCompiler.AST2SQL(fAST, SQL);
}

void TRQL2SQL::Parse(std::string_view RQL, bool SetArtificialLimit, bool UseFilterOnly, std::int32_t MaxRecordCount) {
    fAST.clear();
    fCurIdx = 0;
    fSavedPos = 0;
    fCurrToken = tkUnknown;
    fDepth = 0;
    fMaxRecordCount = MaxRecordCount;
    fInput = tovrel::text::trim_controls(RQL);
    fInputLength = fInput.size();

    EatWhiteSpaces();
    if (ParseFilters()) {
        // The filter was read first and stands alone in the tree, so the WHERE node goes in front
        // of it.
        fAST.insert(fAST.begin(), std::make_unique<TRQLWhere>());
        SavePos();
        // The semicolon must follow the filter directly. In eq(a,1) ;sort(+a) the blank is read
        // instead, the position goes back, and the check below reports "Expected EOF".
        if (GetToken() == tkSemicolon) ParseSortLimit(true);
        else BackToLastPos();
    } else {
        ParseSortLimit(false);
    }
    EatWhiteSpaces();
    if (GetToken() != tkEOF) Error("Expected EOF");

    // A negative maximum means no maximum. A limit from the text is kept, since ParseLimit has
    // already capped it.
    if (SetArtificialLimit && MaxRecordCount >= 0 && !fAST.TreeContainsToken(tkLimit))
        fAST.push_back(std::make_unique<TRQLLimit>(0, MaxRecordCount));

    if (UseFilterOnly) {
        // Runs after the artificial limit is added, so that one is dropped too. The grammar yields
        // at most one sort and one limit, so removing one node per token is enough.
        for (TRQLToken dropped : {tkSort, tkLimit}) {
            if (TRQLCustom* node = fAST.TreeContainsToken(dropped))
                std::erase_if(fAST, [node](const TRQLCustomPtr& p) { return p.get() == node; });
        }
    }
    // The input is needed only while parsing; the nodes hold their own copies of names and values.
    fInput = {};
    fInputLength = 0;
}

bool TRQL2SQL::ParseFilters() {
    EatWhiteSpaces();
    SavePos();
    const TRQLToken token = GetToken();
    if (is_logic(token)) {
        ParseLogicOperator(token, fAST);
        return true;
    }
    if (is_comparison(token)) {
        ParseBinOperator(token, fAST);
        return true;
    }
    // Lets ParseSortLimit read the same word again, which may be sort or limit.
    BackToLastPos();
    return false;
}

// The operator's keyword has already been read. The filter is built apart and joins aAST only
// after its closing parenthesis, so a broken one does not enter the tree.
void TRQL2SQL::ParseBinOperator(TRQLToken aToken, TRQLNodeList& aAST) {
    EatWhiteSpaces();
    if (GetToken() != tkOpenPar) Error("Expected \"(\"");
    EatWhiteSpaces();
    std::string field;
    if (!MatchFieldName(field)) Error("Expected field");
    EatWhiteSpaces();
    if (GetToken() != tkComma) Error("Expected comma");
    EatWhiteSpaces();

    auto filter = std::make_unique<TRQLFilter>();
    filter->Token = aToken;
    filter->OpLeft = std::move(field);

    SavePos();
    const TRQLToken value_token = GetToken();
    if (value_token == tkDblQuote) {
        MatchFieldStringValue(filter->OpRight);
        // Passes the closing quote, which MatchFieldStringValue leaves in place.
        Skip(1);
        filter->RightValueType = vtString;
    } else if (value_token == tkOpenBracket && (aToken == tkIn || aToken == tkOut)) {
        // Lists are read for in and out only; with another operator the bracket falls to the last
        // branch and is refused as a value.
        EatWhiteSpaces();
        auto& values = filter->OpRightArray;
        // The first element decides the type of the whole list. ["a",1] fails because a quote is
        // expected after the comma, and [1,"a"] fails as an unclosed bracket.
        if (MatchSymbol('"')) {
            for (;;) {
                MatchFieldStringValue(values.emplace_back());
                Skip(1);
                EatWhiteSpaces();
                if (!MatchSymbol(',')) break;
                EatWhiteSpaces();
                if (GetToken() != tkDblQuote) Error("Expected [\"]");
            }
            filter->RightValueType = vtStringArray;
        } else {
            std::string number;
            while (MatchFieldNumericValue(number)) {
                // Moving out is fine, as the next match assigns number afresh.
                values.push_back(std::move(number));
                EatWhiteSpaces();
                if (!MatchSymbol(',')) break;
                EatWhiteSpaces();
            }
            filter->RightValueType = vtIntegerArray;
        }
        if (!MatchSymbol(']')) Error("Unclosed bracket");
    } else {
        // Unquoted values carry no opening token, so the text is read again from its first
        // character by each form in turn.
        BackToLastPos();
        if (MatchFieldBooleanValue(filter->OpRight)) filter->RightValueType = vtBoolean;
        else if (MatchFieldNullValue(filter->OpRight)) filter->RightValueType = vtNull;
        else if (MatchFieldNumericValue(filter->OpRight)) filter->RightValueType = vtInteger;
        else Error("Expected numeric, boolean or null value");
    }

    EatWhiteSpaces();
    if (GetToken() != tkClosedPar) Error("Expected \")\"");
    aAST.push_back(std::move(filter));
}

void TRQL2SQL::ParseLogicOperator(TRQLToken aToken, TRQLNodeList& aAST) {
    // Counts the level down again on return and on a throw. The limit bounds the recursion here
    // and in compilers that walk the tree the same way.
    struct DepthGuard {
        int& depth;
        explicit DepthGuard(int& d) : depth(++d) {}
        ~DepthGuard() { --depth; }
    } guard(fDepth);
    if (fDepth > MaxNestingDepth) Error("Too many nested logic operators (at most 64)");

    EatWhiteSpaces();
    if (GetToken() != tkOpenPar) Error("Expected \"(\"");
    // The operator joins the list before its children are read.
    auto& logic = static_cast<TRQLLogicOperator&>(*aAST.emplace_back(std::make_unique<TRQLLogicOperator>(aToken)));
    // The reference above is to the node itself, not to its slot in the list, so it stays valid if
    // the list grows. Children go into the node's own list, and only a closing parenthesis ends
    // the loop.
    for (;;) {
        EatWhiteSpaces();
        const TRQLToken token = GetToken();
        if (is_comparison(token)) ParseBinOperator(token, logic.FilterAST());
        else if (is_logic(token)) ParseLogicOperator(token, logic.FilterAST());
        else if (token == tkComma) continue;  // commas between children are optional and may repeat
        else if (token == tkClosedPar) return;
        else Error("Expected \")\" or <Filter>");
    }
}

void TRQL2SQL::ParseSortLimit(bool Required) {
    EatWhiteSpaces();
    const bool has_sort = ParseSort();
    EatWhiteSpaces();
    SavePos();
    // The semicolon between sort and limit is optional. After "sort(+a); limit(0,5)" the blank
    // stops ParseLimit, which returns false, and Parse then reports "Expected EOF" at the word
    // limit.
    if (GetToken() != tkSemicolon) BackToLastPos();
    // No blank may follow the semicolon: the limit is read right here.
    const bool has_limit = ParseLimit();
    // Required is set when a semicolon followed the filter, so eq(a,1); with nothing after it is
    // an error, while an empty text is accepted.
    if (Required && !has_sort && !has_limit) Error("Expected \"sort\" and/or \"limit\"");
}

bool TRQL2SQL::ParseSort() {
    SavePos();
    if (GetToken() != tkSort) {
        BackToLastPos();
        return false;
    }
    // Blanks are skipped only before a sign; one before the parenthesis, the field name or a comma
    // is an error.
    if (GetToken() != tkOpenPar) Error("Expected \"(\"");
    auto& sort = static_cast<TRQLSort&>(*fAST.emplace_back(std::make_unique<TRQLSort>()));
    std::string field;
    for (;;) {
        EatWhiteSpaces();
        const TRQLToken sign = GetToken();
        if (sign != tkPlus && sign != tkMinus) Error("Expected \"+\" or \"-\"");
        if (!MatchFieldName(field)) Error("Expected field name");
        sort.Add(sign == tkPlus ? "+" : "-", field);
        // Saved before each look for a comma, so that after the last field the other character can
        // be read again and tested as the closing parenthesis.
        SavePos();
        if (GetToken() != tkComma) break;
    }
    BackToLastPos();
    if (GetToken() != tkClosedPar) Error("Expected \")\"");
    return true;
}

bool TRQL2SQL::ParseLimit() {
    SavePos();
    if (GetToken() != tkLimit) {
        BackToLastPos();
        return false;
    }
    std::string start, count;
    // No blanks are skipped inside a limit: limit(0, 5) fails with "Expected number".
    if (GetToken() != tkOpenPar) Error("Expected \"(\"");
    if (!MatchFieldNumericValue(start)) Error("Expected number");
    if (GetToken() != tkComma) Error("Expected comma");
    if (!MatchFieldNumericValue(count)) Error("Expected number");
    if (GetToken() != tkClosedPar) Error("Expected \")\"");

    auto limit = std::make_unique<TRQLLimit>(limit_number(start), limit_number(count));
    // Lowers the count but does not touch the start: with a maximum of 20, limit(40,100) becomes
    // start 40, count 20, and limit(40,5) stays as it is.
    if (fMaxRecordCount >= 0) limit->Count = std::min<std::int64_t>(limit->Count, fMaxRecordCount);
    fAST.push_back(std::move(limit));
    return true;
}

}  // namespace tovrel::rql
