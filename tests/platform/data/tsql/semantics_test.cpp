// SQL Server behaviours the statements rely on, as the embedded database shows them.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <regex>
#include <atomic>
#include <thread>

#include "platform/data/sqlite_tsql_dialect.hpp"
#include "platform/data/tsql/fixture.hpp"
#include "platform/data/tsql/functions.hpp"
#include "platform/data/tsql/text.hpp"

namespace tovrel::tsql::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// googletest builds a new fixture object for each TEST_F, so each of these tests starts from its
// own in-memory database holding the rows below. A test may insert, update or delete freely
// without changing what another one counts.
class Semantics : public ::testing::Test {
protected:
    void SetUp() override {
        // The identity columns number the rows in insertion order, and the expected values below
        // count on it: sectors 1 Usinagem, 2 almoxarifado, 3 Édição; people 1 Ana, 2 Bia, 3 Caio,
        // 4 Davi. Sector 1 has no Chefe, sector 3 no Custo and Davi no sector, which gives the
        // tests their NULLs. A row added here shifts many expected counts.
        db.script(R"(
            CREATE TABLE Setores (IdSetor int IDENTITY(1,1) PRIMARY KEY, Setor nvarchar(50) NULL, Chefe int NULL, Custo float NULL);
            CREATE TABLE Pessoas (IdPess int IDENTITY(1,1) PRIMARY KEY, Nome nvarchar(50) NULL, IdSetor int NULL);
            INSERT INTO Setores (Setor, Chefe, Custo) VALUES ('Usinagem', NULL, 10.5), ('almoxarifado', 1, 2), (N'Édição', 1, NULL);
            INSERT INTO Pessoas (Nome, IdSetor) VALUES ('Ana', 1), ('Bia', 1), (N'Caio', 2), ('Davi', NULL);
        )");
    }
    // The single value of a one-row, one-column query.
    std::string value(std::string_view tsql, const Params& params = {}) {
        const Rows rows = db.query(tsql, params);
        // A query that returns no row must not pass for one that returns NULL, so a result of
        // another shape throws and fails the test instead of yielding a text to compare.
        if (rows.size() != 1 || rows[0].size() != 1) throw std::runtime_error("not one value: " + std::string(tsql));
        return rows[0][0];
    }
    Database db;
};

TEST_F(Semantics, TextComparesWithoutCaseAccentsOrTrailingBlanks) {
    // The range case shows the folded order: 'Édição' sorts as 'edicao', between 'b' and 'F',
    // while 'almoxarifado' lies below and 'Usinagem' above. The DISTINCT case leaves out sector 1
    // and counts the two other names.
    const std::pair<const char*, const char*> cases[] = {
        {"SELECT IdSetor FROM Setores WHERE Setor = 'USINAGEM  '", "1"},
        {"SELECT IdSetor FROM Setores WHERE Setor = N'edicao'", "3"},
        {"SELECT IdSetor FROM Setores WHERE Setor > 'b' AND Setor < 'F'", "3"},
        {"SELECT COUNT(*) FROM Setores WHERE Setor IN ('ALMOXARIFADO', 'usinagem')", "2"},
        {"SELECT COUNT(DISTINCT Setor) FROM Setores WHERE Setor <> 'Usinagem'", "2"},
        {"SELECT CASE WHEN 'abc' = 'ABC ' THEN 1 ELSE 0 END", "1"},
    };
    for (const auto& [sql, expected] : cases) EXPECT_EQ(value(sql), expected) << sql;
    // By bytes the descending order would be Édição, almoxarifado, Usinagem, because the accented
    // capital has the highest first byte and 'U' comes before 'a'. The expected order is therefore
    // reached only when the sort folds case and accents.
    EXPECT_EQ(db.query("SELECT Setor FROM Setores ORDER BY Setor DESC"),
              (Rows{{"Usinagem"}, {"Édição"}, {"almoxarifado"}}));
    // Here the sort key is a function's result and not a column. Byte order would put ÉDIÇÃO last,
    // after USINAGEM, so the folding comparison has to hold for computed text as well.
    EXPECT_EQ(db.query("SELECT Setor FROM Setores ORDER BY UPPER(Setor)"),
              (Rows{{"almoxarifado"}, {"Édição"}, {"Usinagem"}}));
}

// These cases call like_match directly with pattern first and text second, so they check the
// matching rules without a database or a translation.
TEST(LikeMatch, SqlServerPatterns) {
    struct Case {
        const char* pattern;
        const char* text;
        bool match;
    };
    // A pattern has to cover the whole text: '12' fails on '112' and '_b' on 'abc'. '%' may stand
    // for nothing, yet '%[^0-9]%' still needs one character that is no digit, so '1234' fails and
    // '12a4' matches. A class stands for one character: '[[[x]' accepts '[' or 'x' but not the
    // three characters '[[x'. A reversed range such as '[z-a]' holds nothing.
    const Case cases[] = {
        {"abc", "ABC", true},
        {"a%", "Ação", true},
        {"%cao", "Consolação", true},
        {"_b_", "abc", true},
        {"_b", "abc", false},
        {"%", "", true},
        {"[a-c]x", "Bx", true},
        {"[a-c]x", "dx", false},
        {"[^0-9]%", "x1", true},
        {"%[^0-9]%", "1234", false},
        {"%[^0-9]%", "12a4", true},
        {"[[]x", "[x", true},
        {"[x", "[x", true},
        {"a[%]", "a%", true},
        {"a[%]", "ab", false},
        {"%a%b%c%", "xxaxxbxxcxx", true},
        {"%a%b%c", "abcabd", false},
        {"12", "112", false},
        {"12", "12", true},
        {"ção", "CAO", true},
        {"[é]", "E", true},
        // Where a class ends: a leading ']' (after an optional '^') belongs to it; a '['
        // without a ']' after it is an ordinary character, and so are the ones after it.
        {"[]x]", "]", true},
        {"[]x]", "x", true},
        {"[]x]", "]x]", false},
        {"[]", "[]", true},
        {"[]", "]", false},
        {"[^]", "[^]", true},
        {"[^]", "x", false},
        {"[^]a]", "b", true},
        {"[^]a]", "]", false},
        {"[[[x]", "[", true},
        {"[[[x]", "x", true},
        {"[[[x]", "[[x", false},
        {"a[b", "a[b", true},
        {"a[b", "ab", false},
        {"[[[", "[[[", true},
        {"[a][[", "a[[", true},
        {"[[a]", "a", true},
        {"[a][b][", "ab[", true},
        {"x[", "x[", true},
        {"[", "[", true},
        {"]", "]", true},
        {"[a-]", "-", true},
        {"[a-]", "a", true},
        {"[a-]", "b", false},
        {"[z-a]", "m", false},
        {"[^a-c]", "B", false},
        {"[^a-c]", "d", true},
        {"[Á-c]", "b", true},
        {"%[[]%", "x[y", true},
        {"%[[]%", "xy", false},
        {"_[", "a[", true},
        {"%[", "ab[", true},
        {"[_]", "a", false},
    };
    // The cases share this one check, so the pattern and text are printed to tell which of them
    // failed.
    for (const auto& c : cases) EXPECT_EQ(like_match(c.pattern, c.text), c.match) << c.pattern << " ~ " << c.text;
    // With '!' as the escape, '!%' is a plain percent sign: the pattern covers exactly '10%', and
    // '105' fails because the '%' no longer stands for other characters.
    EXPECT_TRUE(like_match("10!%", "10%", U'!'));
    EXPECT_FALSE(like_match("10!%", "105", U'!'));
    // The escape character is not looked for within a class, and stands for itself last.
    EXPECT_TRUE(like_match("[!%]", "!", U'!'));
    EXPECT_TRUE(like_match("a!", "a!", U'!'));
    // An escaped '[' opens no class. '![' followed by a quote is two plain characters, and '![a]'
    // spells the text '[a]', which is why the single letter 'a' does not match it.
    EXPECT_TRUE(like_match("!['", "['", U'!'));
    EXPECT_FALSE(like_match("![a]", "a", U'!'));
    // Pathological patterns stay linear.
    EXPECT_FALSE(like_match(std::string(2000, '%') + "b", std::string(20000, 'a')));
}

