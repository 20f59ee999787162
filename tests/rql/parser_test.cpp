// The RQL lexer and parser: the tree each text gives, or the exact error.
#include <gtest/gtest.h>

#include <string>

#include "platform/web/exceptions.hpp"
#include "rql/parser.hpp"

namespace tovrel::rql {
namespace {

// One node as text: WHERE, eq(f,i:1), and[...], sort(+a,-b), limit(s,c).
std::string dump(const TRQLCustom& node);

// Calls dump for each node, and dump calls back here for the children of and/or, so a whole tree
// becomes one line. An empty list gives an empty text.
std::string dump_list(const TRQLNodeList& nodes, const char* separator) {
    std::string out;
    for (const auto& node : nodes) {
        if (!out.empty()) out += separator;
        out += dump(*node);
    }
    return out;
}

std::string dump(const TRQLCustom& node) {
    // Indexed by the numeric value of the token, so the order must follow the token enum: "?"
    // stands at 26 and "starts" after it at 27. TokenAndValueTypeOrder pins several of these
    // positions; a token inserted in the enum needs its entry here at the same place.
    static const char* const ops[] = {"eq", "lt",  "le", "gt",       "ge", "ne",  "and", "or",    "sort", "limit",
                                      "&",  "EOF", "(",  ")",        "[",  "]",   ",",   ";",     "+",    "-",
                                      "\"", "'",   " ",  "contains", "in", "out", "?",   "starts"};
    if (dynamic_cast<const TRQLWhere*>(&node)) return "WHERE";
    if (const auto* f = dynamic_cast<const TRQLFilter*>(&node)) {
        std::string value;
        // The prefix shows the type the parser chose, so the number 1 (i:1) and the text "1" (s:1)
        // can't pass for each other. Capital letters mark lists.
        switch (f->RightValueType) {
            case vtInteger: value = "i:" + f->OpRight; break;
            case vtString: value = "s:" + f->OpRight; break;
            case vtBoolean: value = "b:" + f->OpRight; break;
            case vtNull: value = "n:" + f->OpRight; break;
            case vtIntegerArray:
            case vtStringArray: {
                value = f->RightValueType == vtIntegerArray ? "I:[" : "S:[";
                // Elements are joined without quotes or escapes, so a text element with a comma in
                // it would look like two.
                for (std::size_t i = 0; i < f->OpRightArray.size(); ++i) value += (i ? "," : "") + f->OpRightArray[i];
                value += "]";
                break;
            }
        }
        return std::string(ops[f->Token]) + "(" + f->OpLeft + "," + value + ")";
    }
    if (const auto* l = dynamic_cast<const TRQLLogicOperator*>(&node))
        return std::string(ops[l->Token]) + "[" + dump_list(l->FilterAST(), ",") + "]";
    if (const auto* s = dynamic_cast<const TRQLSort*>(&node)) {
        std::string out = "sort(";
        for (std::size_t i = 0; i < s->Fields().size(); ++i) out += (i ? "," : "") + s->Signs()[i] + s->Fields()[i];
        return out + ")";
    }
    // Start and Count are numbers here, unlike filter values, which stay text. That is why
    // limit(-3,+4) prints as limit(-3,4) while eq(x,+007) keeps its sign and zeros.
    if (const auto* l = dynamic_cast<const TRQLLimit*>(&node))
        return "limit(" + std::to_string(l->Start) + "," + std::to_string(l->Count) + ")";
    return "?";
}

// The fields stand in the order in which Parse takes them. A max of -1 means no cap, but 0 is a
// real cap and gives limit(0,0).
struct Options {
    bool artificial_limit = false;
    bool filter_only = false;
    int max = -1;
};
constexpr Options plain{};
constexpr Options capped{true, false, 1000};

struct TreeCase {
    const char* rql;
    Options options;
    const char* tree;  // top-level nodes joined by " | "
};

// googletest finds this by argument-dependent lookup and prints the RQL text in place of the raw
// bytes of the struct.
void PrintTo(const TreeCase& c, std::ostream* os) { *os << c.rql; }

class ParseTree : public ::testing::TestWithParam<TreeCase> {};

TEST_P(ParseTree, GivesTree) {
    const auto& c = GetParam();
    TRQL2SQL parser;
    parser.Parse(c.rql, c.options.artificial_limit, c.options.filter_only, c.options.max);
    EXPECT_EQ(dump_list(parser.AST(), " | "), c.tree) << c.rql;
}

// A WHERE node comes before the filter and is absent when the text has only sort or limit. A max
// that isn't negative lowers a larger limit even without artificial_limit: limit(10,20) with max 5
// becomes limit(10,5). With artificial_limit, a text that has no limit of its own gets
// limit(0,max) at the end. With filter_only, sort and limit leave no node and none is added, so
// "sort(+a)" gives an empty tree.
INSTANTIATE_TEST_SUITE_P(
    Rql, ParseTree,
    ::testing::Values(
        // empty texts
        TreeCase{"", plain, ""}, TreeCase{"   ", plain, ""}, TreeCase{"", capped, "limit(0,1000)"},
        TreeCase{" \t\r\n ", capped, "limit(0,1000)"},
        // scalar values
        TreeCase{R"(eq(banco,"001"))", plain, "WHERE | eq(banco,s:001)"},
        TreeCase{R"(eq(banco,"001"))", capped, "WHERE | eq(banco,s:001) | limit(0,1000)"},
        TreeCase{R"(eq(x,"a\"b"))", plain, "WHERE | eq(x,s:a\"b)"},
        TreeCase{R"(eq(x,"a\b\\c"))", plain, "WHERE | eq(x,s:a\\b\\\\c)"},
        TreeCase{R"(eq(x,"a\\"b"))", plain, "WHERE | eq(x,s:a\\\"b)"}, TreeCase{R"(eq(x,""))", plain, "WHERE | eq(x,s:)"},
        TreeCase{R"(eq(x,"it's; -- /* x */ & [y] 'z'"))", plain, "WHERE | eq(x,s:it's; -- /* x */ & [y] 'z')"},
        TreeCase{"eq(x,\"a\tb\nc\")", plain, "WHERE | eq(x,s:a\tb\nc)"},
        TreeCase{"eq(x,TRUE)", plain, "WHERE | eq(x,b:true)"}, TreeCase{"eq(x,fAlSe)", plain, "WHERE | eq(x,b:false)"},
        TreeCase{"eq(x,Null)", plain, "WHERE | eq(x,n:NULL)"}, TreeCase{"eq(x,-5)", plain, "WHERE | eq(x,i:-5)"},
        TreeCase{"eq(x,+007)", plain, "WHERE | eq(x,i:+007)"},
        TreeCase{"eq(x,123456789012345678901234567890)", plain, "WHERE | eq(x,i:123456789012345678901234567890)"},
        // each operator, and names with digits and underscores
        TreeCase{"lt(a,1)", plain, "WHERE | lt(a,i:1)"}, TreeCase{"le(a,1)", plain, "WHERE | le(a,i:1)"},
        TreeCase{"gt(a,1)", plain, "WHERE | gt(a,i:1)"}, TreeCase{"ge(a,1)", plain, "WHERE | ge(a,i:1)"},
        TreeCase{"ne(a,1)", plain, "WHERE | ne(a,i:1)"},
        TreeCase{"contains(Nome_2,\"x\")", plain, "WHERE | contains(Nome_2,s:x)"},
        TreeCase{"starts(a,\"x\")", plain, "WHERE | starts(a,s:x)"}, TreeCase{"out(a,[1])", plain, "WHERE | out(a,I:[1])"},
        // blanks where the grammar eats them
        TreeCase{"  eq (  a ,  1  )  ", plain, "WHERE | eq(a,i:1)"},
        // lists
        TreeCase{"in(x,[1, 2 ,3])", plain, "WHERE | in(x,I:[1,2,3])"},
        TreeCase{R"(in(x,[ "a", "b"]))", plain, "WHERE | in(x,S:[a,b])"},
        TreeCase{R"(in(x,["a" , "b" ]))", plain, "WHERE | in(x,S:[a,b])"},
        TreeCase{"in(x,[])", plain, "WHERE | in(x,I:[])"}, TreeCase{"in(x,[-1,+2])", plain, "WHERE | in(x,I:[-1,+2])"},
        TreeCase{"in(x,\"a\")", plain, "WHERE | in(x,s:a)"},
        // logic operators: commas optional and repeatable, children may be absent
        TreeCase{"and(eq(a,1),,or(eq(b,2) eq(c,3)))", plain, "WHERE | and[eq(a,i:1),or[eq(b,i:2),eq(c,i:3)]]"},
        TreeCase{"and()", plain, "WHERE | and[]"}, TreeCase{"or( , eq(a,1) , )", plain, "WHERE | or[eq(a,i:1)]"},
        // sort and limit
        TreeCase{"eq(a,1);sort(+a,-b);limit(10,20)", plain, "WHERE | eq(a,i:1) | sort(+a,-b) | limit(10,20)"},
        TreeCase{"eq(a,1);sort(+a,-b);limit(10,20)", Options{true, false, 5}, "WHERE | eq(a,i:1) | sort(+a,-b) | limit(10,5)"},
        TreeCase{"eq(a,1);sort(+a,-b);limit(10,20)", Options{false, false, 5},
                 "WHERE | eq(a,i:1) | sort(+a,-b) | limit(10,5)"},
        TreeCase{"eq(a,1);limit(0,5)", plain, "WHERE | eq(a,i:1) | limit(0,5)"},
        TreeCase{"eq(a,1);limit(0,5000)", capped, "WHERE | eq(a,i:1) | limit(0,1000)"},
        TreeCase{"sort(-a)", plain, "sort(-a)"}, TreeCase{"sort(-a)", capped, "sort(-a) | limit(0,1000)"},
        TreeCase{"sort( +a, -b)", plain, "sort(+a,-b)"}, TreeCase{"limit(0,5)", plain, "limit(0,5)"},
        TreeCase{"limit(-3,+4)", plain, "limit(-3,4)"}, TreeCase{"sort(+a);limit(0,5)", plain, "sort(+a) | limit(0,5)"},
        TreeCase{"sort(+a)limit(0,5)", plain, "sort(+a) | limit(0,5)"},
        TreeCase{"eq(a,1); sort(+a) ;limit(0,5)", plain, "WHERE | eq(a,i:1) | sort(+a) | limit(0,5)"},
        TreeCase{"eq(a,1);;limit(1,2)", plain, "WHERE | eq(a,i:1) | limit(1,2)"},
        TreeCase{"limit(0,9223372036854775807)", plain, "limit(0,9223372036854775807)"},
        // options
        TreeCase{"eq(a,1)", Options{true, false, 0}, "WHERE | eq(a,i:1) | limit(0,0)"},
        TreeCase{"eq(a,1)", Options{true, false, -1}, "WHERE | eq(a,i:1)"},
        TreeCase{"eq(a,1);sort(+a);limit(0,5)", Options{false, true, 100}, "WHERE | eq(a,i:1)"},
        TreeCase{"eq(a,1)", Options{true, true, 100}, "WHERE | eq(a,i:1)"},
        TreeCase{"sort(+a)", Options{true, true, 100}, ""}));

