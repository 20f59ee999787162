// Every statement shape the system sends, translated and run on a slice of the ERP schema.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ctime>

#include "platform/data/tsql/erp_fixture.hpp"
#include "platform/data/tsql/fixture.hpp"
#include "platform/data/tsql/functions.hpp"

namespace tovrel::tsql::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// 2024-01-02 06:00:00 local time: 45291.25 days after 1900-01-01.
std::chrono::system_clock::time_point fixed_local_time() {
    // The fields of tm are offsets: tm_year counts from 1900 and tm_mon from 0, so 124 and 0 mean
    // January 2024.
    std::tm tm{};
    tm.tm_year = 124;
    tm.tm_mon = 0;
    tm.tm_mday = 2;
    tm.tm_hour = 6;
    // With -1, mktime works out for itself whether daylight saving applies. A fixed 0 would shift
    // the hour in a zone that has summer time in January, and the tests that expect 06:00 would
    // fail.
    tm.tm_isdst = -1;
    // mktime reads the fields as local time. The instant behind them differs between time zones,
    // but its local reading stays 06:00, which is what the expected GETDATE() texts contain.
    return std::chrono::system_clock::from_time_t(std::mktime(&tm));
}

// Google Test builds a new fixture object for each test, so db and its seed rows start afresh. The
// tests lean on this: they name the keys that new rows will get, such as 4 for the first bank
// added to three, and would break if rows survived from one test to the next.
class Corpus : public ::testing::Test {
protected:
    // The clock is set through a free function, not through db, so it is shared state outside the
    // fixture object. It is pinned before the scripts run, and the schema has to be loaded before
    // the rows that fill it.
    void SetUp() override {
        set_fixed_clock(fixed_local_time());
        db.script(erp_schema);
        db.script(erp_rows);
    }
    // Passing nullopt gives the clock back. Without it the fixed time would stay in force for
    // later tests in the same process. Google Test also calls this after a failed expectation.
    void TearDown() override { set_fixed_clock(std::nullopt); }
    Database db;
};

// ---- generated statements of the active record --------------------------

TEST_F(Corpus, GeneratedStatementsOfTheActiveRecord) {
    // One call carries two statements, and the rows that come back are those of the second.
    // SCOPE_IDENTITY() must therefore still see the INSERT before it: three banks are seeded, so
    // the new key is 4. Values are bound as text and also come back as text.
    const Rows inserted = db.query(
        "INSERT INTO [Bancos](Banco,NomeBanco,multa_dia,Ativa) values (:Banco,:NomeBanco,:multa_dia,:Ativa);"
        "SELECT SCOPE_IDENTITY() as IdBanco",
        {{"Banco", "999"}, {"NomeBanco", "Novo"}, {"multa_dia", "0.25"}, {"Ativa", "1"}});
    EXPECT_EQ(inserted, Rows{{"4"}});
    // This only translates, without running anything. The result has to keep the SQL Server column
    // types, lengths included, because a caller can't recover nvarchar(10) or bit from the values
    // alone.
    const auto t = db.translator().translate(
        "SELECT IdBanco, Banco,NomeBanco,multa_dia,Ativa FROM [Bancos] WHERE IdBanco= :IdBanco");
    EXPECT_THAT(t->column_sqlserver_types, ElementsAre("int", "nvarchar(10)", "nvarchar(60)", "float", "bit"));
    EXPECT_EQ(db.query("SELECT IdBanco, Banco,NomeBanco,multa_dia,Ativa FROM [Bancos] WHERE IdBanco= :IdBanco",
                       {{"IdBanco", "4"}}),
              (Rows{{"4", "999", "Novo", "0.25", "1"}}));
    // The numbers are bound as text here too, and the columns convert them: "1.5" is read back
    // from the float column as 1.5 and "0" from the bit column as 0.
    db.query("UPDATE [Bancos] SET Banco = :Banco,NomeBanco = :NomeBanco,multa_dia = :multa_dia,Ativa = :Ativa  where IdBanco= :IdBanco",
             {{"Banco", "998"}, {"NomeBanco", "Outro"}, {"multa_dia", "1.5"}, {"Ativa", "0"}, {"IdBanco", "4"}});
    EXPECT_EQ(db.query("SELECT Banco, multa_dia, Ativa FROM [Bancos] WHERE IdBanco= :IdBanco", {{"IdBanco", "4"}}),
              (Rows{{"998", "1.5", "0"}}));
    // Three seeded banks plus the inserted one make 4, so the UPDATE changed a row and added none.
    // The keyed DELETE then leaves 3, and the one without a WHERE empties the table.
    EXPECT_EQ(db.query("SELECT count(*) FROM [Bancos]"), Rows{{"4"}});
    db.query("DELETE FROM [Bancos] WHERE IdBanco=:IdBanco", {{"IdBanco", "4"}});
    EXPECT_EQ(db.query("SELECT count(*) FROM [Bancos]"), Rows{{"3"}});
    db.query("DELETE FROM [Bancos]");
    EXPECT_EQ(db.query("SELECT count(*) FROM [Bancos]"), Rows{{"0"}});
}

// ---- RQL fragments ---------------------------------------------------------

TEST_F(Corpus, RqlFragments) {
    // The text stops after WHERE, and each fragment below completes it with a condition, an
    // optional sort and an optional limit. The comments inside the fragments go through the
    // translator with the rest.
    const std::string select = "SELECT IdBanco, Banco,NomeBanco,multa_dia,Ativa FROM [Bancos] WHERE  ";
    // Each fragment is paired with the keys it must return, in order. In the case with OFFSET 1,
    // banks 1 and 2 match: bank 2 is inactive, and bank 1, being active, matches through
    // multa_dia. Bank 3 is active with a NULL multa_dia, and NULL >= 0.5 is not true. Skipping one
    // row of the two leaves bank 2.
    const std::pair<std::string, Rows> cases[] = {
        {"((Banco = '001') and (LOWER(NomeBanco) LIKE '%bra%')) /*sort*/ ORDER BY IdBanco ASC /*limit*/ OFFSET 0 ROWS FETCH NEXT 1000 ROWS ONLY",
         {{"1"}}},
        {"(IdBanco IN (1,3)) /*sort*/ ORDER BY NomeBanco DESC", {{"3"}, {"1"}}},
        {"(IdBanco NOT IN (1,3))", {{"2"}}},
        {"(multa_dia IS NULL)", {{"3"}}},
        {"((multa_dia >= 0.5) or (Ativa = 0)) /*sort*/ ORDER BY IdBanco ASC /*limit*/ OFFSET 1 ROWS FETCH NEXT 5 ROWS ONLY",
         {{"2"}}},
        {"(LOWER(NomeBanco) LIKE 'ita%')", {{"3"}}},
        {"(Banco <> '001') /*sort*/ ORDER BY Banco DESC", {{"3"}, {"2"}}},
        {"(Ativa = 'True') /*sort*/ ORDER BY IdBanco ASC", {{"1"}, {"3"}}},
    };
    for (const auto& [where, ids] : cases) {
        // Just the first column, IdBanco, is kept for the comparison. Rows compare in sequence, so
        // a wrong sort order fails as well as a wrong selection; the fragment is printed to show
        // which case it was.
        Rows got;
        for (const auto& row : db.query(select + where)) got.push_back({row[0]});
        EXPECT_EQ(got, ids) << where;
    }
    // SQL Server refuses what RQL may write; so does the translated statement.
    EXPECT_THAT(
        db.error_of(select + "(IdBanco > 0) /*sort*/ ORDER BY IdBanco ASC /*limit*/ OFFSET 0 ROWS FETCH NEXT -5 ROWS ONLY"),
        HasSubstr("The number of rows provided for a FETCH clause must be greater then zero."));
    // SQLite takes a negative OFFSET as zero and a negative LIMIT as no limit, so neither
    // statement would fail by itself. The translated statement has to raise SQL Server's error
    // explicitly.
    EXPECT_THAT(
        db.error_of(select + "(IdBanco > 0) /*sort*/ ORDER BY IdBanco ASC /*limit*/ OFFSET -1 ROWS FETCH NEXT 10 ROWS ONLY"),
        HasSubstr("The offset specified in a OFFSET clause may not be negative."));
    // In a comparison of int with varchar, SQL Server converts the text to int, so 'abc' is an
    // error and not merely a value that matches no row.
    EXPECT_THAT(db.error_of(select + "(IdBanco = 'abc')"),
                HasSubstr("Conversion failed when converting the varchar value 'abc' to data type int."));
    EXPECT_THAT(db.error_of(select + "()"), HasSubstr("at position"));
    // SQLite accepts an empty IN list and treats it as matching nothing. The refusal therefore has
    // to come from the translation.
    EXPECT_THAT(db.error_of(select + "(IdBanco IN ())"), HasSubstr("empty IN list"));
}