// Compiling a pattern takes steps in proportion to its length, whatever it holds: a long
// run of '[' that no ']' closes once made it quadratic.
TEST(LikeMatch, CompilingIsLinearInThePattern) {
    // The length is chosen so that quadratic work is unmistakable: a rescan of the rest at each
    // '[' would take well over a thousand million steps, against the 180,000 that the bound below
    // allows for a pattern of this size.
    constexpr std::size_t n = 60000;
    // The runs of '[' are placed where a search for the closing bracket costs most: alone, between
    // wildcards, closed at the very end, after a stray ']', and half and half with ']'.
    const std::string patterns[] = {
        std::string(n, '['),
        "%" + std::string(n, '[') + "%",
        std::string(n, '[') + "]",
        "]" + std::string(n, '['),
        std::string(n / 2, '[') + std::string(n / 2, ']'),
        [] {
            // Each turn appends ten characters, two closed classes, so 6,000 turns reach n. The
            // unclosed run added after them checks that classes already closed do not change the
            // cost of a later '['; this pattern is 2n long.
            std::string p;
            while (p.size() < n) p += "[a-z][^]x]";
            return p + std::string(n, '[');
        }(),
        std::string(n, '%') + std::string(n, '_'),
    };
    for (const auto& pattern : patterns) {
        // The counters run on from one compilation to the next, so each pattern is judged by the
        // difference between two readings and not by the totals.
        const auto before = like_compile_work();
        const LikePattern compiled(pattern);
        // Each pattern here needs far more than two characters or a literal bracket, so 'ab'
        // matches none of them. Matching between the two readings also shows that matches() uses
        // the compiled form: the pattern count below must still rise by exactly one.
        EXPECT_FALSE(compiled.matches("ab"));
        const auto after = like_compile_work();
        EXPECT_EQ(after.patterns - before.patterns, 1u);
        // The bound counts steps and not time, so it holds on a slow or busy machine. The message
        // shows the first 20 characters and the length, as a full pattern would fill the log.
        EXPECT_LE(after.steps - before.steps, 3 * pattern.size()) << pattern.substr(0, 20) << "... of " << pattern.size();
    }
    EXPECT_TRUE(like_match("%" + std::string(n, '[') + "%", "x" + std::string(n, '[') + "y"));
}

// A statement compiles its pattern once, not once per row it reads; a pattern that
// changes from row to row is compiled for each.
TEST_F(Semantics, LikePatternCompiledOncePerStatement) {
    std::string rows;
    // Produces 72 names from 'Banco 0 [0]' to 'Banco 71 [2]'. The number in brackets cycles
    // through 0, 1 and 2, so each of them ends 24 names. The comma is written before each row but
    // the first.
    for (int i = 0; i < 72; ++i)
        rows += std::string(i ? "," : "") + "(N'Banco " + std::to_string(i) + " [" + std::to_string(i % 3) + "]')";
    db.script("CREATE TABLE Bancos (IdBanco int IDENTITY(1,1) PRIMARY KEY, Banco nvarchar(50) NULL); INSERT INTO Bancos (Banco) VALUES " +
              rows);
    // count is the text the query must return, and compiled is how many patterns may be compiled
    // while it runs.
    struct Case {
        const char* sql;
        Params params;
        const char* count;
        std::uint64_t compiled;
    };
    // '%1_ [[]%' needs a 1, one more character, a blank and a bracket, which fits numbers 10 to
    // 19: ten rows. '%[12]]' matches the 48 names ending in '1]' or '2]', so NOT LIKE keeps 24. In
    // the last case each name is its own pattern, where '[0]' is a class: 'Banco 0 [0]' would
    // match 'Banco 0 0' and not itself, hence no rows but 72 compilations.
    const Case cases[] = {
        {"SELECT COUNT(*) FROM Bancos WHERE LOWER(Banco) LIKE '%[[]1]%'", {}, "24", 1},
        {"SELECT COUNT(*) FROM Bancos WHERE Banco LIKE :p", {{"p", std::string("%1_ [[]%")}}, "10", 1},
        {"SELECT COUNT(*) FROM Bancos WHERE Banco NOT LIKE :p", {{"p", std::string("%[12]]")}}, "24", 1},
        {"SELECT COUNT(*) FROM Bancos WHERE Banco LIKE '%2!]' ESCAPE '!'", {}, "24", 1},
        {"SELECT COUNT(*) FROM Bancos WHERE Banco LIKE :p", {{"p", "%" + std::string(30000, '[') + "%"}}, "0", 1},
        {"SELECT COUNT(*) FROM Bancos WHERE Banco LIKE Banco", {}, "0", 72},
    };
    for (const auto& c : cases) {
        // The reading is taken anew for each case, right before its query, so compilations done
        // for earlier cases are not counted again.
        const auto before = like_compile_work();
        EXPECT_EQ(value(c.sql, c.params), c.count) << c.sql;
        // Checking the result alone would not notice a pattern compiled again for each row, since
        // the rows found are the same; this count does.
        EXPECT_EQ(like_compile_work().patterns - before.patterns, c.compiled) << c.sql;
    }
}

TEST_F(Semantics, LikeOnNumbersComparesTheirText) {
    EXPECT_EQ(db.query("SELECT IdSetor FROM Setores WHERE IdSetor LIKE '1'"), Rows{{"1"}});
    EXPECT_EQ(db.query("SELECT IdSetor FROM Setores WHERE Custo LIKE '10.5'"), Rows{{"1"}});
    // The cost 2 is a float that a plain query shows as '2.0', but LIKE sees it converted as SQL
    // Server converts a float to text, which is '2'.
    EXPECT_EQ(db.query("SELECT IdSetor FROM Setores WHERE Custo LIKE '2'"), Rows{{"2"}});
    EXPECT_EQ(db.query("SELECT Nome FROM Pessoas WHERE Nome NOT LIKE '[a-b]%' ORDER BY Nome"), (Rows{{"Caio"}, {"Davi"}}));
}

// The plan SQLite chooses for a statement, one step per line.
std::string plan_of(Database& db, std::string_view tsql, const Params& params = {}) {
    std::string plan;
    // The last column of EXPLAIN QUERY PLAN holds the readable description of a step; the ones
    // before it are numbers. The prefix is put before the translated text and run by run_sqlite,
    // so it does not pass through the translator itself. Parameters must be given here too, as
    // run_sqlite throws on one it cannot bind.
    for (const Row& step : db.run_sqlite("EXPLAIN QUERY PLAN " + db.translate(tsql), params))
        plan += step.back() + "\n";
    return plan;
}

