// Compiled RQL run as the active record runs it, on the embedded database through the
// T-SQL translator: the rows it selects, and that hostile values select only themselves.
#include <gtest/gtest.h>

#include <string>

#include "platform/data/tsql/fixture.hpp"
#include "rql/mssql_compiler.hpp"
#include "rql/parser.hpp"
#include "platform/text/utf8.hpp"
#include "support/text_payloads.hpp"

namespace tovrel::rql {
namespace {

using tsql::testing::Rows;

// The position of a name is its key: element i is inserted as row i + 1, so "Itaú" is row 3 and
// ":IdBanco" is row 18. The expected keys below rest on this order and count, and a name moved,
// added or removed here shifts them. No two names are equal, which lets a lookup by name give one
// key.
const char* const stored_names[] = {
    "Banco do Brasil",
    "Bradesco",
    "Itaú",
    "O'Brien",
    "'",
    "''",
    "'; DROP TABLE Bancos; --",
    "') OR ('1'='1",
    "a\\'b",
    "/* x",
    "x */",
    "--",
    "a\"b",
    "\xE2\x80\x99",
    "100%",
    "a_b",
    "[x]",
    ":IdBanco",
};

class RqlOnDatabase : public ::testing::Test {
protected:
    RqlOnDatabase() {
        db.script(
            "CREATE TABLE [Bancos] (IdBanco int IDENTITY(1,1) PRIMARY KEY, Banco nvarchar(10) NULL, "
            "NomeBanco nvarchar(60) NULL, Ativa bit NOT NULL)");
        int n = 0;
        for (const char* name : stored_names) {
            ++n;
            // The loop number decides the other columns. Each third row gets Banco "001" and the
            // others their own number, while odd rows get Ativa 1: row 3 is ("001", 1), row 4 is
            // ("4", 0).
            db.query("INSERT INTO [Bancos] (Banco, NomeBanco, Ativa) VALUES (:b, :n, :a)",
                     {{"b", n % 3 == 0 ? std::string("001") : std::to_string(n)},
                      {"n", std::string(name)},
                      {"a", std::int64_t{n % 2}}});
        }
        // Row 19 has NULL in both text columns. It is the one row that eq(banco,null) may find,
        // and comparisons with a text must pass it by.
        db.query("INSERT INTO [Bancos] (Banco, NomeBanco, Ativa) VALUES (NULL, NULL, 0)");
    }

    // The keys of the rows an RQL text selects, capped at 1000 rows as list requests do.
    std::vector<std::string> keys(std::string_view rql) {
        TRQL2SQL parser;
        std::string tail;
        parser.Execute(rql, tail, compiler, true, false, 1000);
        std::vector<std::string> out;
        for (const auto& row : db.query("SELECT IdBanco FROM [Bancos]" + tail)) out.push_back(row.at(0));
        return out;
    }

    std::string key_of(std::string_view name) {
        // Compares contents, not pointers. The fallback "?" can equal no key, so a name that isn't
        // in the table fails the expectation.
        for (std::size_t i = 0; i < std::size(stored_names); ++i)
            if (name == stored_names[i]) return std::to_string(i + 1);
        return "?";
    }