// ---- fixed lists, hand-built lists, page counters ---------------

TEST_F(Corpus, FixedListsOrderWithoutCaseAndAccents) {
    // The expected order tells the collation apart from a byte comparison. By bytes, "Usinagem"
    // would come first, since capitals precede small letters, and "Édição" last, since É lies
    // outside ASCII. Ignoring case and accents gives a, e, u.
    EXPECT_EQ(
        db.query("SELECT TOP (500) IdSetor, Setor, CAST(IdSetor AS NvarChar) + ' - ' + Setor AS LK_Texto FROM Setores ORDER BY Setor"),
        (Rows{{"2", "almoxarifado", "2 - almoxarifado"}, {"3", "Édição", "3 - Édição"}, {"1", "Usinagem", "1 - Usinagem"}}));
    // Just the number of rows is checked: two persons have Ok_Vend = 1, far below the TOP limit of
    // 200. What matters here is that the long column list translates and runs.
    EXPECT_EQ(db.query("SELECT TOP (200) IdPess, CNPJ, MARCA, InscricaoM, Razao, Endereco, BAIRRO, CIDADE, CEP, ESTADO, TRONCO "
                       "FROM PessoaFJ WHERE (Ok_Vend = 1) ORDER BY MARCA")
                  .size(),
              2u);
    // The names sort against the keys: "Acabado" has key 2 and comes before "Insumo" with key 1,
    // so rows left in insertion order would fail.
    EXPECT_EQ(db.query("SELECT TOP (500) IdCatFISC, CodeCF, CategoriaF FROM CategFISC ORDER BY CategoriaF"),
              (Rows{{"2", "02", "Acabado"}, {"1", "01", "Insumo"}}));
    // TipoRec 7 matches no WHEN and falls to ELSE, giving "?". A NULL value appears in Rows as the
    // text "NULL", as the Local of "Solda" shows, so an expected "NULL" stands for a missing
    // value.
    EXPECT_EQ(
        db.query(
            "SELECT TOP (500) CodeR, Recurso, CAST(CodeR AS NvarChar) + '- ' + Recurso AS LK_Texto, TipoRec, Local, "
            "CASE TipoRec WHEN 0 THEN 'MS' WHEN 1 THEN 'CL' WHEN 2 THEN 'LH' ELSE '?' END AS xTipoRec FROM Recursos ORDER BY Recurso"),
        (Rows{{"2", "Fresa", "2- Fresa", "2", "L2", "LH"},
              {"3", "Solda", "3- Solda", "7", "NULL", "?"},
              {"1", "Torno", "1- Torno", "0", "L1", "MS"}}));
    // Every number is cast to text before it is joined. In T-SQL, + with a number on one side is
    // an addition, and ' < ' would then have to be converted to a number and fail.
    EXPECT_EQ(db.query("SELECT CodNatF, RTRIM(CAST(CodNatF AS VarChar)) + ' < ' + CAST(CodNatF AS Nvarchar) + ' > ' + Finalidade AS TXT "
                       "FROM NatFiscal ORDER BY CodNatF"),
              (Rows{{"1102", "1102 < 1102 > Compra"}, {"5101", "5101 < 5101 > Venda"}}));
}

TEST_F(Corpus, HandBuiltListAndPageCounter) {
    const char* list =
        "SELECT idcep, cep, log_nome FROM CEPs WHERE (cep LIKE :cep) ORDER BY cep OFFSET 1 ROWS FETCH NEXT 100 ROWS ONLY";
    // Two rows match 0131%. OFFSET 1 skips the first in cep order, and FETCH NEXT 100 is more than
    // what remains, so one row comes back.
    EXPECT_EQ(db.query(list, {{"cep", "0131%"}}), (Rows{{"2", "01311-000", "Consolação"}}));
    // The count goes through FLOAT so that the division keeps its fraction. Two matches over pages
    // of 10 give 0.2, which CEILING lifts to 1; an integer division would give 0 pages. No match
    // at all gives 0 / 10 = 0, and so no page.
    const char* pages = "SELECT CONVERT(INT, CEILING(CONVERT(FLOAT, COUNT(*))/10)) AS NPages FROM CEPs WHERE (cep LIKE :cep)";
    EXPECT_EQ(db.query(pages, {{"cep", "0131%"}}), Rows{{"1"}});
    EXPECT_EQ(db.query(pages, {{"cep", "x%"}}), Rows{{"0"}});
    EXPECT_EQ(db.query("SELECT CONVERT(INT, CEILING(CONVERT(FLOAT, COUNT(*))/2)) AS NPages FROM CEPs"), Rows{{"2"}});
    // CEILING of a float is still a float, so the reported int comes from the outer CONVERT. The
    // alias NPages has to survive as the column name.
    const auto t = db.translator().translate(pages);
    EXPECT_THAT(t->column_sqlserver_types, ElementsAre("int"));
    EXPECT_THAT(t->column_names, ElementsAre("NPages"));
    // A numeric key column is compared through its text: 1 matches 1, not 11 or 21.
    db.query(
        "INSERT INTO CEPs (cep) VALUES ('a'),('b'),('c'),('d'),('e'),('f'),('g'),('h'),('i'),('j'),('k'),('l'),('m'),('n'),('o'),('p'),('q'),('r'),('s'),('t'),('u')");
    // The 21 rows just added carry the key past 21, so that keys ending in 1 exist. A pattern
    // without a wildcard has to match the whole text, while %1 also takes 11 and 21.
    EXPECT_EQ(db.query("SELECT idcep FROM CEPs WHERE (idcep LIKE :v) ORDER BY idcep", {{"v", "1"}}), Rows{{"1"}});
    EXPECT_EQ(db.query("SELECT idcep FROM CEPs WHERE (idcep LIKE :v) ORDER BY idcep", {{"v", "%1"}}),
              (Rows{{"1"}, {"11"}, {"21"}}));
    // The page tail of a hand-built list with an offset of -1 fails as on SQL Server.
    EXPECT_THAT(
        db.error_of("SELECT idcep FROM CEPs WHERE (cep LIKE :cep) ORDER BY cep OFFSET -1 ROWS FETCH NEXT 10 ROWS ONLY",
                    {{"cep", "%"}}),
        HasSubstr("may not be negative"));
}