// LIKE on an integer column still compares the number's text; an integer key is then
// found by the key, not by reading every row through the LIKE.
TEST_F(Semantics, LikeOnIntegersFindsTheNumberThePatternSpells) {
    // The pattern is tried on two columns: by_sector lists the names found through the nullable
    // IdSetor, and by_key counts the rows found through the primary key IdPess.
    struct Case {
        Param pattern;
        Rows by_sector;
        std::size_t by_key;
    };
    // '01' finds nothing because the text of 1 is '1', though both are the same number. '%' finds
    // three names by sector, since Davi's NULL matches no pattern, but four rows by key. The
    // twenty-digit pattern is beyond a 64-bit integer and must simply match nothing, without an
    // overflow error. The last case binds an integer instead of text and behaves like the pattern
    // '2'.
    const Case cases[] = {
        {"1", Rows{{"Ana"}, {"Bia"}}, 1},
        {"01", Rows{}, 0},
        {"-1", Rows{}, 0},
        {"", Rows{}, 0},
        {"1%", Rows{{"Ana"}, {"Bia"}}, 1},
        {"%", Rows{{"Ana"}, {"Bia"}, {"Caio"}}, 4},
        {"[12]", Rows{{"Ana"}, {"Bia"}, {"Caio"}}, 2},
        {"_", Rows{{"Ana"}, {"Bia"}, {"Caio"}}, 4},
        {"99999999999999999999", Rows{}, 0},
        {std::int64_t{2}, Rows{{"Caio"}}, 1},
    };
    for (const auto& c : cases) {
        // Used only to label a failure. The one pattern not held as text is the integer 2, so its
        // label is written out.
        const std::string shown = std::holds_alternative<std::string>(c.pattern) ? std::get<std::string>(c.pattern) : "2";
        EXPECT_EQ(db.query("SELECT Nome FROM Pessoas WHERE IdSetor LIKE :v ORDER BY Nome", {{"v", c.pattern}}), c.by_sector)
            << shown;
        EXPECT_EQ(db.query("SELECT Nome FROM Pessoas WHERE IdPess LIKE :v", {{"v", c.pattern}}).size(), c.by_key) << shown;
    }
    // Davi is absent from both this result and the LIKE '1' one: with a NULL sector, neither LIKE
    // nor NOT LIKE is true.
    EXPECT_EQ(db.query("SELECT Nome FROM Pessoas WHERE IdSetor NOT LIKE '1' ORDER BY Nome"), Rows{{"Caio"}});
    EXPECT_EQ(db.query("SELECT Nome FROM Pessoas WHERE IdSetor LIKE '1'"), (Rows{{"Ana"}, {"Bia"}}));
    // The same rows could come from a full scan, so the plan is checked as well: the pattern '3'
    // has to lead to a lookup by the integer key.
    EXPECT_THAT(plan_of(db, "SELECT Nome FROM Pessoas WHERE IdPess LIKE :v", {{"v", "3"}}),
                HasSubstr("SEARCH Pessoas USING INTEGER PRIMARY KEY"));
}

// A LEFT JOIN of a nested pair whose second table is met by its key: a first-table row
// whose second row is missing is left out, and when none is left the outer row stays with
// empty columns. The embedded database reaches the pair row by row instead of building
// it in full first.
TEST_F(Semantics, LeftJoinOfAPairMetByItsKey) {
    // Children 97, 98 and 99 have no row in Prod. They supply both the pairs whose second row is
    // absent and the outer rows for which C is empty.
    db.script(R"(
        CREATE TABLE Prod (IdProd int IDENTITY(1,1) PRIMARY KEY, Nome nvarchar(10) NULL);
        CREATE TABLE Lig (IdLig int IDENTITY(1,1) PRIMARY KEY, Pai int NULL, Filho int NULL);
        CREATE INDEX IX_Lig_Pai ON Lig (Pai);
        INSERT INTO Prod (Nome) VALUES ('um'), ('dois'), ('tres'), ('quatro');
        INSERT INTO Lig (Pai, Filho) VALUES (1, 2), (1, 99), (2, 3), (2, 98), (1, 4), (4, 97), (3, 3);
    )");
    const Row missing{"NULL", "NULL", "NULL"};
    // One row for each Lig row, in key order. Link 1 leads to child 2, whose own links go to 3 and
    // 98; the one to 98 is dropped, leaving 'dois', 3, 'tres'. Link 5 leads to child 4, whose
    // single link goes to 97, so 'quatro' stays with an empty pair. Links to 99, 98 and 97 find
    // neither a product nor a pair.
    const Rows expected{{"dois", "3", "tres"},      missing, {"tres", "3", "tres"}, missing,
                        {"quatro", "NULL", "NULL"}, missing, {"tres", "3", "tres"}};
    // The key is compared from either side, and then as one half of an OR. The other half of that
    // OR compares a product's name with digits and is never true for these names, so the three
    // spellings must return the same rows.
    for (const char* pair :
         {"(Lig AS L2 INNER JOIN Prod AS B ON L2.Filho = B.IdProd)",
          "(Lig AS L2 INNER JOIN Prod AS B ON B.IdProd = L2.Filho)",
          "(Lig AS L2 INNER JOIN Prod AS B ON B.Nome = CAST(L2.Filho AS nvarchar) OR B.IdProd = L2.Filho)"}) {
        const std::string sql = std::string(
                                    "SELECT C.Nome, L2.Filho, B.Nome FROM Prod AS A INNER JOIN Lig AS L1 ON "
                                    "A.IdProd = L1.Pai LEFT OUTER JOIN Prod AS C ON L1.Filho = C.IdProd "
                                    "LEFT OUTER JOIN ") +
                                pair + " ON L1.Filho = L2.Pai ORDER BY L1.IdLig, L2.IdLig";
        EXPECT_EQ(db.query(sql), expected) << pair;
    }
    // Pairs joined otherwise stay nested.
    EXPECT_EQ(db.query("SELECT COUNT(*) FROM Lig AS L1 LEFT OUTER JOIN (Lig AS L2 INNER JOIN Prod AS B ON L2.Filho = 3) "
                       "ON L1.Filho = L2.Pai"),
              Rows{{"16"}});
    // SQLite writes MATERIALIZE in the plan when it builds a subquery's rows in full before using
    // them. Its absence shows that the pair is reached through the outer row, a property the row
    // checks above cannot show.
    EXPECT_THAT(plan_of(db,
                        "SELECT L2.IdLig FROM Lig AS L1 LEFT OUTER JOIN (Lig AS L2 INNER JOIN Prod AS B ON "
                        "L2.Filho = B.IdProd) ON L1.Filho = L2.Pai WHERE L1.IdLig = 1"),
                ::testing::Not(HasSubstr("MATERIALIZE")));
}

