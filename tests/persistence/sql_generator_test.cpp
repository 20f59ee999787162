/*
 * Checks the SQL text generated for SQL Server from entity mappings, character by character and
 * without running any of it. Each small entity class supplies a table map, which Statements hands
 * to the generator together with the key name and key options, much as an active record would. The
 * expected strings fix column order, blanks and quoting, so a change of spacing alone in the
 * generator fails here. Further tests compile RQL filters through the same mapping and look
 * generators up by backend name in a shared registry.
 */
#include "persistence/sql_generator.hpp"

#include <gtest/gtest.h>

#include "persistence/errors.hpp"
#include "persistence/expect_error.hpp"
#include "persistence/test_entities.hpp"
#include "rql/errors.hpp"

namespace {
using namespace tovrel;
using namespace tovrel::persistence;
using namespace tovrel::persistence::testing;

// These classes cover the edges of statement building: no column besides the key, exactly one, a
// table name with a blank both with and without brackets, and a key that is marked by an option
// instead of being declared with key().
TOVREL_ENTITY(TKeyOnly, "Test.KeyOnly", "[KeyOnly]", key("IdK"));
TOVREL_ENTITY(TOneColumn, "Test.OneColumn", "[OneColumn]", key("IdO"), col("Nome", text));
TOVREL_ENTITY(TBlankTable, "Test.BlankTable", "[Itens Pedido]", key("IdItem"), col("Qtd", int32));
TOVREL_ENTITY(TBareBlankTable, "Test.BareBlankTable", "Itens Pedido", key("IdItem"), col("Qtd", int32));
TOVREL_ENTITY(TPlainKey, "Test.PlainKey", "[PlainKey]", col("Codigo", text).with_options(foPrimaryKey),
              col("Nome", text));

// The statements of one class, as the active record asks for them.
struct Statements {
    explicit Statements(const TMVCTableMap& m) : map(m), generator(m.Mapping, m.DefaultRQLFilter, m.PartitionInfo) {}
    std::string select() const { return generator.CreateSelectSQL(map.TableName, map.Map, key(), options()); }
    std::string by_key() const { return generator.CreateSelectByPKSQL(map.TableName, map.Map, key(), options()); }
    std::string insert() const { return generator.CreateInsertSQL(map.TableName, map.Map, key(), options()); }
    std::string update() const { return generator.CreateUpdateSQL(map.TableName, map.Map, key(), options()); }
    std::string remove() const { return generator.CreateDeleteSQL(map.TableName, map.Map, key(), options()); }
    std::string key() const { return map.PrimaryKeyFieldName; }
    TMVCActiveRecordFieldOptions options() const { return map.PrimaryKeyOptions; }
    // Held by reference, so the table map must outlive this object. The tests take it from a
    // temporary entity that is gone after the same line, which works only while the map is not
    // stored inside the entity.
    const TMVCTableMap& map;
    TMVCSQLGeneratorMSSQL generator;
};

TEST(SqlGenerator, EveryStatementFormWithTheKeyDeclaredSecond) {
    const Statements s(TBancosT().table_map());
    // The class declares Banco before its key, yet the key comes first here, followed by the other
    // columns in declared order.
    EXPECT_EQ(s.select(), "SELECT IdBanco, Banco,NomeBanco,Ativa,multa_dia FROM [Bancos]");
    EXPECT_EQ(s.by_key(), "SELECT IdBanco, Banco,NomeBanco,Ativa,multa_dia FROM [Bancos] WHERE IdBanco= :IdBanco");
    // The database generates this key, so INSERT leaves it out and a second statement reads the
    // new value back under the key's own column name.
    EXPECT_EQ(s.insert(),
              "INSERT INTO [Bancos](Banco,NomeBanco,Ativa,multa_dia) values (:Banco,:NomeBanco,:Ativa,:multa_dia);"
              "SELECT SCOPE_IDENTITY() as IdBanco");
    // The key is not among the assigned columns and appears only in the condition. The two blanks
    // before "where" belong to the expected text.
    EXPECT_EQ(s.update(),
              "UPDATE [Bancos] SET Banco = :Banco,NomeBanco = :NomeBanco,Ativa = :Ativa,multa_dia = :multa_dia  "
              "where IdBanco= :IdBanco");
    EXPECT_EQ(s.remove(), "DELETE FROM [Bancos] WHERE IdBanco=:IdBanco");
    EXPECT_EQ(s.generator.CreateDeleteAllSQL("[Bancos]"), "DELETE FROM [Bancos]");
    EXPECT_EQ(s.generator.CreateSelectCount("[Bancos]"), "SELECT count(*) FROM [Bancos]");
    EXPECT_EQ(s.generator.GetSequenceValueSQL("IdBanco", "", false), "");
    EXPECT_TRUE(s.generator.HasSequences());
    EXPECT_TRUE(s.generator.HasReturning());
    EXPECT_FALSE(s.generator.HasNativeUUID());
}

TEST(SqlGenerator, EdgeShapesOfColumnLists) {
    const Statements only_key(TKeyOnly().table_map());
    // With no further columns the comma after the key has to disappear as well, or the statement
    // would not parse.
    EXPECT_EQ(only_key.select(), "SELECT IdK FROM [KeyOnly]");

    const Statements one(TOneColumn().table_map());
    EXPECT_EQ(one.update(), "UPDATE [OneColumn] SET Nome = :Nome  where IdO= :IdO");
    EXPECT_EQ(one.insert(), "INSERT INTO [OneColumn](Nome) values (:Nome);SELECT SCOPE_IDENTITY() as IdO");

    // A key the database does not generate is inserted, and nothing is read back.
    const Statements plain(TPlainKey().table_map());
    EXPECT_EQ(plain.insert(), "INSERT INTO [PlainKey](Codigo,Nome) values (:Codigo,:Nome)");

    // A query row without key: no key column in front, and no statements by key.
    const Statements row(TNoKeyRowT().table_map());
    // Without a key a plain SELECT still works, but statements that find a row by key cannot be
    // built: they throw with status 400 instead of producing SQL without a condition.
    EXPECT_EQ(row.select(), "SELECT Banco,Total FROM [Bancos]");
    expect_error<EMVCActiveRecord>(
        [&] { row.by_key(); },
        "No primary key provided. [HINT] Define a primary key field adding foPrimaryKey in field options.", 400);
    expect_error<EMVCActiveRecord>([&] { row.update(); }, "Cannot perform an update without an entity primary key", 400);
}

TEST(SqlGenerator, TableNamesWithBlanksStayOneName) {
    // Already delimited: used as declared everywhere.
    const Statements bracketed(TBlankTable().table_map());
    EXPECT_EQ(bracketed.select(), "SELECT IdItem, Qtd FROM [Itens Pedido]");
    EXPECT_EQ(bracketed.remove(), "DELETE FROM [Itens Pedido] WHERE IdItem=:IdItem");
    EXPECT_EQ(bracketed.generator.CreateSelectCount("[Itens Pedido]"), "SELECT count(*) FROM [Itens Pedido]");
    // Not delimited: quoted as one name, except in INSERT, which writes names as declared.
    const Statements bare(TBareBlankTable().table_map());
    EXPECT_EQ(bare.select(), "SELECT IdItem, Qtd FROM \"Itens Pedido\"");
    EXPECT_EQ(bare.update(), "UPDATE \"Itens Pedido\" SET Qtd = :Qtd  where IdItem= :IdItem");
    EXPECT_EQ(bare.insert(), "INSERT INTO Itens Pedido(Qtd) values (:Qtd);SELECT SCOPE_IDENTITY() as IdItem");
    struct Case {
        const char* table;
        const char* written;
    };
    // A name is kept if it has no blank or if its blanks lie inside delimiters; otherwise the
    // whole name is quoted and inner quotes are doubled. In the last case "]]" stands for a
    // literal bracket, so the delimited part ends after B, and the blank before C lies outside it.
    const Case cases[] = {{"[Bancos]", "[Bancos]"},
                          {"CategMP", "CategMP"},
                          {"dbo.[Itens Pedido]", "dbo.[Itens Pedido]"},
                          {"\"Itens Pedido\"", "\"Itens Pedido\""},
                          {"Itens \"X\"", "\"Itens \"\"X\"\"\""},
                          {"[A]] B] C", "\"[A]] B] C\""}};
    for (const Case& c : cases) EXPECT_EQ(bare.generator.GetTableNameForSQL(c.table), c.written) << c.table;
    EXPECT_EQ(bare.generator.GetFieldNameForSQL("Nome Curto"), "\"Nome Curto\"");
    // A parameter marker cannot contain a blank the way a quoted column name can, so the blank
    // becomes an underscore.
    EXPECT_EQ(bare.generator.GetParamNameForSQL("Nome Curto"), "Nome_Curto");
}

TEST(SqlGenerator, RemoveInitialWhereKeyword) {
    struct Case {
        const char* in;
        const char* out;
    };
    // Leading blanks go first, then the five letters in any case, and what follows is left
    // untouched, including its own blanks. No word boundary is required, so "whereabouts" loses
    // its start too. Text without the keyword loses just its leading blank.
    const Case cases[] = {{" WHERE  (Banco = '1')", "  (Banco = '1')"},
                          {"whereabouts", "abouts"},
                          {" /*sort*/ ORDER BY Banco ASC", "/*sort*/ ORDER BY Banco ASC"},
                          {"WhErE x", " x"},
                          {"", ""}};
    for (const Case& c : cases) EXPECT_EQ(TMVCSQLGenerator::RemoveInitialWhereKeyword(c.in), c.out) << c.in;
}

TEST(SqlGenerator, RqlCompilesThroughTheClassMapping) {
    Statements s(TBancosT().table_map());
    // Property names in RQL are matched without regard to case and written as the mapped columns.
    // For contains, both sides are lowered, so "Bra" becomes '%bra%'. As the expression has no
    // sort or limit of its own, the order by key and the maximum of 1000 rows are added.
    EXPECT_EQ(s.generator.CreateSQLWhereByRQL("and(eq(banco,\"001\"),contains(nomebanco,\"Bra\"))", {}, true, false, 1000),
              " WHERE ((Banco = '001') and (LOWER(NomeBanco) LIKE '%bra%')) /*sort*/ ORDER BY IdBanco ASC /*limit*/ "
              "OFFSET 0 ROWS FETCH NEXT 1000 ROWS ONLY");
    EXPECT_EQ(s.generator.CreateSQLWhereByRQL("", {}, false, false, -1), "");
    // With these flags just the condition is written: no sort, and the 100 leaves no trace. The
    // boolean true is compared as 1.
    EXPECT_EQ(s.generator.CreateSQLWhereByRQL("eq(ativa,true)", {}, false, true, 100), " WHERE (Ativa = 1)");
    EXPECT_THROW(s.generator.CreateSQLWhereByRQL("eq(nada,1)", {}, true, false, 1000), rql::ERQLException);
    // TBancosT declares no default filter, so the given expression comes back unchanged and the
    // default SQL filter is empty.
    EXPECT_EQ(s.generator.MergeDefaultRQLFilter("eq(banco,1)"), "eq(banco,1)");
    EXPECT_EQ(s.generator.GetDefaultSQLFilter(true), "");
    EXPECT_EQ(TMVCSQLGenerator::MergeSQLFilter("p", "f"), "f");
    EXPECT_EQ(TMVCSQLGenerator::MergeSQLFilter("p", ""), "p");
}

TEST(SqlGeneratorRegistry, KnowsOnlySqlServer) {
    auto& registry = TMVCSQLGeneratorRegistry::Instance();
    const TMVCTableMap& map = TBancosT().table_map();
    // The registry returns a factory, not a generator, so the mapping, default filter and
    // partition info are passed in a second call.
    auto generator = registry.GetSQLGenerator("mssql")(map.Mapping, "", map.PartitionInfo);
    EXPECT_NE(dynamic_cast<TMVCSQLGeneratorMSSQL*>(generator.get()), nullptr);
    // Backend names are matched exactly: "MSSQL" is as unknown as a backend that was never
    // registered.
    for (const char* backend : {"postgresql", "MSSQL", "sqlite"}) {
        expect_error<rql::ERQLCompilerNotFound>([&] { registry.GetSQLGenerator(backend); },
                                                std::string("SQLGenerator not found for \"") + backend + "\"");
    }
    registry.RegisterSQLGenerator("other", registry.GetSQLGenerator("mssql"));
    EXPECT_NO_THROW(registry.GetSQLGenerator("other"));
    // The registry is one shared instance, so the extra name is taken out again to leave it as it
    // was for other tests.
    registry.UnRegisterSQLGenerator("other");
    EXPECT_THROW(registry.GetSQLGenerator("other"), rql::ERQLCompilerNotFound);
}

}  // namespace