// ---- prices ---------------------------------------------------------------

TEST_F(Corpus, PriceCommands) {
    // INSERT ... SELECT pairs columns by position and ignores the aliases: the value of :IdPess
    // goes into IdPess although its alias says tlibera. Reordering either list would move values
    // into the wrong columns. The CASE also covers a NULL weight, because NULL > 0 is not true and
    // ELSE then gives 0.001. The filter on IdUser cuts the CROSS JOIN down to one user, and so to
    // one new row per product.
    db.query(
        "INSERT INTO Peças (IdConjunto, IdPess, TLiberou, PesoLQ, DescrNF, OperaPC, DataNasc) SELECT Produtos.IdProd, :IdPess As tlibera, "
        ":TLiberou As TLibera, CASE WHEN [Peso Líquido]>0 THEN [Peso Líquido] ELSE 0.001 END As PesoL, Descr, "
        "Cast(Usuarios.Registro AS nvarchar) + '/' + Usuarios.Nome As Usuario, GetDate() FROM Produtos CROSS JOIN Usuarios "
        "WHERE (IdProd = :IdConjunto) AND (Usuarios.IdUser = :IdUser)",
        {{"IdConjunto", "2"}, {"TLiberou", "5"}, {"IdUser", "2"}, {"IdPess", "0"}});
    // The new piece has key 4, after three seeded ones. It is selected as IdPeca and filtered as
    // IdPeça, and GetDate() shows the pinned time with milliseconds.
    EXPECT_EQ(db.query("SELECT IdPeca, IdConjunto, PesoLQ, DescrNF, OperaPC, DataNasc FROM Peças WHERE IdPeça = 4"),
              (Rows{{"4", "2", "0.001", "Bucha", "R02/José", "2024-01-02 06:00:00.000"}}));

    // The flag is cleared for the whole group first and set on the chosen piece afterwards. In the
    // other order, the group update could clear the flag that had just been set.
    db.query("UPDATE Peças SET PadraoD = 0 FROM Peças  WHERE (IdConjunto = :IdConjunto) AND (TLiberou = :TLiberou)",
             {{"IdConjunto", "1"}, {"TLiberou", "5"}});
    db.query("UPDATE Peças SET PadraoD = 1 FROM Peças  WHERE (IdPeca = :IdPeca)", {{"IdPeca", "2"}});
    EXPECT_EQ(db.query("SELECT IdPeça, PadraoD FROM Peças WHERE IdConjunto = 1 ORDER BY IdPeça"),
              (Rows{{"1", "0"}, {"2", "1"}}));

    // The T-SQL form names the target before FROM. One of the two pieces of IdConjunto 1 goes, and
    // the count below shows that the other stays.
    db.query("DELETE Peças FROM Peças WHERE (IdPeça = :IdApagar)", {{"IdApagar", "1"}});
    EXPECT_EQ(db.query("SELECT COUNT(*) FROM Peças WHERE IdConjunto = 1"), Rows{{"1"}});
}

TEST_F(Corpus, AccentedNamePairsResolveByCollationAndKeepTheirWrittenNames) {
    // Four spellings lead to two columns, and each result column must keep the spelling of the
    // query, since callers look values up by the name they wrote. The key is a literal because the
    // translated text is then handed to run_sqlite without parameters.
    const auto t = db.translator().translate("SELECT IdPeca, IdPeça, Preco, preço FROM Peças WHERE IdPeca = 2");
    EXPECT_THAT(t->column_names, ElementsAre("IdPeca", "IdPeça", "Preco", "preço"));
    EXPECT_EQ(db.run_sqlite(t->sql()), (Rows{{"2", "2", "12.0", "12.0"}}));
    // ItensNF_UDs has only IdPeça: IdPeca finds it.
    EXPECT_EQ(db.query("SELECT IdPeca FROM ItensNF_UDs WHERE IdUD = 3"), Rows{{"3"}});
    // The same column is written [Peso Líquido] in the price commands. Bracketed names have to
    // match without their accents just as plain ones do.
    EXPECT_EQ(db.query("SELECT [Peso Liquido], gestao FROM Produtos WHERE IdProd = 1"), (Rows{{"2.5", "A"}}));
}

// ---- stock lots and sub-lots ----------------------------------------------

TEST_F(Corpus, SubLotBalance) {
    // NO_CC holds the key of the sub-lot that a movement belongs to, as the join in the recompute
    // statement shows. Sub-lot 1 thus moves by -15 - 5 = -20 and sub-lot 2 by -9.
    db.query("INSERT INTO Kardex (IdProd, NO_CC, Qtd) VALUES (1, 1, -15), (1, 1, -5), (2, 2, -9)");
    const Params one{{"IdKSL", "1"}}, two{{"IdKSL", "2"}};
    // The balance first goes back to the initial quantity. The recompute joins Kardex with an
    // INNER JOIN and yields no row for a sub-lot without movements, so without this step an old
    // balance would stay there.
    const char* reset = "UPDATE Kardex_SubLote SET Qtd_Saldo = Qtd_CSM FROM Kardex_SubLote WHERE (Kardex_SubLote.IdKSL = :IdKSL)";
    // The derived table b1 computes the initial quantity plus the sum of the signed movements and
    // stops at zero. Sub-lot 2 starts with 5, and 5 - 9 = -4 becomes 0. HAVING limits the work to
    // one sub-lot, and the outer WHERE ties the result to its row.
    const char* recompute =
        "UPDATE Kardex_SubLote SET Qtd_Saldo = Saldo FROM (SELECT Kardex_SubLote.IdKSL, CASE WHEN Kardex_SubLote.Qtd_CSM + SUM(Kardex.Qtd) < 0 "
        "THEN 0 ELSE Kardex_SubLote.Qtd_CSM + SUM(Kardex.Qtd) END AS Saldo FROM Kardex INNER JOIN Kardex_SubLote ON Kardex.NO_CC = "
        "Kardex_SubLote.IdKSL GROUP BY Kardex_SubLote.IdKSL, Kardex_SubLote.Qtd_CSM HAVING (Kardex_SubLote.IdKSL = :IdKSL)) AS b1 "
        "WHERE (Kardex_SubLote.IdKSL = b1.IdKSL)";
    // A small remainder, up to 0.02, is set to zero and the location to -1. A balance that is
    // already 0 is left out here, and so is one equal to the initial quantity, such as a sub-lot
    // of 0.01 that never moved.
    const char* write_off =
        "UPDATE Kardex_SubLote SET IdKLC = -1, Qtd_Saldo = 0 FROM Kardex_SubLote WHERE (Qtd_Saldo <= 0.02) AND (Qtd_Saldo <> 0) "
        "AND (Qtd_CSM <> Qtd_Saldo) AND (IdKSL = :IdKSL)";
    // This one has no key and runs over all sub-lots. It leaves out the <> 0 test, so it also
    // reaches balances that are exactly zero, which the write-off passes over.
    const char* leave =
        "UPDATE Kardex_SubLote SET IdKLC = -1 FROM Kardex_SubLote WHERE (Qtd_Saldo <= 0.02) AND (Qtd_CSM <> Qtd_Saldo)";
    // The three steps build on each other: the recompute overwrites the reset value, and the
    // write-off judges the recomputed one. After the loop, sub-lot 1 keeps 20.0 and its location.
    // Sub-lot 2 is at 0.0, so the write-off skips it and the unkeyed statement sets its location
    // to -1.
    for (const Params* p : {&one, &two}) {
        db.query(reset, *p);
        db.query(recompute, *p);
        db.query(write_off, *p);
    }
    db.query(leave);
    EXPECT_EQ(db.query("SELECT IdKSL, Qtd_Saldo, IdKLC FROM Kardex_SubLote ORDER BY IdKSL"),
              (Rows{{"1", "20.0", "1"}, {"2", "0.0", "-1"}}));
}

