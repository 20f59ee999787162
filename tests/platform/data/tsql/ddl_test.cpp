// CREATE TABLE in T-SQL on SQLite: types, identity, keys, defaults, computed columns, catalogue.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/data/tsql/fixture.hpp"

namespace tovrel::tsql::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Three tests share this table, so a change to a column name, type or default here must agree with
// what each of them expects. IdPeça and IdPeca differ only by the cedilla: the first is the
// identity key, the second a computed column that reads it, so both must be kept apart when names
// are looked up.
constexpr const char* pecas_ddl = R"(
SET ANSI_NULLS ON
GO
CREATE TABLE [dbo].[Peças](
    [IdPeça] [int] IDENTITY(1,1) NOT NULL,
    [IdConjunto] [int] NULL,
    [Preço] [money] NULL CONSTRAINT [DF_Pecas_Preco] DEFAULT ((0)),
    [PadraoD] [bit] NOT NULL DEFAULT ((0)),
    [DescrNF] [nvarchar](255) NULL DEFAULT (N''),
    [DataNasc] [datetime] NULL DEFAULT (getdate()),
    [Fator] float NULL,
    [Aliq] decimal(18, 4) NULL,
    [Guid] uniqueidentifier NULL,
    [IdPeca] AS ([IdPeça]),
 CONSTRAINT [PK_Peças] PRIMARY KEY CLUSTERED ([IdPeça] ASC)
    WITH (PAD_INDEX = OFF, STATISTICS_NORECOMPUTE = OFF) ON [PRIMARY]
) ON [PRIMARY]
GO
)";

TEST(Ddl, CreatesStrictTableWithIdentityDefaultsAndComputedColumn) {
    Database db;
    db.script(pecas_ddl);
    // Only IdConjunto is given, so the other writable columns fall back to the identity, their
    // default or NULL. The next insert also gives Preço, which must win over its default of 0.
    db.query("INSERT INTO Peças (IdConjunto) VALUES (7)");
    db.query("INSERT INTO Peças (IdConjunto, Preço) VALUES (8, 2.5)");
    const Rows rows = db.query(
        "SELECT IdPeça, IdPeca, IdConjunto, Preço, PadraoD, DescrNF, DataNasc FROM Peças ORDER BY IdPeça");
    // The checks below index rows[0] and rows[1], so the test has to stop here if either is
    // missing.
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_THAT(rows[0], ElementsAre("1", "1", "7", "0.0", "0", "", ::testing::_));
    EXPECT_THAT(rows[1], ElementsAre("2", "2", "8", "2.5", "0", "", ::testing::_));
    // getdate() differs on each run, so the text is matched by a wildcard above and by length
    // here: 10 for the date, 1 for the blank, 12 for the time with milliseconds, 23 in all.
    EXPECT_EQ(rows[0][6].size(), 23u) << "datetime default stored as 'YYYY-MM-DD HH:MM:SS.SSS'";

    // STRICT: a text that is no number cannot land in an integer column.
    EXPECT_THAT(db.error_of("INSERT INTO Peças (IdConjunto) VALUES ('abc')"),
                HasSubstr("Conversion failed when converting the varchar value 'abc' to data type int."));
    // A computed column cannot be written, as on SQL Server.
    EXPECT_NE(db.error_of("INSERT INTO Peças (IdPeca) VALUES (5)"), "");
}

TEST(Ddl, IdentityNeverReusesDeletedKeys) {
    Database db;
    db.script("CREATE TABLE Bancos (IdBanco int IDENTITY(1,1) PRIMARY KEY, Banco nvarchar(10))");
    db.query("INSERT INTO Bancos (Banco) VALUES ('a')");
    db.query("INSERT INTO Bancos (Banco) VALUES ('b')");
    // Row 2 holds the highest key. A plain SQLite rowid key would take the highest one left plus
    // one, 1 + 1 = 2, and hand it out again; the identity has to go on to 3.
    db.query("DELETE FROM Bancos WHERE IdBanco = 2");
    db.query("INSERT INTO Bancos (Banco) VALUES ('c')");
    EXPECT_EQ(db.query("SELECT MAX(IdBanco) FROM Bancos"), Rows{{"3"}});
}

TEST(Ddl, CatalogueSurvivesReopening) {
    // The process id keeps parallel runs off each other's file. Ids come round again, so a file
    // left under the same name is removed first, or CREATE TABLE would meet an existing table.
    const auto file = std::filesystem::temp_directory_path() / ("tsql_catalogue_" + std::to_string(::getpid()) + ".db");
    std::filesystem::remove(file);
    {
        // The inner block ends this Database before the next one opens the file, so the second can
        // know the columns only from what was stored.
        Database db(file.string());
        db.script(pecas_ddl);
    }
    {
        Database db(file.string());
        // Nothing is executed here: the types come from translation alone. IdPeca has no declared
        // type and takes int from IdPeça.
        const auto t = db.translator().translate("SELECT IdPeca, Preço, Aliq, DataNasc, PadraoD FROM Peças");
        EXPECT_THAT(t->column_sqlserver_types, ElementsAre("int", "money", "decimal(18,4)", "datetime", "bit"));
        EXPECT_THAT(t->column_names, ElementsAre("IdPeca", "Preço", "Aliq", "DataNasc", "PadraoD"));
    }
    std::filesystem::remove(file);
}

