// The compiler registry and the SQL Server compiler: the exact SQL of each text,
// the errors, and proof that no value can change what the SQL does.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>

#include "platform/text/ascii.hpp"
#include "platform/text/unicode_case.hpp"
#include "platform/text/utf8.hpp"
#include "platform/web/exceptions.hpp"
#include "rql/mssql_compiler.hpp"
#include "rql/parser.hpp"
#include "rql/sql_shape.hpp"

namespace tovrel::rql {
namespace {

// The mapping of a class that declares its key third (member fId over the column
// IdCatMP) and one member named otherwise than its column (fLKTexto over LK_Texto).
// The mapping always lists the key first.
const TMVCFieldMaps mapping{
    {"id", "IdCatMP", ""},        {"banco", "Banco", ""},      {"nomebanco", "NomeBanco", ""},
    {"ativa", "Ativa", ""},       {"lktexto", "LK_Texto", ""}, {"dataentrega", "Data Entrega", ""},
    {"codigo", "Codigo", "code"},
};

std::string compile(std::string_view rql, bool artificial_limit = true, bool filter_only = false, int max = 1000) {
    TRQLMSSQLCompiler compiler(mapping);
    TRQL2SQL parser;
    std::string sql = "previous";
    parser.Execute(rql, sql, compiler, artificial_limit, filter_only, max);
    return sql;
}

constexpr const char* page = " /*sort*/ ORDER BY IdCatMP ASC /*limit*/ OFFSET 0 ROWS FETCH NEXT 1000 ROWS ONLY";

struct CompileCase {
    const char* rql;
    std::string sql;
};

void PrintTo(const CompileCase& c, std::ostream* os) { *os << c.rql; }

class Compile : public ::testing::TestWithParam<CompileCase> {};

TEST_P(Compile, GivesExactSql) {
    const auto& c = GetParam();
    EXPECT_EQ(compile(c.rql), c.sql) << c.rql;
}

INSTANTIATE_TEST_SUITE_P(
    Rql, Compile,
    ::testing::Values(
        CompileCase{"", " /*sort*/ ORDER BY IdCatMP ASC /*limit*/ OFFSET 0 ROWS FETCH NEXT 1000 ROWS ONLY"},
        CompileCase{R"(and(eq(banco,"001"),contains(nomebanco,"Bra")))",
                    std::string(" WHERE ((Banco = '001') and (LOWER(NomeBanco) LIKE '%bra%'))") + page},
        CompileCase{
            R"(eq(banco,"001");sort(-nomebanco))",
            " WHERE (Banco = '001') /*sort*/ ORDER BY NomeBanco DESC /*limit*/ OFFSET 0 ROWS FETCH NEXT 1000 ROWS ONLY"},
        CompileCase{"sort(+banco,-lktexto);limit(5,10)",
                    " /*sort*/ ORDER BY Banco ASC, LK_Texto DESC /*limit*/ OFFSET 5 ROWS FETCH NEXT 10 ROWS ONLY"},
        CompileCase{"limit(20,5000)", " /*sort*/ ORDER BY IdCatMP ASC /*limit*/ OFFSET 20 ROWS FETCH NEXT 1000 ROWS ONLY"},
        // values
        CompileCase{"eq(ativa,true)", std::string(" WHERE (Ativa = 1)") + page},
        CompileCase{"eq(ativa,FALSE)", std::string(" WHERE (Ativa = 0)") + page},
        CompileCase{"eq(banco,null)", std::string(" WHERE (Banco IS NULL)") + page},
        CompileCase{"ne(banco,NULL)", std::string(" WHERE (Banco IS NOT NULL)") + page},
        CompileCase{"lt(banco,null)", std::string(" WHERE (Banco < NULL)") + page},
        CompileCase{"ne(id,-5)", std::string(" WHERE (IdCatMP != -5)") + page},
        CompileCase{"lt(id,+5)", std::string(" WHERE (IdCatMP < +5)") + page},
        CompileCase{"le(id,5)", std::string(" WHERE (IdCatMP <= 5)") + page},
        CompileCase{"gt(id,5)", std::string(" WHERE (IdCatMP > 5)") + page},
        CompileCase{"ge(id,5)", std::string(" WHERE (IdCatMP >= 5)") + page},
        CompileCase{R"(eq(banco,"O'Brien"))", std::string(" WHERE (Banco = 'O''Brien')") + page},
        CompileCase{R"(eq(banco,""))", std::string(" WHERE (Banco = '')") + page},
        // string matches: the pattern lower-cased, wildcards kept
        CompileCase{R"(contains(nomebanco,"A'B"))", std::string(" WHERE (LOWER(NomeBanco) LIKE '%a''b%')") + page},
        CompileCase{R"(contains(nomebanco,"SÃO Ç"))", std::string(" WHERE (LOWER(NomeBanco) LIKE '%são ç%')") + page},
        CompileCase{R"(contains(nomebanco,"50%_x"))", std::string(" WHERE (LOWER(NomeBanco) LIKE '%50%_x%')") + page},
        CompileCase{R"(starts(nomebanco,"Ban"))", std::string(" WHERE (LOWER(NomeBanco) LIKE 'ban%')") + page},
        CompileCase{"contains(nomebanco,null)", std::string(" WHERE (LOWER(NomeBanco) LIKE '%null%')") + page},
        CompileCase{"contains(nomebanco,TRUE)", std::string(" WHERE (LOWER(NomeBanco) LIKE '%1%')") + page},
        CompileCase{"starts(nomebanco,-12)", std::string(" WHERE (LOWER(NomeBanco) LIKE '-12%')") + page},
        // lists
        CompileCase{"in(id,[1,2,3])", std::string(" WHERE (IdCatMP IN (1,2,3))") + page},
        CompileCase{R"(in(banco,["001","237"]))", std::string(" WHERE (Banco IN ('001','237'))") + page},
        CompileCase{R"(out(banco,["a'b"]))", std::string(" WHERE (Banco NOT IN ('a''b'))") + page},
        CompileCase{"out(id,[-1])", std::string(" WHERE (IdCatMP NOT IN (-1))") + page},
        CompileCase{"in(id,[])", std::string(" WHERE (IdCatMP IN ())") + page},
        // logic
        CompileCase{"or(eq(id,1),and(eq(id,2),eq(banco,3)))",
                    std::string(" WHERE ((IdCatMP = 1) or ((IdCatMP = 2) and (Banco = 3)))") + page},
        CompileCase{"and()", std::string(" WHERE ()") + page},
        // names: member name in any case, alias, column; blanks quote the column
        CompileCase{"eq(BANCO,1)", std::string(" WHERE (Banco = 1)") + page},
        CompileCase{"eq(Banco,1)", std::string(" WHERE (Banco = 1)") + page},
        CompileCase{"eq(idcatmp,3)", std::string(" WHERE (IdCatMP = 3)") + page},
        CompileCase{"eq(lktexto,3)", std::string(" WHERE (LK_Texto = 3)") + page},
        CompileCase{"eq(LK_TEXTO,3)", std::string(" WHERE (LK_Texto = 3)") + page},
        CompileCase{"eq(Code,3)", std::string(" WHERE (Codigo = 3)") + page},
        CompileCase{"eq(dataentrega,3)", std::string(" WHERE (\"Data Entrega\" = 3)") + page}));

TEST(RqlCompile, OptionsShapeTheTail) {
    EXPECT_EQ(compile("", false), "");
    EXPECT_EQ(compile(R"(eq(banco,"001"))", false), " WHERE (Banco = '001')");
    EXPECT_EQ(compile(R"(eq(banco,"001");sort(+banco);limit(0,5))", true, true, 100), " WHERE (Banco = '001')");
    EXPECT_EQ(compile("limit(3,4)", false, false, -1),
              " /*sort*/ ORDER BY IdCatMP ASC /*limit*/ OFFSET 3 ROWS FETCH NEXT 4 ROWS ONLY");
}

TEST(RqlCompile, SortText) { EXPECT_EQ(compile("sort(+banco)", false), " /*sort*/ ORDER BY Banco ASC"); }

struct CompileErrorCase {
    const char* rql;
    const char* message;
    bool artificial_limit = true;
    int max = 1000;
};

void PrintTo(const CompileErrorCase& c, std::ostream* os) { *os << c.rql; }

class CompileError : public ::testing::TestWithParam<CompileErrorCase> {};

TEST_P(CompileError, GivesExactMessage) {
    const auto& c = GetParam();
    TRQLMSSQLCompiler compiler(mapping);
    TRQL2SQL parser;
    std::string sql = "previous";
    try {
        parser.Execute(c.rql, sql, compiler, c.artificial_limit, false, c.max);
        FAIL() << "compiled: " << c.rql << " -> " << sql;
    } catch (const ERQLException& e) {
        EXPECT_STREQ(e.what(), c.message) << c.rql;
        EXPECT_STREQ(e.ClassName(), "ERQLException");
        EXPECT_EQ(web::http_status_of(e), 500);
    }
    EXPECT_EQ(sql, "") << "nothing half-written";
}

INSTANTIATE_TEST_SUITE_P(
    Rql, CompileError,
    ::testing::Values(CompileErrorCase{"limit(20,0)", "MSSQL Server do not support \"FETCH NEXT 0\""},
                      CompileErrorCase{"eq(id,1)", "MSSQL Server do not support \"FETCH NEXT 0\"", true, 0},
                      CompileErrorCase{R"(in(banco,"001"))", "Invalid RightValueType for tkIn"},
                      CompileErrorCase{"out(banco,1)", "Invalid RightValueType for tkOut"},
                      CompileErrorCase{"eq(nosuchfield,1)",
                                       "Property nosuchfield does not exist or is transient and cannot be used in RQL"},
                      CompileErrorCase{"sort(+Nope)",
                                       "Property Nope does not exist or is transient and cannot be used in RQL"},
                      CompileErrorCase{"and(eq(id,1),or(eq(x_y,2)))",
                                       "Property x_y does not exist or is transient and cannot be used in RQL"},
                      CompileErrorCase{"eq(Data_Entrega,1)",
                                       "Property Data_Entrega does not exist or is transient and cannot be used in RQL"}));

// Trees that only other code than the parser can build.
TEST(RqlCompile, HandBuiltTrees) {
    TRQLMSSQLCompiler compiler(mapping);
    const auto message_of = [&](TRQLAbstractSyntaxTree& ast) {
        std::string sql;
        try {
            compiler.AST2SQL(ast, sql);
        } catch (const ERQLException& e) { return std::string(e.what()); }
        return "compiled: " + sql;
    };
    {
        TRQLAbstractSyntaxTree ast;
        ast.push_back(std::make_unique<TRQLLimit>(0, 10));
        ast.push_back(std::make_unique<TRQLWhere>());
        EXPECT_EQ(message_of(ast), "Invalid position for RQLLimit");
    }
    {
        TRQLAbstractSyntaxTree ast;
        ast.push_back(std::make_unique<TRQLLogicOperator>(tkEq));
        EXPECT_EQ(message_of(ast), "Invalid token in RQLLogicOperator");
    }
    {
        TRQLAbstractSyntaxTree ast;
        ast.push_back(std::make_unique<TRQLCustom>());
        EXPECT_EQ(message_of(ast), "Unknown token in compiler: TRQLCustom");
        ast.back()->Token = tkLimit;
        EXPECT_EQ(message_of(ast), "Unknown token in compiler: TRQLCustom");
    }
    {
        // A number that did not come from the lexer never reaches the text.
        TRQLAbstractSyntaxTree ast;
        auto filter = std::make_unique<TRQLFilter>();
        filter->Token = tkEq;
        filter->OpLeft = "id";
        filter->OpRight = "1) OR (1=1";
        ast.push_back(std::move(filter));
        EXPECT_EQ(message_of(ast), "Invalid integer value in RQL filter");
    }
    {
        // The default sort goes right before the limit.
        TRQLAbstractSyntaxTree ast;
        ast.push_back(std::make_unique<TRQLWhere>());
        auto logic = std::make_unique<TRQLLogicOperator>(tkOr);
        ast.push_back(std::move(logic));
        ast.push_back(std::make_unique<TRQLLimit>(1, 2));
        EXPECT_EQ(message_of(ast),
                  "compiled:  WHERE () /*sort*/ ORDER BY IdCatMP ASC /*limit*/ OFFSET 1 ROWS FETCH NEXT 2 ROWS ONLY");
        ASSERT_EQ(ast.size(), 4u);
        EXPECT_EQ(ast[2]->Token, tkSort);
    }
}

TEST(RqlCompile, NamesForSql) {
    TRQLMSSQLCompiler compiler(mapping);
    EXPECT_EQ(compiler.GetTableNameForSQL("[Bancos]"), "[Bancos]");
    // A name already delimited is one name and stays as it is.
    EXPECT_EQ(compiler.GetTableNameForSQL("[Itens Pedido]"), "[Itens Pedido]");
    EXPECT_EQ(compiler.GetTableNameForSQL("Itens Pedido"), "\"Itens Pedido\"");
    EXPECT_EQ(compiler.GetTableNameForSQL("a\"b c"), "\"a\"\"b c\"");
    EXPECT_EQ(compiler.GetTableNameForSQL("\"x y\""), "\"x y\"");
    EXPECT_EQ(compiler.GetFieldNameForSQL("IdBanco"), "IdBanco");
    EXPECT_EQ(compiler.GetFieldNameForSQL("Data Entrega"), "\"Data Entrega\"");
    EXPECT_EQ(compiler.GetFieldNameForSQL("\"Data Entrega\""), "\"Data Entrega\"");
    EXPECT_EQ(compiler.GetFieldNameForSQL("a\"b c"), "\"a\"\"b c\"");
    EXPECT_EQ(compiler.GetParamNameForSQL("Data  Entrega"), "Data__Entrega");
    EXPECT_EQ(compiler.GetPKFieldName(), "id");
    EXPECT_EQ(compiler.GetDatabaseFieldName("ID"), "IdCatMP");
}

TEST(RqlCompile, ALimitWithoutAKeyOrdersByTheFirstColumn) {
    TRQLMSSQLCompiler keyless({{"nome", "Nome", ""}});
    TRQL2SQL parser;
    std::string sql;
    parser.Execute("", sql, keyless, true, false, 10);
    EXPECT_EQ(sql, " /*sort*/ ORDER BY Nome ASC /*limit*/ OFFSET 0 ROWS FETCH NEXT 10 ROWS ONLY");
    TRQLMSSQLCompiler empty(TMVCFieldMaps{});
    EXPECT_THROW(parser.Execute("", sql, empty, true, false, 10), ERQLException);
}

TEST(RqlRegistry, AnswersTheSqlServerCompilerByExactName) {
    auto& registry = TRQLCompilerRegistry::Instance();
    EXPECT_EQ(&registry, &TRQLCompilerRegistry::Instance());
    const TRQLCompilerClass cls = registry.GetCompiler("mssql");
    EXPECT_EQ(cls, TRQLMSSQLCompiler::Class());
    EXPECT_EQ(cls.ClassName, "TRQLMSSQLCompiler");
    auto compiler = cls.Create(mapping);
    EXPECT_NE(dynamic_cast<TRQLMSSQLCompiler*>(compiler.get()), nullptr);

    for (const char* name : {"MSSQL", "Mssql", "", "postgresql"}) {
        try {
            registry.GetCompiler(name);
            FAIL() << name;
        } catch (const ERQLCompilerNotFound& e) {
            EXPECT_STREQ(e.what(), "RQL Compiler not found [HINT] Include unit \"MVCFramework.RQL.AST2<yourdbengine>\"");
            EXPECT_STREQ(e.ClassName(), "ERQLCompilerNotFound");
            EXPECT_EQ(web::http_status_of(e), 500);
        }
    }
    const auto names = registry.RegisteredCompilers();
    EXPECT_NE(std::find(names.begin(), names.end(), "mssql"), names.end());
}

TEST(RqlRegistry, RegisterReplacesAndUnRegisterRemoves) {
    auto& registry = TRQLCompilerRegistry::Instance();
    const TRQLCompilerClass other{"TOther", TRQLMSSQLCompiler::Class().Create};
    registry.RegisterCompiler("other", TRQLMSSQLCompiler::Class());
    registry.RegisterCompiler("other", other);
    EXPECT_EQ(registry.GetCompiler("other").ClassName, "TOther");
    registry.UnRegisterCompiler("other");
    registry.UnRegisterCompiler("other");
    EXPECT_THROW(registry.GetCompiler("other"), ERQLCompilerNotFound);
    EXPECT_EQ(registry.GetCompiler("mssql"), TRQLMSSQLCompiler::Class());
}

// --- No value can end its literal or add SQL -----------------------------------

// An RQL string literal holding exactly `value` (which must not end in a backslash).
std::string rql_string(std::string_view value) {
    std::string out = "\"";
    for (char c : value) {
        if (c == '"') out += '\\';
        out += c;
    }
    return out + "\"";
}

const char* const hostile_values[] = {
    "'",
    "''",
    "'''",
    "a'",
    "'a",
    "'; DROP TABLE Bancos; --",
    "') OR ('1'='1",
    "x' OR 1=1 --",
    "\\'",
    "\\''",
    "a\\b",
    "\\\\'",
    "/*",
    "*/",
    "'/*",
    "--",
    "';",
    ";",
    "\"",
    "\\\"'",
    "'\"",
    "\xE2\x80\x99",
    "\xCA\xBC",
    "\xEF\xBC\x87",
    "\xE2\x80\x98",
    "\xCA\xB9",
    "\xC2\xB4",
    "\xEF\xBF\xBD'",
    "%'--",
    "_'",
    "[']",
    "a\nb'\r\n--",
    "\t'\t",
    "N'x'",
    "0x27",
    "char(39)",
    ":IdBanco",
    "?",
    "'\xC3",
};

TEST(RqlSafety, HostileStringsStayInsideTheirLiterals) {
    const std::string tail = page;
    for (const char* value : hostile_values) {
        const std::string v = value;
        const std::string s = rql_string(v);
        struct Expect {
            std::string rql, skeleton;
            std::vector<std::string> literals;
        };
        const std::vector<Expect> cases{
            {"eq(banco," + s + ")", " WHERE (Banco = ?)" + tail, {v}},
            {"ne(banco," + s + ")", " WHERE (Banco != ?)" + tail, {v}},
            {"contains(nomebanco," + s + ")", " WHERE (LOWER(NomeBanco) LIKE ?)" + tail, {"%" + text::lower_utf8(v) + "%"}},
            {"starts(nomebanco," + s + ")", " WHERE (LOWER(NomeBanco) LIKE ?)" + tail, {text::lower_utf8(v) + "%"}},
            {"out(banco,[" + s + "," + s + "])", " WHERE (Banco NOT IN (?,?))" + tail, {v, v}},
        };
        for (const auto& c : cases) {
            const std::string sql = compile(c.rql);
            const auto shape = testing::sql_shape(sql);
            ASSERT_TRUE(shape) << sql;
            EXPECT_EQ(shape->skeleton, c.skeleton) << c.rql;
            EXPECT_EQ(shape->literals, c.literals) << c.rql;
            EXPECT_TRUE(testing::skeleton_is_inert(shape->skeleton)) << sql;
        }
    }
}

// Random texts over the characters that matter to SQL and to the RQL lexer.
TEST(RqlSafety, RandomStringsStayInsideTheirLiterals) {
    static const std::string alphabet[] = {"'",        "\\",  "\"", ";", "-", "/", "*", "%", "_",  "[",
                                           "]",        "(",   ")",  ",", " ", "a", "Z", "0", "\n", "\xE2\x80\x99",
                                           "\xCA\xBC", "\xC3"};
    std::mt19937 random(20261217);
    std::uniform_int_distribution<std::size_t> pick(0, std::size(alphabet) - 1), length(0, 12);
    for (int round = 0; round < 3000; ++round) {
        std::string value;
        for (std::size_t n = length(random); n > 0; --n) value += alphabet[pick(random)];
        if (value.ends_with('\\')) value += 'x';  // a final backslash cannot be written in RQL
        const std::string sql = compile("in(banco,[" + rql_string(value) + "])");
        const auto shape = testing::sql_shape(sql);
        ASSERT_TRUE(shape) << sql;
        EXPECT_EQ(shape->skeleton, " WHERE (Banco IN (?))" + std::string(page)) << sql;
        ASSERT_EQ(shape->literals, std::vector<std::string>{value}) << sql;
    }
}

// Numbers and names admit nothing but what the lexer reads.
TEST(RqlSafety, NumbersAndNamesCannotCarrySql) {
    for (const char* rql : {"eq(id,1 OR 1=1)", "eq(id,1);DROP TABLE x", "eq(id,1--)", "eq(id,0x27)", "eq(id,1e5)",
                            "in(id,[1,2);DROP])", "eq(id;--,1)", "eq(id/**/,1)", "sort(+id;DROP)", "sort(+id--)",
                            "limit(0,1;DROP)", "limit(0,1/*)", "eq([id],1)", "eq(\"id\",1)"}) {
        EXPECT_THROW(compile(rql), ERQLException) << rql;
    }
}

}  // namespace
}  // namespace tovrel::rql