// The condition pairs the sub-lot's present location with the target location KDXL1 and is met
// when xAlmox goes from 0 to another value. It reads the stored location, so the statement has to
// run before an UPDATE moves the sub-lot. The INSERT books the whole balance as a negative
// quantity. NFs is joined with LEFT OUTER JOIN so that a lot without an invoice still gets its
// row, with 'xxxx' in place of the number. The same parameters serve both the condition and the
// INSERT.
const char* quality_block =
    "if exists (SELECT Kardex_Local.xAlmox AS old_Almox, KDXL1.xAlmox AS novo_Almox FROM Kardex_SubLote INNER JOIN Kardex_Local ON "
    "Kardex_SubLote.IdKLC = Kardex_Local.IdKLC CROSS JOIN Kardex_Local AS KDXL1 WHERE (Kardex_SubLote.IdKSL = :IdKSL) AND (KDXL1.IdKLC = :IdKLC) "
    "AND (Kardex_Local.xAlmox = 0) AND (KDXL1.xAlmox <> 0)) INSERT INTO Kardex (IdProd, [NºLote], Flag_Mov, Fornecedor, Documento, Data, "
    "DATE_LCTO, Qtd, Saldo, Unidade, Preço, PMPk, ICMk, [Preço Médio], Project, Operador ) SELECT Produtos.IdProd, Kardex.[NºLote] AS Lote, "
    "0 AS Flag, 'Bloqueio da qualidade por coletor Lote Nº ' + Cast(Kardex.[NºLote] AS NVarchar) AS Fornec, 'Bloqueio da qualidade Sub Lote Nº ' "
    "+ CAST(KDXSL.IdKSL AS NvarChar) + ' NFe Nº ' + CASE WHEN NFs.NF > 0 THEN CAST(NFs.NF AS NvarChar) ELSE 'xxxx' END AS Doc, GetDate() AS Data, "
    "GetDate() AS Lcto, KDXSL.Qtd_Saldo * -1 AS Qtde, Produtos.Estoque - KDXSL.Qtd_Saldo AS Sdo, Produtos.Und, 0 As Preço, 0 As PMPk, 0 AS Icmk, "
    "0 As PMedio, 0 As Projeto, Registro + '/' + Nome AS RegNome FROM Kardex INNER JOIN Kardex_SubLote AS KDXSL ON Kardex.IdRec = KDXSL.IdRec "
    "INNER JOIN Produtos ON Kardex.IdProd = Produtos.IdProd LEFT OUTER JOIN NFs ON Kardex.IdNFK = NFs.IdNF CROSS JOIN Usuarios WHERE "
    "(KDXSL.IdKSL = :IdKSL) AND (Usuarios.IdUser = :IdUser)";

TEST_F(Corpus, IfExistsWritesTheQualityBlockOnlyWhenTheAreaChanges) {
    // Sub-lot 1 lies on an ordinary location (1); location 1 again is no block.
    db.query(quality_block, {{"IdKSL", "1"}, {"IdKLC", "1"}, {"IdUser", "1"}});
    // The two seeded movements are still the only ones, so the INSERT did not run.
    EXPECT_EQ(db.query("SELECT COUNT(*) FROM Kardex"), Rows{{"2"}});
    db.query(quality_block, {{"IdKSL", "1"}, {"IdKLC", "2"}, {"IdUser", "1"}});
    // Sub-lot 1 has a balance of 40, booked as -40.0, and the product's stock of 100 leaves 100 -
    // 40 = 60.0. The row has key 3, directly after the two seeded ones, so the first call used no
    // key.
    EXPECT_EQ(
        db.query("SELECT IdProd, [NºLote], Fornecedor, Documento, Data, Qtd, Saldo, Unidade, Operador FROM Kardex WHERE IdKdx = 3"),
        (Rows{{"1", "77", "Bloqueio da qualidade por coletor Lote Nº 77", "Bloqueio da qualidade Sub Lote Nº 1 NFe Nº 4711",
               "2024-01-02 06:00:00.000", "-40.0", "60.0", "PC", "R01/Ana"}}));

    // The CROSS JOIN brings in the user whose number and name are written into Usuario_LC. The
    // right-hand Qtd_CSM is read from the row being updated.
    db.query(
        "UPDATE Kardex_SubLote SET IdKLC = :IdKLC, Usuario_LC = Usuarios.Registro + '/' + Usuarios.Nome, DataIMP_CSM = GetDate(), "
        "Qtd_Saldo = Qtd_CSM FROM Kardex_SubLote CROSS JOIN Usuarios WHERE (IdKSL = :IdKSL) AND (Usuarios.IdUser = :IdUser)",
        {{"IdKSL", "2"}, {"IdKLC", "1"}, {"IdUser", "2"}});
    EXPECT_EQ(db.query("SELECT IdKLC, Usuario_LC, DataIMP_CSM FROM Kardex_SubLote WHERE IdKSL = 2"),
              (Rows{{"1", "R02/José", "2024-01-02 06:00:00.000"}}));
    // An unknown user joins nothing: nothing is written.
    db.query(
        "UPDATE Kardex_SubLote SET IdKLC = :IdKLC, Usuario_LC = Usuarios.Registro + '/' + Usuarios.Nome, DataIMP_CSM = GetDate(), "
        "Qtd_Saldo = Qtd_CSM FROM Kardex_SubLote CROSS JOIN Usuarios WHERE (IdKSL = :IdKSL) AND (Usuarios.IdUser = :IdUser)",
        {{"IdKSL", "2"}, {"IdKLC", "2"}, {"IdUser", "99"}});
    // The location is still 1 and not the 2 that was passed.
    EXPECT_EQ(db.query("SELECT IdKLC FROM Kardex_SubLote WHERE IdKSL = 2"), Rows{{"1"}});
}