TEST_F(Semantics, LowerAndUpperCoverUnicode) {
    // SQLite's built-in upper and lower change ASCII letters alone by default, so the accented and
    // Greek letters here show that the translation uses functions of its own.
    EXPECT_EQ(value("SELECT UPPER(N'ação ωmega')"), "AÇÃO ΩMEGA");
    EXPECT_EQ(value("SELECT LOWER(N'ÉDIÇÃO ΣΩ')"), "édição σω");
    EXPECT_EQ(value("SELECT LOWER(12)"), "12");
    // Bytes that are no valid UTF-8 (stored by another program) come back as they were:
    // an overlong quote stays two bytes, never a real quote.
    EXPECT_EQ(value("SELECT LOWER(:t)", {{"t",
                                          "A\xC0\xA7"
                                          "B\xED\xA0\x80\xFF"}}),
              "a\xC0\xA7"
              "b\xED\xA0\x80\xFF");
    // The three bytes are another overlong spelling of a quote. The literal is split before the
    // 'b' because a hex escape in C++ takes every hex digit that follows, and 'b' would become
    // part of it.
    EXPECT_EQ(value("SELECT UPPER(:t)", {{"t",
                                          "a\xE0\x80\xA7"
                                          "b"}}),
              "A\xE0\x80\xA7"
              "B");
}

TEST_F(Semantics, PlusConcatenatesTextAndAddsNumbers) {
    // The operand types decide what '+' does: two texts are joined, but one number is enough to
    // make it an addition, so '1' + 1 gives 2. A NULL on either side gives NULL, for text and for
    // numbers alike.
    const std::pair<const char*, const char*> cases[] = {
        {"SELECT 'a' + 'b'", "ab"},
        {"SELECT 1 + 2", "3"},
        {"SELECT '1' + 1", "2"},
        {"SELECT 1.5 + '1'", "2.5"},
        {"SELECT Setor + '/' + CAST(IdSetor AS NVARCHAR) FROM Setores WHERE IdSetor = 2", "almoxarifado/2"},
        {"SELECT Chefe + IdSetor FROM Setores WHERE IdSetor = 2", "3"},
        {"SELECT Setor + NULL FROM Setores WHERE IdSetor = 2", "NULL"},
        {"SELECT Chefe + 1 FROM Setores WHERE IdSetor = 1", "NULL"},
    };
    for (const auto& [sql, expected] : cases) EXPECT_EQ(value(sql), expected) << sql;
    // Two bare parameters give the translation no column or literal to take a type from, so the
    // same statement has to follow the bound values: texts join to 'xy', while the integers on the
    // next line add to 5.
    EXPECT_EQ(value("SELECT :a + :b", {{"a", "x"}, {"b", "y"}}), "xy");
    EXPECT_EQ(value("SELECT :a + :b", {{"a", std::int64_t{2}}, {"b", std::int64_t{3}}}), "5");
    EXPECT_EQ(value("SELECT Setor + :s FROM Setores WHERE IdSetor = 1", {{"s", "!"}}), "Usinagem!");
    // The number makes this an addition, so 'a' must become an int and fails. Plain SQLite would
    // read 'a' as 0 and answer 1.
    EXPECT_THAT(db.error_of("SELECT 'a' + 1"),
                HasSubstr("Conversion failed when converting the nvarchar value 'a' to data type int."));
}

TEST_F(Semantics, ConversionsFollowSqlServer) {
    // Casting to INT cuts towards zero, so -12.7 gives -12, and empty text counts as 0. A float
    // turned into text keeps six significant digits and a three-digit exponent: 1234567.0 becomes
    // 1.23457e+006. NVARCHAR without a length cuts at 30 characters, NTEXT does not. A datetime as
    // a float counts days from 1900-01-01, so noon on 3 January is 2.5. MONEY shows two decimals
    // and DECIMAL(18,3) three.
    const std::pair<const char*, const char*> cases[] = {
        {"SELECT CAST(' 12 ' AS INT)", "12"},
        {"SELECT CAST('' AS int)", "0"},
        {"SELECT CAST(12.7 AS INT)", "12"},
        {"SELECT CAST(-12.7 AS Int)", "-12"},
        {"SELECT CONVERT(int, '5')", "5"},
        {"SELECT CAST('1e3' AS FLOAT)", "1000.0"},
        {"SELECT CAST(1234567.0 AS FLOAT)", "1234567.0"},
        {"SELECT CAST(CAST(1234567.0 AS FLOAT) AS NVARCHAR)", "1.23457e+006"},
        {"SELECT CAST(CAST(3.14159265 AS FLOAT) AS nvarchar)", "3.14159"},
        {"SELECT CAST(CAST(0.00001 AS FLOAT) AS VARCHAR)", "1e-005"},
        {"SELECT CAST(CAST(100000 AS FLOAT) AS VARCHAR)", "100000"},
        {"SELECT CAST(Custo AS NVARCHAR) FROM Setores WHERE IdSetor = 1", "10.5"},
        {"SELECT CAST(12345 AS NVARCHAR(3))", "123"},
        {"SELECT LEN(CAST('1234567890123456789012345678901234567890' AS NVARCHAR))", "30"},
        {"SELECT LEN(CAST('1234567890123456789012345678901234567890' AS NTEXT))", "40"},
        {"SELECT CAST('2024-01-02 06:00' AS DATETIME)", "2024-01-02 06:00:00.000"},
        {"SELECT CAST(CAST('1900-01-03 12:00:00' AS DATETIME) AS FLOAT)", "2.5"},
        {"SELECT CAST(CAST('2024-01-02 06:30' AS DATETIME) AS NVARCHAR)", "Jan  2 2024  6:30AM"},
        {"SELECT CAST(2.5 AS MONEY)", "2.5"},
        {"SELECT CAST(CAST(2.5 AS MONEY) AS NVARCHAR)", "2.50"},
        {"SELECT CAST(CAST(2.5 AS DECIMAL(18,3)) AS VARCHAR(20))", "2.500"},
        {"SELECT CAST('true' AS BIT)", "1"},
        {"SELECT COUNT(*) FROM Setores WHERE IdSetor = '2'", "1"},
        {"SELECT COUNT(*) FROM Setores WHERE IdSetor IN ('1', '3')", "2"},
    };
    for (const auto& [sql, expected] : cases) EXPECT_EQ(value(sql), expected) << sql;
    // The message names the type of the literal: 'x' is varchar and N'x' nvarchar. Text with a
    // fraction is refused for INT although the number 12.7 is accepted and cut. 3000000000 exceeds
    // the largest int, 2147483647.
    const std::pair<const char*, const char*> errors[] = {
        {"SELECT CAST('abc' AS INT)", "Conversion failed when converting the varchar value 'abc' to data type int."},
        {"SELECT CAST('12.5' AS INT)", "Conversion failed when converting the varchar value '12.5' to data type int."},
        {"SELECT CAST('x' AS FLOAT)", "Error converting data type varchar to float."},
        {"SELECT CAST(N'x' AS FLOAT)", "Error converting data type nvarchar to float."},
        {"SELECT CAST('99999999999' AS INT)", "overflowed an int column"},
        {"SELECT CAST(3000000000 AS INT)", "Arithmetic overflow error converting expression to data type int."},
        {"SELECT CAST('2024-13-01' AS DATETIME)",
         "Conversion failed when converting date and/or time from character string."},
        {"SELECT COUNT(*) FROM Setores WHERE IdSetor = '2x'",
         "Conversion failed when converting the varchar value '2x' to data type int."},
    };
    // error_of returns an empty text when the statement succeeds, and that holds none of these
    // messages, so a conversion wrongly accepted fails here too.
    for (const auto& [sql, message] : errors) EXPECT_THAT(db.error_of(sql), HasSubstr(message)) << sql;
    // A text parameter counts as nvarchar, unlike the plain literal '2x' above, which is reported
    // as varchar.
    EXPECT_THAT(db.error_of("SELECT COUNT(*) FROM Setores WHERE IdSetor = :id", {{"id", "abc"}}),
                HasSubstr("Conversion failed when converting the nvarchar value 'abc' to data type int."));
    EXPECT_THAT(db.error_of("UPDATE Setores SET Chefe = :c WHERE IdSetor = 1", {{"c", "chefe"}}),
                HasSubstr("Conversion failed when converting the nvarchar value 'chefe' to data type int."));
    EXPECT_EQ(value("SELECT Chefe FROM Setores WHERE IdSetor = 1"), "NULL") << "a failed UPDATE changes nothing";
}