struct ErrorCase {
    const char* rql;
    const char* message;  // the whole message of the error
};

void PrintTo(const ErrorCase& c, std::ostream* os) { *os << c.rql; }

class ParseError : public ::testing::TestWithParam<ErrorCase> {};

// The cap is switched on in every case, so these errors must come out before or in spite of the
// added limit.
TEST_P(ParseError, GivesExactMessage) {
    const auto& c = GetParam();
    TRQL2SQL parser;
    try {
        parser.Parse(c.rql, true, false, 1000);
        FAIL() << "accepted: " << c.rql;
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), c.message) << c.rql;
        // Grammar errors start with "[Error]" and are ERQLException. The others come from turning
        // a limit number into an integer, which fails outside the signed 64-bit range. Filter
        // numbers are kept as text, so a value of thirty digits is no error there.
        EXPECT_STREQ(e.ClassName(), std::string_view(c.message).starts_with("[Error]") ? "ERQLException" : "EConvertError");
        EXPECT_EQ(web::http_status_of(e), 500);
    }
}

// Columns count from 0 and tell where the parser stands, which can be past the token it refused:
// in "eq(a,1))" the extra bracket is at 7, but it has been read, so the error says 8. In "EQ(a,1)"
// nothing was recognized, so it says 0. The found text is at most five characters from that column
// with blanks at its ends cut off: at column 7 of "sort(+a );limit(0,5)" the five characters "
// );li" show as ");li". At the end of the text it is <EOF>.
INSTANTIATE_TEST_SUITE_P(
    Rql, ParseError,
    ::testing::Values(ErrorCase{"eq(x,1.5)", "[Error] Expected \")\" (column 6 - found .5))"},
                      ErrorCase{"eq(a,1))", "[Error] Expected EOF (column 8 - found <EOF>)"},
                      ErrorCase{"EQ(a,1)", "[Error] Expected EOF (column 0 - found EQ(a,)"},
                      ErrorCase{"eq(a,1) ;sort(+a)", "[Error] Expected EOF (column 9 - found sort()"},
                      ErrorCase{"eq(a,1)x", "[Error] Expected EOF (column 7 - found x)"},
                      ErrorCase{"eq(x,\"abc", "[Error] Unexpected end of expression (column 9 - found <EOF>)"},
                      ErrorCase{"eq(x,\"abc\\\"", "[Error] Unexpected end of expression (column 11 - found <EOF>)"},
                      ErrorCase{"eq(x,[1])", "[Error] Expected numeric, boolean or null value (column 5 - found [1]))"},
                      ErrorCase{"eq(x,abc)", "[Error] Expected numeric, boolean or null value (column 5 - found abc))"},
                      ErrorCase{"eq(x,-a)", "[Error] Expected numeric, boolean or null value (column 6 - found a))"},
                      ErrorCase{"eq(x,'a')", "[Error] Expected numeric, boolean or null value (column 5 - found 'a'))"},
                      ErrorCase{"eq(x,)", "[Error] Expected numeric, boolean or null value (column 5 - found ))"},
                      ErrorCase{"eq(x,\t1)", "[Error] Expected numeric, boolean or null value (column 5 - found 1))"},
                      ErrorCase{"eq(x,1;DROP TABLE x)", "[Error] Expected \")\" (column 7 - found DROP)"},
                      ErrorCase{"in(x,[\"a\",1])", "[Error] Expected [\"] (column 10 - found 1]))"},
                      ErrorCase{"in(x,[1 2])", "[Error] Unclosed bracket (column 8 - found 2]))"},
                      ErrorCase{"in(x,[1,2)", "[Error] Unclosed bracket (column 9 - found ))"},
                      ErrorCase{"in(x,[\"a\"", "[Error] Unclosed bracket (column 9 - found <EOF>)"},
                      ErrorCase{"eq a", "[Error] Expected \"(\" (column 3 - found a)"},
                      ErrorCase{"eq)", "[Error] Expected \"(\" (column 3 - found <EOF>)"},
                      ErrorCase{"eq(1,2)", "[Error] Expected field (column 3 - found 1,2))"},
                      ErrorCase{"eq(_a,2)", "[Error] Expected field (column 3 - found _a,2))"},
                      ErrorCase{"eq(a 1)", "[Error] Expected comma (column 5 - found 1))"},
                      ErrorCase{"eq(a;1)", "[Error] Expected comma (column 5 - found 1))"},
                      ErrorCase{"and(x)", "[Error] Expected \")\" or <Filter> (column 4 - found x))"},
                      ErrorCase{"and(eq(a,1)", "[Error] Expected \")\" or <Filter> (column 11 - found <EOF>)"},
                      ErrorCase{"and(eq(a,1);", "[Error] Expected \")\" or <Filter> (column 12 - found <EOF>)"},
                      ErrorCase{"or eq(a,1)", "[Error] Expected \"(\" (column 5 - found (a,1))"},
                      ErrorCase{"eq(a,1);", "[Error] Expected \"sort\" and/or \"limit\" (column 8 - found <EOF>)"},
                      ErrorCase{"eq(a,1);x", "[Error] Expected \"sort\" and/or \"limit\" (column 8 - found x)"},
                      ErrorCase{"eq(a,1);sort(+a); limit(0,5)", "[Error] Expected EOF (column 23 - found (0,5))"},
                      ErrorCase{"sort(+a );limit(0,5)", "[Error] Expected \")\" (column 7 - found );li)"},
                      ErrorCase{"sort()", "[Error] Expected \"+\" or \"-\" (column 6 - found <EOF>)"},
                      ErrorCase{"sort(a)", "[Error] Expected \"+\" or \"-\" (column 5 - found a))"},
                      ErrorCase{"sort(+1)", "[Error] Expected field name (column 6 - found 1))"},
                      ErrorCase{"sort(+ a)", "[Error] Expected field name (column 6 - found a))"},
                      ErrorCase{"sort+a", "[Error] Expected \"(\" (column 5 - found a)"},
                      ErrorCase{"sorted(+a)", "[Error] Expected \"(\" (column 4 - found ed(+a)"},
                      ErrorCase{"sort(+a,)", "[Error] Expected \"+\" or \"-\" (column 9 - found <EOF>)"},
                      ErrorCase{"limit (1,2)", "[Error] Expected \"(\" (column 5 - found (1,2)"},
                      ErrorCase{"limit(a,1)", "[Error] Expected number (column 6 - found a,1))"},
                      ErrorCase{"limit(1,)", "[Error] Expected number (column 8 - found ))"},
                      ErrorCase{"limit(1;2)", "[Error] Expected comma (column 8 - found 2))"},
                      ErrorCase{"limit(1, 2)", "[Error] Expected number (column 8 - found 2))"},
                      ErrorCase{"limit(1,2", "[Error] Expected \")\" (column 9 - found <EOF>)"},
                      ErrorCase{"limit(0,99999999999999999999)", "'99999999999999999999' is not a valid integer value"},
                      ErrorCase{"limit(-9223372036854775809,1)", "'-9223372036854775809' is not a valid integer value"},
                      ErrorCase{"eq(a,1)&eq(b,2)", "[Error] Expected EOF (column 8 - found eq(b,)"},
                      // columns and found texts count characters, not bytes
                      ErrorCase{"eq(x,\"ção\")x", "[Error] Expected EOF (column 11 - found x)"},
                      ErrorCase{"eq(x,\"\xF0\x9F\x98\x80\")é€abcd", "[Error] Expected EOF (column 10 - found é€abc)"}));