    tsql::testing::Database db;
    TRQLMSSQLCompiler compiler{TMVCFieldMaps{
        {"idbanco", "IdBanco", ""}, {"banco", "Banco", ""}, {"nomebanco", "NomeBanco", ""}, {"ativa", "Ativa", ""}}};
};

using Keys = std::vector<std::string>;

TEST_F(RqlOnDatabase, SelectsSortsAndPages) {
    // Rows 3, 6 and so on up to 18 share "001". The value stays a text, so its leading zeros
    // count.
    EXPECT_EQ(keys(R"(eq(banco,"001"))"), (Keys{"3", "6", "9", "12", "15", "18"}));
    EXPECT_EQ(keys(R"(and(ne(banco,"001"),contains(nomebanco,"bra")))"), (Keys{"1", "2"}));
    // The match ignores case and is tied to the start of the name: "Bradesco" fits, but "Banco do
    // Brasil" has "Bra" only in its middle, so only contains finds it.
    EXPECT_EQ(keys(R"(starts(nomebanco,"BRA"))"), (Keys{"2"}));
    EXPECT_EQ(keys(R"(contains(nomebanco,"BRA"))"), (Keys{"1", "2"}));
    EXPECT_EQ(keys("eq(banco,null)"), Keys{"19"});
    EXPECT_EQ(keys("and(ne(banco,null),lt(idbanco,4))"), (Keys{"1", "2", "3"}));
    EXPECT_EQ(keys("and(eq(ativa,true),le(idbanco,5))"), (Keys{"1", "3", "5"}));
    EXPECT_EQ(keys("in(idbanco,[2,4,-1])"), (Keys{"2", "4"}));
    // Leaves out the multiples of 3, row 2 and also row 19, because NULL NOT IN (...) isn't true
    // in SQL. Counting down from there gives 17, 16, 14.
    EXPECT_EQ(keys(R"(out(banco,["001","2"]);sort(-idbanco);limit(0,3))"), (Keys{"17", "16", "14"}));
    // The first number skips rows and the second takes them: from 19, 18, 17, 16 it drops two and
    // keeps 17 and 16.
    EXPECT_EQ(keys("sort(-idbanco);limit(2,2)"), (Keys{"17", "16"}));
    EXPECT_EQ(keys("gt(idbanco,16)"), (Keys{"17", "18", "19"}));
    EXPECT_EQ(keys("or(eq(idbanco,1),ge(idbanco,18))"), (Keys{"1", "18", "19"}));
}

// A filter of thousands of alternatives is wide, not deep: it runs.
TEST_F(RqlOnDatabase, OrOfThousandsOfChildrenSelectsItsRows) {
    // Every other child names a missing value; the rest name 2, 4, 6, 8 and 10.
    const struct {
        std::string child;
        Keys rows;
    } cases[] = {{"eq(idbanco,{})", {"2", "4", "6", "8", "10"}}, {"eq(banco,\"{}\")", {"2", "4", "8", "10"}}};
    for (const auto& c : cases) {
        std::string rql = "or(";
        for (int i = 0; i < 5000; ++i) {
            std::string one = c.child;
            // Even i gives 1000 to 5998, which no row has; odd i gives i % 10 + 1, so 1, 3, 5, 7,
            // 9 become 2, 4, 6, 8, 10. In the banco case 6 finds nothing, since row 6 holds "001".
            one.replace(one.find("{}"), 2, std::to_string(i % 2 == 0 ? 1000 + i : i % 10 + 1));
            rql += (i ? "," : "") + one;
        }
        rql += ")";
        EXPECT_EQ(keys(rql), c.rows) << c.child;
        // Proves that the OR stays grouped inside the AND. AND binds tighter in SQL, so without
        // brackets gt(idbanco,6) would limit only the last alternative and rows 2 and 4 would come
        // back too.
        EXPECT_EQ(keys("and(" + rql + ",gt(idbanco,6))"), (Keys{"8", "10"})) << c.child;
    }
}

TEST_F(RqlOnDatabase, EachHostileValueSelectsOnlyItsOwnRow) {
    for (const char* name : stored_names) {
        std::string literal = "\"";
        // Only the double quote is escaped for RQL. A backslash goes in as it is, because the
        // parser keeps it in the value.
        for (const char* c = name; *c; ++c) literal += *c == '"' ? std::string("\\\"") : std::string(1, *c);
        literal += "\"";
        EXPECT_EQ(keys("eq(nomebanco," + literal + ")"), Keys{key_of(name)}) << name;
        EXPECT_EQ(keys("in(nomebanco,[" + literal + "])"), Keys{key_of(name)}) << name;
    }
    EXPECT_EQ(db.query("SELECT COUNT(*) FROM [Bancos]"), (Rows{{"19"}}));
}

// The hostile request texts as the request road leaves them (each invalid byte U+FFFD):
// stored, each selects its own row and the rows of the same text, nothing else.
TEST_F(RqlOnDatabase, RequestTextPayloadsSelectOnlyTheirOwnText) {
    // Deleting rows doesn't reset the IDENTITY counter, so the new keys don't start at 1; the
    // first one is read back below.
    db.query("DELETE FROM [Bancos]");
    std::vector<std::string> stored;
    for (const auto& payload : testing::text_payloads()) {
        if (payload.bytes.find('\0') != std::string::npos) continue;  // the RQL text ends there
        stored.push_back(tovrel::text::make_valid_utf8(payload.bytes));
        db.query("INSERT INTO [Bancos] (Banco, NomeBanco, Ativa) VALUES ('p', :n, 0)", {{"n", stored.back()}});
    }
    const auto first_key = std::stoi(db.query("SELECT MIN(IdBanco) FROM [Bancos]").at(0).at(0));
    for (const std::string& value : stored) {
        Keys expected;
        // Different payloads can become the same text once their invalid bytes are replaced, so
        // all equal entries are expected. Entry i has key first_key + i because the rows went in
        // one by one in this order.
        for (std::size_t i = 0; i < stored.size(); ++i)
            if (stored[i] == value) expected.push_back(std::to_string(first_key + static_cast<int>(i)));
        EXPECT_EQ(keys("eq(nomebanco," + testing::rql_string(value) + ")"), expected) << value;
        EXPECT_EQ(keys("in(nomebanco,[" + testing::rql_string(value) + "])"), expected) << value;
    }
    EXPECT_EQ(db.query("SELECT COUNT(*) FROM [Bancos]"), (Rows{{std::to_string(stored.size())}}));
}

}  // namespace
}  // namespace tovrel::rql