TEST_F(Semantics, DivisionByZeroIsAnError) {
    // Two integers divide to an integer, cutting the fraction; one operand with a decimal point is
    // enough to keep it. The remainder takes the sign of the dividend, so -7 % 3 is -1 and not 2.
    EXPECT_EQ(value("SELECT 7 / 2"), "3");
    EXPECT_EQ(value("SELECT 7.0 / 2"), "3.5");
    EXPECT_EQ(value("SELECT -7 % 3"), "-1");
    // SQLite itself answers NULL for a division by zero, so the error has to come from the
    // translation. In the last statement the divisor is zero for sector 1 alone, and that one row
    // must fail the whole query.
    for (const char* sql : {"SELECT 1 / 0", "SELECT 1.5 / 0", "SELECT 7 % 0", "SELECT Custo / (IdSetor - 1) FROM Setores"})
        EXPECT_THAT(db.error_of(sql), HasSubstr("Divide by zero error encountered.")) << sql;
}

TEST_F(Semantics, GetDateIsLocalTimeOnceAStatementAndFixable) {
    const std::string now = value("SELECT GETDATE()");
    EXPECT_TRUE(std::regex_match(now, std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3})"))) << now;
    // The two clocks are read at different moments, so just the ten characters of the date are
    // compared.
    EXPECT_EQ(now.substr(0, 10), format_local_datetime(std::chrono::system_clock::now()).substr(0, 10));
    // One value throughout a statement, however many rows and calls.
    db.query(
        "INSERT INTO Pessoas (Nome) SELECT CAST(GETDATE() AS NVARCHAR(30)) FROM Pessoas CROSS JOIN Setores CROSS JOIN Setores AS S2");
    EXPECT_EQ(value("SELECT COUNT(DISTINCT Nome) FROM Pessoas WHERE IdSetor IS NULL AND Nome <> 'Davi'"), "1");
    // 4 people times 3 sectors times 3 sectors makes 36 inserted rows. Without this count, the
    // single distinct value above could also come from a single row. Davi is excluded in both
    // queries because he has no sector either.
    EXPECT_EQ(value("SELECT COUNT(*) FROM Pessoas WHERE IdSetor IS NULL AND Nome <> 'Davi'"), "36");

    // The fixed instant is 1.5 seconds after the epoch. The expected text is built from the
    // instant of 1 second: its first 20 characters run up to and including the decimal point, and
    // '500' follows. Building it this way keeps the test independent of the machine's time zone.
    set_fixed_clock(std::chrono::system_clock::from_time_t(0) + std::chrono::milliseconds(1500));
    EXPECT_EQ(value("SELECT GETDATE()"),
              format_local_datetime(std::chrono::system_clock::from_time_t(1)).substr(0, 20) + "500");
    // The clock is set by a free function and not on the fixture's database, so it would outlast
    // this test; clearing it gives later tests the running clock again.
    set_fixed_clock(std::nullopt);
}

// GETDATE's text is the wall clock of the server's zone at that instant, to the
// millisecond: before 1970, in summer time and under a zone's local mean time too.
TEST_F(Semantics, GetDateTextIsTheZonesWallClock) {
    struct Case {
        const char* zone;
        std::int64_t ms;  // since 1970-01-01 00:00 UTC
        const char* text;
    };
    // One millisecond before the epoch has to round down to 20:59:59.999, not towards zero to
    // 21:00:00. The 2018 instant is noon UTC, two hours ahead of the expected 10:00. The one from
    // 1900 is midnight UTC, and taking off 3:06:28 gives 20:53:32 on the day before.
    const Case cases[] = {
        {"UTC", 0, "1970-01-01 00:00:00.000"},
        {"America/Sao_Paulo", 0, "1969-12-31 21:00:00.000"},
        {"America/Sao_Paulo", -1, "1969-12-31 20:59:59.999"},
        {"America/Sao_Paulo", 1516017600000, "2018-01-15 10:00:00.000"},   // summer time, UTC-2
        {"America/Sao_Paulo", -2208988800000, "1899-12-31 20:53:32.000"},  // local mean time, UTC-3:06:28
        {"Asia/Kolkata", 1500, "1970-01-01 05:30:01.500"},
    };
    // The value is copied into a string because setenv below may change or release the memory that
    // getenv points to.
    const std::string zone_before = std::getenv("TZ") ? std::getenv("TZ") : "";
    for (const Case& c : cases) {
        setenv("TZ", c.zone, 1);
        // Makes the C library read TZ again; setting the variable alone need not change the zone
        // it has already loaded.
        tzset();
        // EXPECT carries on after a failure, so the loop still ends at the code that restores the
        // zone. An ASSERT would return early and leave the last zone set for the tests that
        // follow.
        EXPECT_EQ(format_local_datetime(std::chrono::system_clock::time_point(std::chrono::milliseconds(c.ms))), c.text)
            << c.zone << " " << c.ms;
    }
    if (zone_before.empty()) unsetenv("TZ");
    else setenv("TZ", zone_before.c_str(), 1);
    tzset();
}