// The 64-level bound on and/or nesting.
std::string nested(int depth) {
    // Wraps one filter in the given number of operators: depth 2 gives "and(and(eq(a,1)))", depth
    // 0 the bare filter.
    std::string rql;
    for (int i = 0; i < depth; ++i) rql += "and(";
    rql += "eq(a,1)";
    rql += std::string(depth, ')');
    return rql;
}

TEST(RqlParser, NestingUpToTheBoundIsAccepted) {
    TRQL2SQL parser;
    parser.Parse(nested(TRQL2SQL::MaxNestingDepth), false, false, -1);
    // Element 0 is the WHERE node, so the outermost operator is element 1. The pointer is borrowed
    // from the parser's tree and holds only while that tree is kept.
    const TRQLCustom* node = parser.AST().at(1).get();
    int depth = 0;
    // Goes down through the first child and stops at the eq filter, for which the cast gives null.
    // The count therefore equals the number of operators and shows that no level was dropped.
    while (const auto* logic = dynamic_cast<const TRQLLogicOperator*>(node)) {
        ++depth;
        node = logic->FilterAST().at(0).get();
    }
    EXPECT_EQ(depth, TRQL2SQL::MaxNestingDepth);
}

TEST(RqlParser, NestingBeyondTheBoundIsAPositionedError) {
    TRQL2SQL parser;
    try {
        parser.Parse(nested(TRQL2SQL::MaxNestingDepth + 1), false, false, -1);
        FAIL();
    } catch (const ERQLException& e) {
        // The 64 accepted levels take 4 characters each, 256 in all. The 65th "and" fills columns
        // 256 to 258, so the error is raised at 259, after the operator name and before its
        // bracket is read.
        EXPECT_STREQ(e.what(), "[Error] Too many nested logic operators (at most 64) (column 259 - found (eq(a)");
    }
    // A text far deeper than any stack could hold fails the same way.
    std::string deep;
    // Three million characters without a closing bracket. The bound must stop the parser on the
    // way down; recursion that checked only after coming back would exhaust the stack first. The
    // same parser object is used again after the failure above.
    for (int i = 0; i < 1000000; ++i) deep += "or(";
    EXPECT_THROW(parser.Parse(deep, false, false, -1), ERQLException);
}