TEST_F(Corpus, IssueFromSubLotAndReservationUpdates) {
    // Unlike the quality block, this books a given quantity instead of the whole balance and
    // stores the sub-lot's key in NO_CC, where the balance recompute looks for it. The INNER JOIN
    // on Reservas demands that the reservation be for the product of the lot; otherwise no row is
    // written. With 12.5 taken from a stock of 100, the row shows -12.5 and 87.5.
    db.query(
        "INSERT INTO Kardex (IdProd, IdResk, NO_CC, [NºLote], Flag_Mov, Fornecedor, Documento, Data, DATE_LCTO, Qtd, Saldo, Unidade, Preço, "
        "PMPk, ICMk, [Preço Médio], Project, Operador ) SELECT Produtos.IdProd, :IdRes AS IdResK, KDXSL.IdKSL, Kardex.[NºLote] AS Lote, 0 AS Flag, "
        "'Baixa por coletor Lote Nº ' + Cast(Kardex.[NºLote] AS NVarchar) AS Fornec, 'Sub Lote Nº ' + CAST(KDXSL.IdKSL AS NvarChar) + ' NFe Nº ' "
        "+ CASE WHEN NFs.NF > 0 THEN CAST(NFs.NF AS NvarChar) ELSE 'xxxx' END  + ' - Projeto ' + CAST(Reservas.Projeto AS NVARCHAR) AS Doc, "
        "GetDate() AS Data, GetDate() AS Lcto, :QtdCsm * -1 AS Qtde, Produtos.Estoque - :QtdCsm AS Sdo, Produtos.Und, 0 As Preço, 0 As PMPk, "
        "0 AS Icmk, 0 As PMedio, 0 As Projeto, Registro + '/' + Nome AS RegNome FROM Kardex INNER JOIN Kardex_SubLote AS KDXSL ON Kardex.IdRec = "
        "KDXSL.IdRec INNER JOIN Produtos ON Kardex.IdProd = Produtos.IdProd INNER JOIN Reservas ON Produtos.IdProd = Reservas.IdMat LEFT OUTER "
        "JOIN NFs ON Kardex.IdNFK = NFs.IdNF CROSS JOIN Usuarios WHERE (KDXSL.IdKSL = :IdKSL) AND (Usuarios.IdUser = :IdUser) AND  "
        "(Reservas.IdRes = :IdRes)",
        {{"IdKSL", "1"}, {"IdUser", "1"}, {"IdRes", "1"}, {"QtdCsm", 12.5}});
    // Bound as text, the quantity would fail as on SQL Server: '12.5' * -1 converts the text to int.
    EXPECT_EQ(db.query("SELECT IdResk, NO_CC, Documento, Qtd, Saldo FROM Kardex WHERE IdKdx = 3"),
              (Rows{{"1", "1", "Sub Lote Nº 1 NFe Nº 4711 - Projeto 1234", "-12.5", "87.5"}}));

    // "Requisitou = CASE ..." in a select list is T-SQL's other way of naming a column; read as a
    // comparison it would yield a truth value. Issues are stored as negative quantities, so ABS
    // turns the sum of -12.5 into 12.5. A reservation without movements yields no row in T1 and
    // keeps its old value.
    db.query(
        "UPDATE Reservas SET Requisitou = ABS(T1.Requisitou) FROM (SELECT Reservas.IdRes, Reservas.IdMat, Reservas.IdPai, Requisitou = "
        "CASE WHEN SUM(Kardex.Qtd) <> 0 THEN SUM(Kardex.Qtd) ELSE 0 END FROM Reservas INNER JOIN Kardex ON Reservas.IdRes = Kardex.IdResK AND "
        "Reservas.IdMat = Kardex.IdProd INNER JOIN Projetos ON Reservas.IdPRJ = Projetos.IdPRJ INNER JOIN Produtos ON Kardex.IdProd = "
        "Produtos.IdProd WHERE (Reservas.IdRes = :IdRes) GROUP BY Reservas.IdRes, Reservas.IdMat, Reservas.IdPai) AS T1 WHERE T1.IdMat = "
        "Reservas.IdMat AND T1.IdRes = Reservas.IdRes",
        {{"IdRes", "1"}});
    // This reads the Requisitou that the statement before has just written, so the order matters.
    // What is left is 30 - 12.5 = 17.5, and the CASE gives 0 when more was taken than needed.
    db.query(
        "UPDATE Reservas SET Reserva = CASE WHEN Consumo > Requisitou THEN Consumo - Requisitou ELSE 0 END FROM Reservas INNER JOIN OFs_New "
        "ON Reservas.IdPai = OFs_New.IdProd AND Reservas.IdPRJ = OFs_New.IdPRJ INNER JOIN Projetos ON OFs_New.IdPRJ = Projetos.IdPRJ WHERE "
        "(Reservas.IdRes = :IdRes)",
        {{"IdRes", "1"}});
    EXPECT_EQ(db.query("SELECT Requisitou, Reserva FROM Reservas"), (Rows{{"12.5", "17.5"}}));
}

// ---- inventory counting ---------------------------------------------------

TEST_F(Corpus, InventoryLinesFromUnitAndSubLot) {
    // The columns pair by position, so :Local fills Fase. IdKSL is not in the list and stays NULL.
    // The operation number comes from the piece when its FaseP is above zero and otherwise from
    // the product, which also covers a NULL FaseP.
    db.query(
        "INSERT INTO Inventário ( IdProd, IdDI, IdUD, Qtd, Fase, Lote, IdLote, Pagina, CIMat, CIProc, InvPreço, [NºOperação], RespI, DataI ) "
        "SELECT ItensNF_UDs.IdProd, :IdDI AS IdDI, ItensNF_UDs.IdUD, ItensNF_UDs.QtdeUD, :Local AS Local, ItensNF_UDs.LoteOF, ItensNF_UDs.IdOF, "
        "ItensNF_UDs.IdUD AS Pagina, 0 AS CIMat, 0 AS CIProc, 0 AS V_Arb, CASE WHEN Peças.FaseP > 0 THEN Peças.FaseP ELSE Produtos.HFase END "
        "AS NOp, CAST(Usuarios.Registro AS nvarchar) + '/' + Usuarios.Nome AS Usuario, GETDATE() AS Agora FROM ItensNF_UDs INNER JOIN Produtos "
        "ON ItensNF_UDs.IdProd = Produtos.IdProd INNER JOIN Peças ON Produtos.IdProd = Peças.IdConjunto AND ItensNF_UDs.IdPeça = Peças.IdPeça "
        "CROSS JOIN Usuarios WHERE (ItensNF_UDs.IdUD = :IdUD) AND (Usuarios.IdUser = :IdUser)",
        {{"IdDI", "7"}, {"Local", "Estoque"}, {"IdUD", "1"}, {"IdUser", "1"}});
    // The counterpart for a sub-lot fills IdKSL and leaves IdUD NULL. It takes the initial
    // quantity Qtd_CSM, not the running balance. NºLote stands here without brackets, so the
    // translator has to accept º inside a plain name.
    db.query(
        "INSERT INTO Inventário ( IdProd, IdDI, IdKSL, Qtd, Fase, Lote, IdLote, Pagina, CIMat, CIProc, InvPreço, [NºOperação], RespI, DataI ) "
        "SELECT Kardex.IdProd, :IdDI AS IdDI, Kardex_SubLote.IdKSL, Kardex_SubLote.Qtd_CSM, :Local AS Fase, Kardex.NºLote, 0 AS IdLote, "
        "Kardex_SubLote.IdKSL, 0 AS CIMat, 0 AS CIProc, 0 AS V_Arb, 0 AS NOp, CAST(Usuarios.Registro AS nvarchar) + '/' + Usuarios.Nome AS "
        "Usuario, GETDATE() AS Agora FROM Kardex_SubLote INNER JOIN Kardex ON Kardex_SubLote.IdRec = Kardex.IdRec CROSS JOIN Usuarios WHERE "
        "(Kardex_SubLote.IdKSL = :IdKSL) AND (Usuarios.IdUser = :IdUser)",
        {{"IdDI", "7"}, {"Local", "Estoque"}, {"IdKSL", "2"}, {"IdUser", "2"}});
    EXPECT_EQ(
        db.query("SELECT IdProd, IdDI, IdUD, IdKSL, Qtd, Fase, Lote, [NºOperação], RespI FROM Inventário ORDER BY IdInv"),
        (Rows{{"1", "7", "1", "NULL", "4.0", "Estoque", "1234", "3", "R01/Ana"},
              {"2", "7", "NULL", "2", "5.0", "Estoque", "78", "0", "R02/José"}}));
}