TEST_F(Semantics, PagingCountsFailLikeSqlServer) {
    EXPECT_EQ(db.query("SELECT IdSetor FROM Setores ORDER BY IdSetor OFFSET 1 ROWS FETCH NEXT 1 ROWS ONLY"), Rows{{"2"}});
    EXPECT_EQ(db.query("SELECT IdSetor FROM Setores ORDER BY IdSetor OFFSET 2 ROWS"), Rows{{"3"}});
    EXPECT_EQ(db.query("SELECT IdSetor FROM Setores ORDER BY IdSetor OFFSET :o ROWS FETCH NEXT :f ROWS ONLY",
                       {{"o", std::int64_t{0}}, {"f", std::int64_t{1}}}),
              Rows{{"1"}});
    EXPECT_EQ(db.query("SELECT TOP 1 IdSetor FROM Setores ORDER BY IdSetor DESC"), Rows{{"3"}});
    // TOP accepts zero and returns no rows, whereas a FETCH of zero rows is an error in the list
    // below.
    EXPECT_EQ(db.query("SELECT TOP (0) IdSetor FROM Setores"), Rows{});
    // The limits differ by clause: FETCH needs at least 1, while OFFSET and TOP accept 0 and
    // refuse negative counts. The word 'then' is part of the expected message, so changing the
    // spelling here would break the match.
    const std::pair<const char*, const char*> errors[] = {
        {"SELECT IdSetor FROM Setores ORDER BY IdSetor OFFSET 0 ROWS FETCH NEXT 0 ROWS ONLY", "must be greater then zero"},
        {"SELECT IdSetor FROM Setores ORDER BY IdSetor OFFSET 0 ROWS FETCH NEXT -5 ROWS ONLY", "must be greater then zero"},
        {"SELECT IdSetor FROM Setores ORDER BY IdSetor OFFSET -1 ROWS FETCH NEXT 5 ROWS ONLY", "may not be negative"},
        {"SELECT TOP (-1) IdSetor FROM Setores", "A TOP N or FETCH rows count value may not be negative."},
        {"SELECT IdSetor FROM Setores OFFSET 0 ROWS", "OFFSET without ORDER BY"},
        {"SELECT TOP 1 IdSetor FROM Setores ORDER BY IdSetor OFFSET 0 ROWS", "A TOP can not be used"},
    };
    for (const auto& [sql, message] : errors) EXPECT_THAT(db.error_of(sql), HasSubstr(message)) << sql;
}

TEST_F(Semantics, SelectShapes) {
    // Covers the ways a column gets its name: AS, a bare alias, 'alias = expression', a bracketed
    // name, and a qualified name, which keeps its last part. The literal 1 has no name, so its
    // entry is empty, but it still has a type.
    const auto aliases = db.translator().translate(
        "SELECT IdSetor AS a, Setor b, c = Chefe, [Custo], Setores.IdSetor, 1 FROM dbo.Setores");
    EXPECT_THAT(aliases->column_names, ElementsAre("a", "b", "c", "Custo", "IdSetor", ""));
    EXPECT_THAT(aliases->column_sqlserver_types, ElementsAre("int", "nvarchar(50)", "int", "float", "int", "int"));
    // In the UNION case, 'usinagem' survives next to 'Usinagem' because UNION ALL adds it after
    // the duplicates were removed. The RIGHT JOIN counts 0 for Édição since COUNT of a column
    // skips NULL. SUM ignores the NULL cost and gives 12.5, and AVG of integers stays an integer.
    // LEN leaves out trailing blanks, so N'ação  ' has length 4.
    const std::pair<const char*, Rows> cases[] = {
        // UNION with one ORDER BY, TOP inside one branch
        {"SELECT TOP (1) Nome FROM Pessoas ORDER BY Nome", {{"Ana"}}},
        {"SELECT Setor AS N FROM Setores WHERE IdSetor = 1 UNION SELECT TOP (1) Nome FROM Pessoas UNION ALL SELECT 'usinagem' ORDER BY N",
         {{"Ana"}, {"Usinagem"}, {"usinagem"}}},
        // self-join with aliases, LEFT and RIGHT joins
        {"SELECT a.Setor, b.Setor FROM Setores a INNER JOIN Setores AS b ON a.Chefe = b.IdSetor ORDER BY a.IdSetor",
         {{"almoxarifado", "Usinagem"}, {"Édição", "Usinagem"}}},
        {"SELECT p.Nome, s.Setor FROM Pessoas p LEFT OUTER JOIN Setores s ON p.IdSetor = s.IdSetor WHERE p.IdPess > 2 ORDER BY p.Nome",
         {{"Caio", "almoxarifado"}, {"Davi", "NULL"}}},
        {"SELECT s.Setor, COUNT(p.IdPess) FROM Pessoas p RIGHT JOIN Setores s ON p.IdSetor = s.IdSetor GROUP BY s.Setor ORDER BY COUNT(p.IdPess) DESC, s.Setor",
         {{"Usinagem", "2"}, {"almoxarifado", "1"}, {"Édição", "0"}}},
        // GROUP BY, HAVING, aggregates
        {"SELECT IdSetor, COUNT(*) AS n FROM Pessoas GROUP BY IdSetor HAVING COUNT(*) > 1", {{"1", "2"}}},
        {"SELECT Nome, IdPess FROM Pessoas WHERE IdPess < 3 ORDER BY 2 DESC", {{"Bia", "2"}, {"Ana", "1"}}},
        {"SELECT 1 AS Flag UNION ALL SELECT 2 UNION ALL SELECT 0 ORDER BY 1", {{"0"}, {"1"}, {"2"}}},
        {"SELECT SUM(Custo), MIN(Setor), MAX(IdSetor), AVG(IdSetor) FROM Setores", {{"12.5", "almoxarifado", "3", "2"}}},
        // subqueries in FROM, IN and EXISTS
        {"SELECT x.n FROM (SELECT DISTINCT TOP (5) Nome AS n FROM Pessoas WHERE IdSetor = 1) AS x ORDER BY x.n DESC",
         {{"Bia"}, {"Ana"}}},
        {"SELECT Setor FROM Setores WHERE IdSetor IN (SELECT IdSetor FROM Pessoas) ORDER BY Setor",
         {{"almoxarifado"}, {"Usinagem"}}},
        {"SELECT Setor FROM Setores s WHERE NOT EXISTS (SELECT 1 FROM Pessoas p WHERE p.IdSetor = s.IdSetor)", {{"Édição"}}},
        {"SELECT (SELECT COUNT(*) FROM Pessoas WHERE Pessoas.IdSetor = Setores.IdSetor) FROM Setores WHERE IdSetor = 1",
         {{"2"}}},
        // CASE, BETWEEN, IS NULL, functions
        {"SELECT CASE WHEN Custo IS NULL THEN 'sem' WHEN Custo BETWEEN 1 AND 5 THEN 'baixo' ELSE 'alto' END FROM Setores ORDER BY IdSetor",
         {{"alto"}, {"baixo"}, {"sem"}}},
        {"SELECT LEN(N'ação  '), ABS(-2), FLOOR(2.7), CEILING(2.1), SUBSTRING('abcdef', 2, 3), RTRIM('a  ') + '|', LTRIM('  a')",
         {{"4", "2", "2.0", "3.0", "bcd", "a|", "a"}}},
        {"SELECT ISNUMERIC('12'), ISNUMERIC('1e5'), ISNUMERIC('-1.5'), ISNUMERIC('$'), ISNUMERIC('12a'), ISNUMERIC(''), ISNUMERIC(NULL)",
         {{"1", "1", "1", "1", "0", "0", "0"}}},
        // names: brackets, double quotes, dbo. on tables and on three-part column names, comments, N'' literals
        {"SELECT [Setor], \"Chefe\" FROM [dbo].[Setores] /*sort*/ WHERE dbo.Setores.IdSetor = 2 -- the second",
         {{"almoxarifado", "1"}}},
        {"SELECT COUNT(*) FROM Setores WHERE Setor = N'Édição'", {{"1"}}},
    };
    for (const auto& [sql, expected] : cases) EXPECT_EQ(db.query(sql), expected) << sql;
}