TEST(Ddl, CompositeKeysIndexesAndDrop) {
    Database db;
    db.script(R"(
        CREATE TABLE Regua (IdRegua int NOT NULL, IdProd int NOT NULL DEFAULT 0, TxT2 nvarchar(20) NULL,
            CONSTRAINT PK_Regua PRIMARY KEY (IdRegua, IdProd));
        CREATE NONCLUSTERED INDEX IX_Regua_Prod ON dbo.Regua (IdProd ASC);
    )");
    // IdProd is left out and defaults to 0, so the key is (1, 0); the second insert builds the
    // same pair and is refused.
    db.query("INSERT INTO Regua (IdRegua) VALUES (1)");
    EXPECT_THAT(db.error_of("INSERT INTO Regua (IdRegua) VALUES (1)"), HasSubstr("UNIQUE"));
    db.script("DROP TABLE IF EXISTS Regua");
    EXPECT_THAT(db.error_of("SELECT * FROM Regua"), HasSubstr("no such table"));
    // The table is already gone, so this drop must pass without an error.
    db.script("DROP TABLE IF EXISTS Regua");
}

// A filtered unique index constrains only the rows its condition admits: many units
// without a code (NULL or empty), one per code otherwise, compared under the collation.
TEST(Ddl, FilteredUniqueIndexConstrainsTheRowsItAdmits) {
    Database db;
    db.script(R"(
        CREATE TABLE Caixas (IdUD int IDENTITY(1,1) PRIMARY KEY, Cod128 nvarchar(60) NULL);
        CREATE UNIQUE INDEX UX_Caixas_Cod128 ON [Caixas] ([Cod128]) WHERE [Cod128] IS NOT NULL AND [Cod128] <> ''
            WITH (ONLINE = OFF) ON [PRIMARY];
    )");
    // The first four values fall outside the filter and may repeat; only 'A1' and 'B1' enter the
    // index.
    for (const char* code : {"NULL", "NULL", "''", "''", "'A1'", "'B1'"})
        db.query(std::string("INSERT INTO Caixas (Cod128) VALUES (") + code + ")");
    EXPECT_THAT(db.error_of("INSERT INTO Caixas (Cod128) VALUES ('a1')"), HasSubstr("UNIQUE"));
    // An update must meet the index as well: 'B1' is already taken by another row.
    EXPECT_THAT(db.error_of("UPDATE Caixas SET Cod128 = 'B1' WHERE Cod128 = 'A1'"), HasSubstr("UNIQUE"));
    // Six rows went in, and neither refused statement may add or remove one.
    EXPECT_EQ(db.query("SELECT COUNT(*) FROM Caixas"), Rows{{"6"}});
    // A filter decides once, at writing, whether a row is indexed; with a clock in it the answer
    // would change while the row stays as it was.
    EXPECT_THAT(db.error_of("CREATE INDEX IX_Caixas_Agora ON Caixas (Cod128) WHERE Cod128 < GETDATE()"),
                HasSubstr("an index filter cannot read GETDATE()"));
}

TEST(Ddl, ViewGivesATableNameWithoutItsAccent) {
    Database db;
    db.script(pecas_ddl);
    db.script("CREATE VIEW [Pecas] AS SELECT * FROM [Peças];\nGO\n");
    db.query("INSERT INTO Peças (IdConjunto, Preço) VALUES (3, 1.5)");
    // The column types have to come through the view's SELECT * from the table beneath it.
    const auto t = db.translator().translate("SELECT IdPeca, Preço FROM Pecas");
    EXPECT_THAT(t->column_sqlserver_types, ElementsAre("int", "money"));
    EXPECT_EQ(db.run_sqlite(t->sql()), (Rows{{"1", "1.5"}}));
    db.script("DROP VIEW Pecas");
    // Without the view the name still finds the table under the collation.
    EXPECT_EQ(db.query("SELECT IdConjunto FROM Pecas"), Rows{{"3"}});
}

TEST(Ddl, RefusesWhatItCannotKeep) {
    // One database serves all cases. Each statement must be refused whole, which leaves the name T
    // free for the next.
    Database db;
    const std::pair<const char*, const char*> cases[] = {
        {"CREATE TABLE T (a sql_variant)", "unsupported T-SQL type sql_variant"},
        {"CREATE TABLE T (a int IDENTITY(5,2) PRIMARY KEY)", "IDENTITY(5,2)"},
        {"CREATE TABLE T (a int IDENTITY(1,1), b int, PRIMARY KEY (b))", "not the primary key"},
        {"CREATE TABLE T (a int, a int)", "declared twice"},
        {"CREATE TABLE T (a int, PRIMARY KEY (zz))", "unknown column zz"},
        {"CREATE PROCEDURE P AS SELECT 1", "unsupported T-SQL construct CREATE PROCEDURE"},
        {"CREATE VIEW V AS SELECT 1 + 1", "no column name was specified for column 1"},
    };
    for (const auto& [ddl, message] : cases) {
        try {
            db.script(ddl);
            // Reached only when the script was accepted; the failure is recorded and the loop goes
            // on to the remaining cases.
            ADD_FAILURE() << ddl;
        } catch (const TranslateError& e) {
            EXPECT_THAT(e.what(), HasSubstr(message)) << ddl;
            EXPECT_THAT(e.what(), HasSubstr("at position")) << ddl;
        }
    }
}

}  // namespace
}  // namespace tovrel::tsql::testing