TEST_F(Corpus, InventoryDatesAndAuthors) {
    // IdUD and IdKSL are given as 0 and not left NULL, because the query below adds them. A NULL
    // on either side makes the sum NULL, and the line would pass neither the > 0 nor the = 0 test.
    db.query(
        "INSERT INTO Inventário (IdDI, IdUD, IdKSL, RespI, DataI) VALUES (1, 5, 0, 'Ana', '2024-01-01 10:00'), "
        "(1, 0, 0, 'Ana', '2024-01-01 09:00'), (1, 0, 3, 'Bia', '2024-01-01 11:00'), (1, 0, 0, 'Bia', '2024-01-01 12:00'), "
        "(1, 0, 0, 'Bia', '2024-01-01 13:00')");
    // RIGHT OUTER JOIN keeps the second inventory although it has no lines, and its MIN and MAX
    // are then NULL. For the first, the five lines run from 09:00 to 13:00. The dates were
    // inserted without seconds and come back in the full datetime form.
    EXPECT_EQ(
        db.query("SELECT DataInv.IdDI, DataInv.DataInv, DataInv.Consolida, DataInv.Num_livro, MIN(Inventário.DataI) AS Inicio, "
                 "MAX(Inventário.DataI) AS Fim FROM Inventário RIGHT OUTER JOIN DataInv ON Inventário.IdDI = DataInv.IdDI "
                 "GROUP BY DataInv.IdDI, DataInv.DataInv, DataInv.Consolida, DataInv.Num_livro ORDER BY DataInv.IdDI "
                 "OFFSET 0 ROWS FETCH NEXT 10 ROWS ONLY"),
        (Rows{{"1", "2024-01-01 00:00:00.000", "0", "1", "2024-01-01 09:00:00.000", "2024-01-01 13:00:00.000"},
              {"2", "2024-02-01 08:30:00.000", "0", "2", "NULL", "NULL"}}));
    // The sum of the two keys splits the lines: 5 + 0 and 0 + 3 count as "1- Coletor", and 0 + 0
    // as "2- Manual". The final ORDER BY belongs to the whole UNION and uses its aliases, which
    // puts Ana's one manual line before Bia's two. Both halves share the single :IdDI.
    EXPECT_EQ(
        db.query("SELECT '1- Coletor' AS Modo, IdDI, RespI AS Autor, COUNT(IdInv) AS NFichas, MIN(DataI) AS Inicio, MAX(DataI) AS Fim "
                 "FROM Inventário WHERE (IdDI = :IdDI) AND (IdUD + IdKSL > 0) GROUP BY IdDI, RespI UNION "
                 "SELECT '2- Manual' AS Modo, IdDI, RespI AS Autor, COUNT(IdInv) AS NFichas, MIN(DataI) AS Inicio, MAX(DataI) AS Fim "
                 "FROM Inventário WHERE (IdDI = :IdDI) AND (IdUD + IdKSL = 0) GROUP BY IdDI, RespI ORDER BY Modo, NFichas",
                 {{"IdDI", "1"}}),
        (Rows{{"1- Coletor", "1", "Ana", "1", "2024-01-01 10:00:00.000", "2024-01-01 10:00:00.000"},
              {"1- Coletor", "1", "Bia", "1", "2024-01-01 11:00:00.000", "2024-01-01 11:00:00.000"},
              {"2- Manual", "1", "Ana", "1", "2024-01-01 09:00:00.000", "2024-01-01 09:00:00.000"},
              {"2- Manual", "1", "Bia", "2", "2024-01-01 12:00:00.000", "2024-01-01 13:00:00.000"}}));
}

// ---- shipping units, loads and volumes ----------------------------

TEST_F(Corpus, UnitMovesAndNestedJoins) {
    // The same idea as the quality block, for a unit instead of a sub-lot. In the second FROM, two
    // joins are opened before either is closed: the first ON ties Produtos to Peças, and the
    // second ties that pair to ItensNF_UDs. A parser that expects an ON directly after each table
    // would fail here.
    const char* block =
        "if exists (SELECT ItensNF_UDs.IdUD, KDL1.IdKLC AS novo_almox, KDL1.xAlmox, Kardex_Local.xAlmox AS old_almox FROM Kardex_Local INNER JOIN "
        "ItensNF_UDs ON Kardex_Local.IdKLC = ItensNF_UDs.IdKLCud CROSS JOIN Kardex_Local AS KDL1 WHERE (ItensNF_UDs.IdUD = :IdUd) AND (KDL1.xAlmox "
        "<> 0) AND (Kardex_Local.xAlmox = 0) AND (KDL1.IdKLC = :IdKLC)) INSERT INTO Kardex (IdProd, [NºLote], Flag_Mov, Fornecedor, Documento, Data, "
        "DATE_LCTO, Qtd, Saldo, Unidade, Preço, PMPk, ICMk, [Preço Médio], Project, Operador ) SELECT Produtos.IdProd, 0 AS Lote, 0 AS Flag, "
        "'Bloqueio da qualidade por coletor UD Nº ' + Cast(ItensNF_UDs.IdUD AS NVarchar) AS Fornec, 'Bloqueio da qualidade UD Nº ' + "
        "CAST(ItensNF_UDs.IdUD AS NvarChar) AS Doc, GetDate() AS Data, GetDate() AS Lcto, ItensNF_UDs.QtdeUD * -1 AS Qtde, Produtos.Estoque - "
        "ItensNF_UDs.QtdeUD AS Sdo, Produtos.Und, 0 As Preço, 0 As PMPk, 0 AS Icmk, 0 As PMedio, 0 As Projeto, Registro + '/' + Nome AS RegNome "
        "FROM Kardex_Local CROSS JOIN ItensNF_UDs INNER JOIN Produtos INNER JOIN Peças ON Produtos.IdProd = Peças.IdConjunto ON "
        "ItensNF_UDs.IdPeça = Peças.IdPeça CROSS JOIN Usuarios WHERE (ItensNF_UDs.IdUD = :IdUd) AND (Kardex_Local.IdKLC = :IdKLC) AND "
        "(Usuarios.IdUser = :IdUser)";
    // The block runs before the move, since it needs the unit's old location with xAlmox = 0. The
    // unit's quantity of 4 is booked as -4.0 and leaves 100 - 4 = 96.0.
    db.query(block, {{"IdUd", "1"}, {"IdKLC", "2"}, {"IdUser", "1"}});
    EXPECT_EQ(db.query("SELECT Fornecedor, Qtd, Saldo FROM Kardex WHERE IdKdx = 3"),
              (Rows{{"Bloqueio da qualidade por coletor UD Nº 1", "-4.0", "96.0"}}));
    // Nothing is taken from Usuarios in the SET. The join still decides whether the update
    // happens, because an unknown user leaves no row to update.
    db.query("UPDATE ItensNF_UDs SET IdKLCud = :IdKLC FROM ItensNF_UDs CROSS JOIN Usuarios WHERE (IdUd = :IdUd) AND (Usuarios.IdUser = :IdUser)",
             {{"IdUd", "1"}, {"IdKLC", "2"}, {"IdUser", "1"}});
    // Kanban saves the location before the next statement sets it to 0. In the reverse order
    // Kanban would receive 0 instead of 2.
    db.query("UPDATE ItensNF_UDs SET IdUdv = :IdUdv, Kanban = IdKLCud FROM ItensNF_UDs WHERE (IdUD = :IdUD)",
             {{"IdUdv", "5"}, {"IdUD", "1"}});
    db.query("UPDATE ItensNF_UDs SET IdKLCud = 0 FROM ItensNF_UDs WHERE (IdUD = :IdUD)", {{"IdUD", "1"}});
    EXPECT_EQ(db.query("SELECT IdUdV, Kanban, IdKLCud FROM ItensNF_UDs WHERE IdUD = 1"), (Rows{{"5", "2", "0"}}));
    // The unit is released only if it is in the named volume. It is in 5 and the call says 4, so
    // nothing changes.
    db.query("UPDATE ItensNF_UDs SET IdUdv = 0 FROM ItensNF_UDs WHERE (IdUD = :IdUD) AND (IdUdV = :IdUdV)",
             {{"IdUD", "1"}, {"IdUdV", "4"}});
    EXPECT_EQ(db.query("SELECT IdUdV FROM ItensNF_UDs WHERE IdUD = 1"), Rows{{"5"}});
}