TEST(RqlParser, EachRunStartsFromAnEmptyTree) {
    TRQL2SQL parser;
    parser.Parse("eq(a,1);sort(+a)", false, false, -1);
    // The three nodes are WHERE, the filter and the sort, so the next run has something to clear.
    ASSERT_EQ(parser.AST().size(), 3u);
    // The semicolon promises a sort or limit, so the text fails only after its filter has been put
    // in the tree.
    EXPECT_THROW(parser.Parse("eq(b,2);", false, false, -1), ERQLException);
    // A failed run keeps what it had read so far.
    EXPECT_EQ(dump_list(parser.AST(), " | "), "WHERE | eq(b,i:2)");
    // Neither the earlier success nor the half-read tree of the failed run may show up here.
    parser.Parse("limit(1,2)", false, false, -1);
    EXPECT_EQ(dump_list(parser.AST(), " | "), "limit(1,2)");
}

TEST(RqlParser, EmbeddedNulEndsTheText) {
    TRQL2SQL parser;
    using namespace std::string_literals;
    // The s suffix keeps the NUL and what follows it in the string; a plain literal would be cut
    // before it reached the parser. The parser sees eq(x,"a and fails on the open quote.
    EXPECT_THROW(parser.Parse("eq(x,\"a\0b\")"s, false, false, -1), ERQLException);
    // Here the NUL comes after a complete filter, so "junk" is never read. If it were, the run
    // would end with an "Expected EOF" error.
    parser.Parse("eq(x,1)\0junk"s, false, false, -1);
    EXPECT_EQ(dump_list(parser.AST(), " | "), "WHERE | eq(x,i:1)");
}