TEST_F(Semantics, InsertUpdateAndDeleteForms) {
    db.query("INSERT INTO Pessoas VALUES ('Eva', 3)");  // no column list: every column but the identity
    // The sector is bound as the text '3' and goes into an int column; the query below finds the
    // row by comparing that column with the number 3.
    db.query("INSERT INTO Pessoas (Nome, IdSetor) VALUES ('Fabi', :s)", {{"s", "3"}});
    // ORDER BY has to apply before TOP takes its row: descending, the first sector is number 3, so
    // Édição is the name inserted.
    db.query("INSERT INTO Pessoas (Nome, IdSetor) SELECT TOP (1) Setor, IdSetor FROM Setores ORDER BY IdSetor DESC");
    EXPECT_EQ(db.query("SELECT Nome FROM Pessoas WHERE IdSetor = 3 ORDER BY IdPess"),
              (Rows{{"Eva"}, {"Fabi"}, {"Édição"}}));
    // UPDATE .. FROM .. JOIN: the target named again in FROM is the row being updated.
    db.query(
        "UPDATE p SET Nome = p.Nome + '@' + s.Setor FROM Pessoas p INNER JOIN Setores s ON p.IdSetor = s.IdSetor WHERE s.IdSetor = 2");
    EXPECT_EQ(value("SELECT Nome FROM Pessoas WHERE IdPess = 3"), "Caio@almoxarifado");
    db.query(
        "UPDATE Setores SET Custo = 0 FROM Pessoas INNER JOIN Setores ON Pessoas.IdSetor = Setores.IdSetor WHERE Pessoas.Nome = 'Ana'");
    // Ana belongs to sector 1, so just that cost becomes 0. If the join were not tied to the
    // updated row, the costs of sectors 2 and 3 would change as well.
    EXPECT_EQ(db.query("SELECT IdSetor, Custo FROM Setores ORDER BY IdSetor"),
              (Rows{{"1", "0.0"}, {"2", "2.0"}, {"3", "NULL"}}));
    // DELETE with a join deletes only the target's rows.
    db.query(
        "DELETE Pessoas FROM Pessoas INNER JOIN Setores ON Pessoas.IdSetor = Setores.IdSetor WHERE Setores.Setor = 'edicao'");
    // Seven people were present after the inserts. Eva, Fabi and the copied Édição are in sector 3
    // and go, which leaves the four seeded ones; the next count shows that the joined table lost
    // nothing.
    EXPECT_EQ(value("SELECT COUNT(*) FROM Pessoas"), "4");
    EXPECT_EQ(value("SELECT COUNT(*) FROM Setores"), "3");
    // There is no sector 9, so the condition is false and the DELETE, which has no WHERE of its
    // own, must not run. The count after it would otherwise be 0.
    db.query("if exists (SELECT 1 FROM Setores WHERE IdSetor = 9) DELETE FROM Pessoas");
    EXPECT_EQ(value("SELECT COUNT(*) FROM Pessoas"), "4");
    // The condition is true this time. Davi is the one person without a sector, and together with
    // Caio he makes the two counted below.
    db.query("if not exists (SELECT 1 FROM Setores WHERE IdSetor = 9) UPDATE Pessoas SET IdSetor = 2 WHERE IdSetor IS NULL");
    EXPECT_EQ(value("SELECT COUNT(*) FROM Pessoas WHERE IdSetor = 2"), "2");
    db.query("if not exists (SELECT 1 FROM Pessoas WHERE Nome = 'Gil') INSERT INTO Pessoas (Nome) VALUES ('Gil')");
    // The lookup for 'gil' finds the 'Gil' just inserted, because text compares without case. The
    // second insert is therefore skipped and the count stays 1.
    db.query("if not exists (SELECT 1 FROM Pessoas WHERE Nome = 'gil') INSERT INTO Pessoas (Nome) VALUES ('Gil')");
    EXPECT_EQ(value("SELECT COUNT(*) FROM Pessoas WHERE Nome = 'Gil'"), "1");
}

TEST_F(Semantics, LockingTableHintsAreReadAndDropped) {
    EXPECT_EQ(value("SELECT COUNT(*) FROM Setores WITH (UPDLOCK, HOLDLOCK) WHERE IdSetor IN (1, 2)"), "2");
    // The expected value is the same join without hints, so the check holds for whatever number of
    // pairs the seed rows give.
    EXPECT_EQ(value("SELECT COUNT(*) FROM Setores AS s WITH (rowlock) INNER JOIN Pessoas p WITH (XLOCK) "
                    "ON p.IdSetor = s.IdSetor"),
              value("SELECT COUNT(*) FROM Setores AS s INNER JOIN Pessoas p ON p.IdSetor = s.IdSetor"));
}

TEST_F(Semantics, OutsideTheSubsetIsAnErrorNamingConstructAndPosition) {
    // Positions count characters from 1: in 'SELECT DATEADD' the function starts at 8. Some texts
    // fail in the grammar and others when names are looked up, as with the unknown columns. NOLOCK
    // is refused although the locking hints of the test above are accepted, and one unknown hint
    // in a list is enough to refuse the statement.
    const std::pair<const char*, const char*> cases[] = {
        {"MERGE Setores USING Pessoas ON 1 = 1", "unsupported T-SQL construct 'MERGE' at position 1"},
        {"WITH x AS (SELECT 1 AS a) SELECT a FROM x", "unsupported T-SQL construct 'WITH' at position 1"},
        {"SELECT Setor FROM Setores CROSS APPLY Pessoas", "APPLY"},
        {"SELECT ROW_NUMBER() OVER (ORDER BY Setor) FROM Setores", "unsupported T-SQL construct OVER"},
        {"SELECT DATEADD(day, 1, GETDATE())", "unsupported T-SQL function DATEADD at position 8"},
        {"SELECT * INTO Copia FROM Setores", "SELECT INTO"},
        {"SELECT IdSetor FROM Setores WHERE IdSetor IN ()", "empty IN list at position"},
        {"SELECT 'abc", "unterminated string literal at position 8"},
        {"SELECT [abc FROM x", "unterminated quoted name at position 8"},
        {"SELECT 1 /* open", "unterminated comment"},
        {"SELECT x FROM Setores", "Invalid column name 'x' at position 8"},
        {"SELECT Setor FROM Setores WHERE Nada = 1", "Invalid column name 'Nada'"},
        {"SELECT Setores.Nada FROM Setores", "Invalid column name 'Nada'"},
        {"SELECT q.IdSetor FROM Setores", "could not be bound"},
        {"SELECT 1 UNION SELECT 1, 2", "equal number of expressions"},
        {"SELECT Setor FROM Setores UNION SELECT Nome FROM Pessoas ORDER BY Setores.IdSetor", "ORDER BY items must appear"},
        {"SELECT 1 ; ; 2", "unsupported T-SQL construct '2'"},
        {"SELECT Nome FROM Pessoas ORDER BY 2", "The ORDER BY position number 2 is out of range"},
        {"SELECT 1 ?", "unexpected character '?'"},
        {"SELECT Setor FROM Setores WITH (NOLOCK)", "unsupported T-SQL construct table hint NOLOCK"},
        {"SELECT Setor FROM Setores WITH (UPDLOCK, INDEX(1))", "unsupported T-SQL construct table hint INDEX"},
    };
    for (const auto& [sql, message] : cases) EXPECT_THAT(db.error_of(sql), HasSubstr(message)) << sql;
}