TEST_F(Corpus, NewUnitCodeFromGetDateAsFloat) {
    // The code is cut from the text of the date as a float. For 45291.25, the first part is
    // "45291"; the fraction prints as "0.25", and SUBSTRING from position 3 skips "0." and gives
    // "25", shorter than the 5 characters asked for. With "123" added, the result is 4529125123.
    db.query(
        "INSERT INTO ItensNF_UDs (IdProd, IdUdV, IdPeça, QtdeUD, DataMvto, DataLcto, Cod128, OperadorUD ) SELECT Produtos.IdProd, :IdUdV AS "
        "IdUdV, 0 AS IdPeça, :QtdeUD AS Lote, GetDate() AS DataMvto,  GetDate() AS DataLcto, SUBSTRING(CAST(CAST(GETDATE() AS Float) AS "
        "NVARCHAR), 1, 5) + SUBSTRING(CAST(CAST(GETDATE() AS Float) - FLOOR(CAST(GETDATE() AS Float)) AS Nvarchar), 3, 5) + '123' AS Cod128, "
        "Registro + '/' + Nome AS RegNome FROM Produtos CROSS JOIN Usuarios WHERE (Produtos.IdProd = :IdProd) AND (Usuarios.IdUser = :IdUser)",
        {{"IdUdV", "1"}, {"QtdeUD", "3.5"}, {"IdProd", "2"}, {"IdUser", "1"}});
    EXPECT_EQ(db.query("SELECT IdProd, IdUdV, QtdeUD, Cod128, OperadorUD, DataMvto FROM ItensNF_UDs WHERE IdUD = 4"),
              (Rows{{"2", "1", "3.5", "4529125123", "R01/Ana", "2024-01-02 06:00:00.000"}}));
    // Six hours are exactly a quarter of a day, which a float holds without rounding, so the text
    // is exact. The days have to count from 1900-01-01, as SQL Server does, and not from the
    // origin of SQLite's Julian days.
    EXPECT_EQ(db.query("SELECT CAST(GETDATE() AS FLOAT)"), Rows{{"45291.25"}});

    // The count of units is written back to their volume. The unit just added is in volume 1 and
    // takes the count to 3. Because of the INNER JOIN, a volume without units has no row in b1 and
    // would keep its old number.
    db.query(
        "UPDATE ItensNF_Volumes SET QtdeUD = nUDs FROM (SELECT ItensNF_Volumes.IdUdV, ItensNF_Volumes.QtdeUD, COUNT(ItensNF_UDs.IdUD) AS nUDs "
        "FROM ItensNF_Volumes INNER JOIN ItensNF_UDs ON ItensNF_Volumes.IdUdV = ItensNF_UDs.IdUdV GROUP BY ItensNF_Volumes.IdUdV, "
        "ItensNF_Volumes.QtdeUD HAVING (ItensNF_Volumes.IdUdV = :IdUdV)) as b1 WHERE ItensNF_Volumes.IdUdV = b1.IdUdV",
        {{"IdUdV", "1"}});
    EXPECT_EQ(db.query("SELECT QtdeUD FROM ItensNF_Volumes WHERE IdUdV = 1"), Rows{{"3"}});
}

TEST_F(Corpus, LoadsOpenAndClose) {
    // The statement starts with a blank, which the translator has to accept. QtdeSaldo is not in
    // the column list and shows as NULL below.
    db.query(
        " INSERT INTO ItensNF_Volumes (IdUser, IdPess, DataMvto, OperadorUD, QtdeUD) SELECT TOP (1) :IdUser AS IdUser, :IdPess AS IdPess, "
        "GetDate() AS Agora, Registro + '/' + Nome AS RegNome, 0 AS QtdeUD  FROM Usuarios WHERE (IdUser = :IdUser)",
        {{"IdUser", "2"}, {"IdPess", "3"}});
    // RIGHT OUTER JOIN keeps a volume even when no person matches it. Descending key order with
    // TOP (1) picks the volume inserted last.
    const char* newest =
        "SELECT TOP (1) ITV.IdUdV, ITV.IdUser, ITV.QtdeUD, ITV.QtdeSaldo, ITV.DataMvto, ITV.OperadorUD, PessoaFJ.IdPess, PessoaFJ.MARCA AS Fantasia, "
        "PessoaFJ.CNPJ FROM PessoaFJ RIGHT OUTER JOIN ItensNF_Volumes AS ITV ON PessoaFJ.IdPess = ITV.IdPess ORDER BY ITV.IdUdV DESC";
    EXPECT_EQ(db.query(newest), (Rows{{"2", "2", "0", "NULL", "2024-01-02 06:00:00.000", "R02/José", "3", "Ômega", "3"}}));
    const auto t = db.translator().translate(newest);
    // An alias replaces the column name, as Fantasia does for MARCA, while the other columns drop
    // their table prefix. The types belong to the source columns, so they are known even where the
    // row holds NULL.
    EXPECT_THAT(t->column_names, ElementsAre("IdUdV", "IdUser", "QtdeUD", "QtdeSaldo", "DataMvto", "OperadorUD",
                                             "IdPess", "Fantasia", "CNPJ"));
    EXPECT_THAT(t->column_sqlserver_types, ElementsAre("int", "int", "int", "int", "datetime", "nvarchar(60)", "int",
                                                       "nvarchar(60)", "nvarchar(20)"));

    // The units are taken out of the volume before it is deleted. After the deletion alone, they
    // would still carry the key of a volume that no longer exists.
    db.query("UPDATE ItensNF_UDs SET IdUdV = 0 FROM ItensNF_UDs WHERE (IdUdV = :IdUdV)", {{"IdUdV", "1"}});
    db.query("DELETE ItensNF_Volumes FROM ItensNF_Volumes WHERE (IdUdV = :IdUdV)", {{"IdUdV", "1"}});
    EXPECT_EQ(db.query("SELECT COUNT(*) FROM ItensNF_UDs WHERE IdUdV = 1"), Rows{{"0"}});
    EXPECT_EQ(db.query("SELECT IdUdV FROM ItensNF_Volumes"), Rows{{"2"}});
}

