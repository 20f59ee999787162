#pragma once
// The RQL syntax tree: tokens, value types and the node classes a parsed text
// is made of. Every list of nodes owns its nodes.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tovrel::rql {

// The order is the numeric value of each token.
enum TRQLToken : std::uint8_t {
    tkEq,
    tkLt,
    tkLe,
    tkGt,
    tkGe,
    tkNe,
    tkAnd,
    tkOr,
    tkSort,
    tkLimit,
    tkAmpersand,
    tkEOF,
    tkOpenPar,
    tkClosedPar,
    tkOpenBracket,
    tkCloseBracket,
    tkComma,
    tkSemicolon,
    tkPlus,
    tkMinus,
    tkDblQuote,
    tkQuote,
    tkSpace,
    tkContains,
    tkIn,
    tkOut,
    tkUnknown,
    tkStarts,
};

enum TRQLValueType : std::uint8_t {
    vtInteger,
    vtString,
    vtBoolean,
    vtNull,
    vtIntegerArray,
    vtStringArray,
};

// The concrete node classes, for dispatch without run-time type checks.
enum class TRQLNodeKind : std::uint8_t { Custom, Filter, Where, Limit, LogicOperator, Sort };

class TRQLCustom {
public:
    virtual ~TRQLCustom() = default;
    // The node's class name, as error messages name it.
    virtual std::string_view ClassName() const { return "TRQLCustom"; }
    virtual TRQLNodeKind Kind() const { return TRQLNodeKind::Custom; }

    TRQLToken Token = tkUnknown;
};

using TRQLCustomPtr = std::unique_ptr<TRQLCustom>;
using TRQLNodeList = std::vector<TRQLCustomPtr>;

class TRQLCustomOperator : public TRQLCustom {
public:
    std::string_view ClassName() const override { return "TRQLCustomOperator"; }
};

// One comparison or string match; Token is its operator.
class TRQLFilter final : public TRQLCustomOperator {
public:
    std::string_view ClassName() const override { return "TRQLFilter"; }
    TRQLNodeKind Kind() const override { return TRQLNodeKind::Filter; }

    std::string OpLeft;                     // property name as written
    std::string OpRight;                    // value of the scalar value types
    std::vector<std::string> OpRightArray;  // values of the two list types
    TRQLValueType RightValueType = vtInteger;
};

// Stands before the filter at the top of a tree.
class TRQLWhere final : public TRQLCustom {
public:
    std::string_view ClassName() const override { return "TRQLWhere"; }
    TRQLNodeKind Kind() const override { return TRQLNodeKind::Where; }
};

class TRQLLimit final : public TRQLCustom {
public:
    TRQLLimit() { Token = tkLimit; }
    TRQLLimit(std::int64_t start, std::int64_t count) : TRQLLimit() {
        Start = start;
        Count = count;
    }
    std::string_view ClassName() const override { return "TRQLLimit"; }
    TRQLNodeKind Kind() const override { return TRQLNodeKind::Limit; }

    std::int64_t Start = 0;
    std::int64_t Count = 0;
};

// and / or over its children.
class TRQLLogicOperator final : public TRQLCustom {
public:
    explicit TRQLLogicOperator(TRQLToken token) { Token = token; }
    std::string_view ClassName() const override { return "TRQLLogicOperator"; }
    TRQLNodeKind Kind() const override { return TRQLNodeKind::LogicOperator; }

    const TRQLNodeList& FilterAST() const { return fRQLFilter; }
    TRQLNodeList& FilterAST() { return fRQLFilter; }
    void AddRQLCustom(TRQLCustomPtr node) { fRQLFilter.push_back(std::move(node)); }

private:
    TRQLNodeList fRQLFilter;
};

// Ordering: Fields[i] ascending when Signs[i] is "+", descending when "-".
class TRQLSort final : public TRQLCustom {
public:
    TRQLSort() { Token = tkSort; }
    std::string_view ClassName() const override { return "TRQLSort"; }
    TRQLNodeKind Kind() const override { return TRQLNodeKind::Sort; }

    const std::vector<std::string>& Fields() const { return fFields; }
    const std::vector<std::string>& Signs() const { return fSigns; }
    // Throws a plain error "Invalid Sign: <sign>" for a sign other than "+" or "-".
    void Add(std::string_view sign, std::string_view field_name);

private:
    std::vector<std::string> fFields;
    std::vector<std::string> fSigns;
};

// The top level of a parsed text: [TRQLWhere, filter]? then sort? then limit?
class TRQLAbstractSyntaxTree : public TRQLNodeList {
public:
    // The first top-level node with this token, or nullptr.
    TRQLCustom* TreeContainsToken(TRQLToken aToken) const;
};

}  // namespace tovrel::rql