TEST_F(Semantics, NestingIsBounded) {
    // Depth like this has to end in an ordinary error that the caller can catch, and not exhaust
    // the stack of the code that reads the statement.
    const std::string deep = "SELECT " + std::string(5000, '(') + "1" + std::string(5000, ')');
    EXPECT_THAT(db.error_of(deep), HasSubstr("nested too deeply"));
    std::string subqueries = "SELECT 1";
    // Each turn wraps the text so far in another derived table, so the bound is tested for nested
    // queries as well as for parentheses. The number in the alias keeps the names distinct.
    for (int i = 0; i < 200; ++i) subqueries = "SELECT * FROM (" + subqueries + ") AS t" + std::to_string(i);
    EXPECT_THAT(db.error_of(subqueries), HasSubstr("nested too deeply"));
    const std::string shallow = "SELECT " + std::string(20, '(') + "1" + std::string(20, ')');
    EXPECT_EQ(value(shallow), "1");
    // RQL writes long AND/OR chains: they are no nesting, however long, and run.
    std::string ors = "SELECT COUNT(*) FROM Setores WHERE (IdSetor = 1)";
    // i % 7 runs through 0 to 6, so the chain names each of the sectors 1, 2 and 3, and the count
    // is 3. The values 0, 4, 5 and 6 match no row.
    for (int i = 0; i < 500; ++i) ors += " or (IdSetor = " + std::to_string(i % 7) + ")";
    EXPECT_EQ(value(ors), "3");
    for (int i = 0; i < 20000; ++i) ors += " or (IdSetor = 1)";
    // The translation is tried by itself first, so that a failure shows whether the long chain was
    // refused there or when the statement ran.
    EXPECT_NO_THROW(db.translator().translate(ors));
    EXPECT_EQ(value(ors), "3");
    std::string ands = "SELECT COUNT(*) FROM Setores WHERE IdSetor > 0";
    // The excluded number alternates between 2 and 3, which leaves sector 1 and a count of 1.
    for (int i = 0; i < 5000; ++i) ands += " AND IdSetor <> " + std::to_string(2 + i % 2);
    EXPECT_EQ(value(ands), "1");
    std::string sums = "SELECT 0";
    for (int i = 0; i < 1000; ++i) sums += " + 1";
    // Unlike AND and OR, a chain of additions has a limit, and reaching it gives a message of its
    // own instead of the one for nesting.
    EXPECT_THAT(db.error_of(sums), HasSubstr("expression chain too long"));
}

// The translations the embedded backend keeps are its dialect's (the translator keeps none).
using data::TsqlDialect;

// The SQLite text of a dialect's translation, as Translation::sql() joins it.
std::string sql_of(const data::TranslatedBatch& batch) {
    std::string s;
    // The separator goes before each statement but the first. It has to match the joining done by
    // Translation::sql() exactly, as the thread test compares the two texts character by
    // character.
    for (const auto& statement : batch.statements) s += (s.empty() ? "" : ";\n") + statement.sql;
    return s;
}

TEST(TranslationCache, HitsMissesAndEviction) {
    Database db;
    db.script("CREATE TABLE T (a int)");
    // The dialect keeps two translations at most. The lookups below go: miss, hit, miss, miss, and
    // a miss again for the first text, which has been pushed out by then. That makes one hit and
    // four misses.
    TsqlDialect small(2);
    small.translate("SELECT a FROM T");
    small.translate("SELECT a FROM T");
    EXPECT_EQ(small.cache_hits(), 1u);
    small.translate("SELECT a + 1 FROM T");
    small.translate("SELECT a + 2 FROM T");
    small.translate("SELECT a FROM T");  // evicted by the two before
    EXPECT_EQ(small.cache_misses(), 4u);
    // DDL makes earlier translations stale.
    const auto before = small.generation();
    small.translate("CREATE TABLE U (b int)");
    EXPECT_NE(small.generation(), before);
    small.translate("SELECT a FROM T");
    // The CREATE TABLE is the fifth miss. The SELECT had been translated just before it and would
    // still fit in the cache, so the sixth miss can only come from the change of generation.
    EXPECT_EQ(small.cache_misses(), 6u);
}

TEST(TranslationCache, SharedByManyThreads) {
    Database db;
    db.script("CREATE TABLE T (a int, b nvarchar(10))");
    TsqlDialect shared(64);  // smaller than the texts in use: entries are evicted under contention
    shared.on_open(db.handle());
    auto text = [](int i) { return "SELECT a, b FROM T WHERE a = " + std::to_string(i % 300) + " ORDER BY b"; };
    std::vector<std::string> expected;
    // The expected texts are made on one thread before the others start. After that the vector is
    // only read, so the threads need no lock for it.
    for (int i = 0; i < 300; ++i) expected.push_back(db.translate(text(i)));
    // The threads count differences here and the main thread checks the total once they have
    // ended, which keeps a failure to one message instead of thousands.
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 2000; ++i) {
                // 7 and 300 share no factor, so each thread passes through all 300 texts before it
                // repeats one. The offset of 13 per thread makes them ask for different texts at
                // the same time, which keeps pushing entries out of the 64 places.
                const int k = (i * 7 + t * 13) % 300;
                if (sql_of(*shared.translate(text(k))) != expected[static_cast<std::size_t>(k)]) ++wrong;
            }
        });
    for (auto& th : threads) th.join();
    EXPECT_EQ(wrong.load(), 0);
    // 8 threads times 2000 calls: each call must be counted once, as a hit or as a miss, even when
    // several threads ask at the same time. A lost update of a counter would lower the sum.
    EXPECT_EQ(shared.cache_hits() + shared.cache_misses(), 16000u);
}

// A translation made while another thread's DDL changes the catalogue is not kept: once
// the DDL is done, the text is translated against the catalogue as it is.
TEST(TranslationCache, KeepsNoTranslationMadeBeforeAnotherThreadsDdl) {
    TsqlDialect dialect;
    const char* const kinds[] = {"CREATE TABLE T (a int)", "CREATE TABLE T (a nvarchar(10))"};
    // Asks for the same text every time, so a translation kept too long would show as the wrong
    // column type.
    const auto type_of_a = [&] { return dialect.translate("SELECT a FROM T")->statements.back().column_sqlserver_types; };
    // T starts as int, so the first turn of the loop, with i = 1, already changes the type to
    // nvarchar.
    dialect.translate(kinds[0]);
    std::atomic<bool> done{false};
    std::thread reader([&] {
        while (!done) type_of_a();
    });
    // The two declarations alternate, so an answer left over from the turn before always has the
    // other type and cannot pass by chance. The many turns give the reader's translations a chance
    // to overlap the change at different points.
    for (int i = 1; i <= 400; ++i) {
        // Translating the DDL is enough to change the dialect's catalogue; no database runs it.
        dialect.translate(kinds[i % 2]);
        // EXPECT is needed here, not ASSERT: returning early would destroy a thread that was not
        // joined, which ends the whole program.
        EXPECT_EQ(type_of_a(), std::vector<std::string>{i % 2 ? "nvarchar" : "int"}) << i;
    }
    // The flag must be set before the join, since the reader loops until it sees it.
    done = true;
    reader.join();
}

}  // namespace
}  // namespace tovrel::tsql::testing