// Fields and signs are two lists matched by index, so a refused sign must add to neither. The
// final size check shows that "c" was not stored before the exception.
TEST(RqlTree, SortRefusesOtherSigns) {
    TRQLSort sort;
    sort.Add("+", "a");
    sort.Add("-", "b");
    EXPECT_EQ(sort.Fields(), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(sort.Signs(), (std::vector<std::string>{"+", "-"}));
    try {
        sort.Add("*", "c");
        FAIL();
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "Invalid Sign: *");
        EXPECT_STREQ(e.ClassName(), "Exception");
    }
    EXPECT_EQ(sort.Fields().size(), 2u);
}

// The top level holds WHERE, and, limit. The eq lies inside the and, so the search returns null
// for it just as it does for the absent sort. A hit is the address of the node in the list, not a
// copy.
TEST(RqlTree, TreeContainsTokenLooksAtTheTopLevelOnly) {
    TRQL2SQL parser;
    parser.Parse("and(eq(a,1));limit(0,5)", false, false, -1);
    const auto& ast = parser.AST();
    EXPECT_EQ(ast.TreeContainsToken(tkLimit), ast.back().get());
    EXPECT_EQ(ast.TreeContainsToken(tkAnd), ast.at(1).get());
    EXPECT_EQ(ast.TreeContainsToken(tkEq), nullptr);
    EXPECT_EQ(ast.TreeContainsToken(tkSort), nullptr);
    // The WHERE node carries tkUnknown as its token, so searching for that value finds it.
    EXPECT_EQ(ast.TreeContainsToken(tkUnknown), ast.front().get());  // the TRQLWhere
}

// Pins the numbers behind the enums, since the table of operator names in dump is indexed by them.
// Note that tkStarts comes after tkUnknown, so tkUnknown isn't the last value.
TEST(RqlTree, TokenAndValueTypeOrder) {
    EXPECT_EQ(static_cast<int>(tkEq), 0);
    EXPECT_EQ(static_cast<int>(tkAmpersand), 10);
    EXPECT_EQ(static_cast<int>(tkEOF), 11);
    EXPECT_EQ(static_cast<int>(tkSpace), 22);
    EXPECT_EQ(static_cast<int>(tkUnknown), 26);
    EXPECT_EQ(static_cast<int>(tkStarts), 27);
    EXPECT_EQ(static_cast<int>(vtStringArray), 5);
}

}  // namespace
}  // namespace tovrel::rql