TEST_F(Corpus, WorkOrderBackFillTakesDigitOnlyLots) {
    // ISNUMERIC also accepts texts such as '-' or '1e4', so the LIKE test rejects lots with a
    // character outside 0-9. SQLite's LIKE knows no such character sets, so the pattern can't be
    // passed on as it stands. LEN below 10 keeps the value at 999999999 or less, within an int.
    // TOP is what allows ORDER BY inside a derived table on SQL Server.
    db.query(
        "UPDATE ItensNF_UDs SET IdOF = xIdOF FROM (SELECT TOP (10000) ItensNF_UDs.IdUD, ItensNF_UDs.LoteOF, Projetos.Projeto, OFs_New.IdOF AS "
        "xIdOF FROM ItensNF_UDs INNER JOIN OFs_New ON ItensNF_UDs.IdProd = OFs_New.IdProd INNER JOIN Projetos ON OFs_New.IdPRJ = Projetos.IdPRJ "
        "AND ItensNF_UDs.LoteOF = Projetos.Projeto WHERE (ItensNF_UDs.IdOF = 0) AND (Isnumeric(dbo.ItensNF_UDs.LoteOF) = 1) AND (NOT (LoteOF "
        "LIKE N'%[^0-9]%')) AND (LEN(dbo.ItensNF_UDs.LoteOF) < 10) ORDER BY ItensNF_UDs.IdUD DESC) AS B1 WHERE ItensNF_UDs.IdUD = b1.IdUD");
    // Unit 1 has lot 1234, which is also a project with a work order for its product, so it gets
    // IdOF 1. The other two keep 0.
    EXPECT_EQ(db.query("SELECT IdUD, IdOF FROM ItensNF_UDs ORDER BY IdUD"), (Rows{{"1", "1"}, {"2", "0"}, {"3", "0"}}));
}

// ---- products --------------------------------------------------------------

TEST_F(Corpus, RackRebuild) {
    // All places are freed first, because the fill below looks for IdProd = 0 and would otherwise
    // skip places held from an earlier run.
    db.query("UPDATE Regua SET IdProd = 0 FROM Regua");
    // IdMain is the number of places a product is to get, and products without one are left out.
    // The order by Produto decides who is placed first.
    const Rows placed = db.query(
        "SELECT TOP (500) IdMain, IdProd, Produto FROM Produtos WHERE (IdMain > 0) ORDER BY Produto");
    EXPECT_EQ(placed, (Rows{{"2", "1", "P-100"}, {"1", "2", "P-200"}}));
    db.query("UPDATE Regua SET TxT2 = 2 FROM Regua");
    // Each pass takes the first p[0] places still free, in IdRegua order, and so depends on the
    // passes before it. P-100 takes places 1 and 2, P-200 then takes 3, and place 4 stays at 0.
    // The numbers are written into the text, so every pass gives the translator a new statement.
    for (const Row& p : placed)
        db.query("UPDATE Regua SET IdProd = " + p[1] + " FROM (SELECT TOP (" + p[0] +
                 ") IdProd, IdRegua FROM Regua WHERE (IdProd = 0) ORDER BY IdRegua) AS b1 WHERE Regua.IdRegua =  b1.IdRegua");
    EXPECT_EQ(db.query("SELECT IdRegua, IdProd, TxT2 FROM Regua ORDER BY IdRegua"),
              (Rows{{"1", "1", "2"}, {"2", "1", "2"}, {"3", "2", "2"}, {"4", "0", "2"}}));
    // Without a WHERE this changes every product, so DISTINCT finds a single value. The column is
    // written idmain here and still resolves.
    db.query("UPDATE Produtos SET idmain = :IdMain", {{"IdMain", "4"}});
    EXPECT_EQ(db.query("SELECT DISTINCT IdMain FROM Produtos"), Rows{{"4"}});
}

TEST_F(Corpus, NewProductOnlyWhenTheCodeIsNew) {
    // The check and the INSERT are one statement and share :Produto. The values are selected from
    // Usuarios, so an unknown user adds no product even when the code is new.
    const char* insert =
        "if not exists (SELECT Produtos.IdProd FROM Produtos WHERE (Produtos.Produto = :Produto)) INSERT INTO Produtos (Produto, Desenho, Descr, Und, "
        "DATACAD, RespCAD) SELECT :Produto AS Produto, :Desenho AS Desenho, :Descr AS Descr, :Und AS Und, GetDate() AS DATACAD, Registro + '/' + "
        "Nome AS RegNome FROM Usuarios WHERE (Usuarios.IdUser = :IdUser)";
    Params p{{"Produto", "P-400"}, {"Desenho", "D4"}, {"Descr", "Novo"}, {"Und", "UN"}, {"IdUser", "1"}};
    // The first call adds the product, and the second finds it and writes nothing.
    db.query(insert, p);
    db.query(insert, p);
    p["Produto"] = "p-100 ";  // the same code under the collation
    db.query(insert, p);
    // Keys above 3 are those added by this test. One row for three calls shows that both the
    // repeated code and the variant of P-100 were refused.
    EXPECT_EQ(db.query("SELECT Produto, Desenho, DATACAD, RespCAD FROM Produtos WHERE IdProd > 3"),
              (Rows{{"P-400", "D4", "2024-01-02 06:00:00.000", "R01/Ana"}}));
}

// ---- users -------------------------------------------------------------------

TEST_F(Corpus, PasswordUpdate) {
    db.query("UPDATE Usuarios SET pwrd = :Hash, Senha = :Chave FROM Usuarios WHERE (IdUser = :IdUser)",
             {{"Hash", "AB12"}, {"Chave", "segredo"}, {"IdUser", "2"}});
    // The query asks for all users with a pwrd, not just user 2. An UPDATE that lost its WHERE
    // would return further rows and fail.
    EXPECT_EQ(db.query("SELECT IdUser, pwrd, Senha FROM Usuarios WHERE pwrd IS NOT NULL"),
              (Rows{{"2", "AB12", "segredo"}}));
}

}  // namespace
}  // namespace tovrel::tsql::testing
