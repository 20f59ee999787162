// The data layer on the embedded database speaks T-SQL through the translator (its default dialect).
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdlib>
#include <filesystem>

#include "platform/data/connection_defs.hpp"
#include "platform/data/query.hpp"
#include "platform/data/sqlite_dialect.hpp"

namespace tovrel::data {
namespace {

using enum TFieldType;

class TsqlDialectTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "tovrel-tsql-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        set_sqlite_dialect(nullptr);  // the default: the translator
        FDManager::instance().load_from_text("[DEFAULT]\nDriverID=SQLite\nOpenMode=CreateUTF8\nDatabase=" +
                                             (dir_ / "erp.db").string() + "\n");
        exec("CREATE TABLE [dbo].[Peças] ([IdPeça] int IDENTITY(1,1) NOT NULL PRIMARY KEY, [Preço] money NULL, "
             "PadraoD bit NOT NULL DEFAULT ((0)), DescrNF nvarchar(255) NULL, DataNasc datetime NULL, [IdPeca] AS ([IdPeça]))");
    }
    void TearDown() override {
        FDManager::instance().reset();
        std::filesystem::remove_all(dir_);
    }
    void exec(std::string_view sql) {
        TFDQuery q(&conn);
        q.SetSQL(sql);
        q.ExecSQL();
    }
    std::filesystem::path dir_;
    TFDConnection conn{"DEFAULT"};
};

TEST_F(TsqlDialectTest, InsertReadsTheIdentityBackAndFieldsTakeSqlServerTypes) {
    TFDQuery q(&conn);
    q.SetSQL("INSERT INTO [Peças](Preço,PadraoD,DescrNF,DataNasc) values (:Preço,:PadraoD,:DescrNF,:DataNasc);"
             "SELECT SCOPE_IDENTITY() as IdPeça");
    q.ParamByName("Preço").AsCurrency(Currency{125000});
    q.ParamByName("PadraoD").AsBoolean(true);
    q.ParamByName("DescrNF").AsWideString("Açúcar");
    q.ParamByName("DataNasc").AsDateTime(*parse_sql_datetime("2024-03-15 13:45:10.250"));
    q.Open();
    ASSERT_FALSE(q.Eof());
    EXPECT_EQ(q.Fields(0).AsInteger(), 1);

    q.Open("SELECT IdPeca, Preco, PadraoD, descrnf, DataNasc FROM Peças WHERE descrNF = 'ACUCAR  '");
    ASSERT_FALSE(q.Eof());
    EXPECT_EQ(q.FieldByName("IdPeca").DataType(), ftInteger);
    EXPECT_EQ(q.FieldByName("Preco").DataType(), ftCurrency);
    EXPECT_EQ(q.FieldByName("PadraoD").DataType(), ftBoolean);
    EXPECT_EQ(q.FieldByName("DataNasc").DataType(), ftDateTime);
    EXPECT_EQ(q.FieldByName("Preco").AsFloat(), 12.5);
    EXPECT_TRUE(q.FieldByName("PadraoD").AsBoolean());
    EXPECT_EQ(q.FieldByName("descrnf").AsString(), "Açúcar");
}

// INSERT ... SELECT followed by SCOPE_IDENTITY() reads back the key this insert added,
// not one a trigger added meanwhile, and NULL when the insert added no row.
TEST_F(TsqlDialectTest, InsertFromSelectReadsItsOwnIdentityBack) {
    exec("CREATE TABLE Pedidos_T (IdT int IDENTITY(1,1) NOT NULL PRIMARY KEY, Nome nvarchar(20) NULL)");
    exec("CREATE TABLE Fonte (Nome nvarchar(20) NULL)");
    exec("INSERT INTO Fonte (Nome) VALUES ('a')");
    TFDQuery q(&conn);
    const char* insert = "INSERT INTO Pedidos_T (Nome) SELECT TOP (1) Nome FROM Fonte WHERE (Nome = :Nome);"
                         "SELECT SCOPE_IDENTITY() AS IdT";
    q.SetSQL(insert);
    q.ParamByName("Nome").AsWideString("a");
    q.Open();
    EXPECT_EQ(q.Fields(0).AsInteger(), 1);

    // Another writer's row lands with a higher key as this insert runs (a trigger, made
    // on the file directly: T-SQL triggers are not translated).
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open((dir_ / "erp.db").c_str(), &raw), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(raw, "CREATE TRIGGER Outro AFTER INSERT ON Pedidos_T WHEN NEW.Nome = 'a' BEGIN "
                                "INSERT INTO Pedidos_T (IdT, Nome) VALUES (NEW.IdT + 100, 'outro'); END",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(raw);
    q.SetSQL(insert);
    q.ParamByName("Nome").AsWideString("a");
    q.Open();
    EXPECT_EQ(q.Fields(0).AsInteger(), 2);

    q.SetSQL(insert);
    q.ParamByName("Nome").AsWideString("none");  // nothing to insert
    q.Open();
    EXPECT_TRUE(q.Fields(0).IsNull());
}

// A number bound to a parameter and stored into an integer column must fit the column,
// as SQL Server refuses it; one that fits is stored, and text still converts.
TEST_F(TsqlDialectTest, ParameterStoredIntoASmallIntegerColumnMustFit) {
    exec("CREATE TABLE Estados_T (Id int IDENTITY(1,1) NOT NULL PRIMARY KEY, E tinyint NULL DEFAULT 0, F float NULL)");
    exec("INSERT INTO Estados_T (E) VALUES (1)");
    TFDQuery q(&conn);
    q.SetSQL("UPDATE Estados_T SET E = :S, F = :F WHERE Id IN (:I1)");
    q.ParamByName("S").AsLargeInt(300);
    q.ParamByName("F").AsFloat(2.5);
    q.ParamByName("I1").AsLargeInt(1);
    EXPECT_THROW(q.ExecSQL(), std::exception);
    q.ParamByName("S").AsLargeInt(255);
    q.ExecSQL();
    q.SetSQL("INSERT INTO Estados_T (E, F) VALUES (:S, :F)");
    q.ParamByName("S").AsWideString("7");
    q.ParamByName("F").AsLargeInt(3);
    q.ExecSQL();
    q.Open("SELECT E, F FROM Estados_T ORDER BY Id");
    EXPECT_EQ(q.Fields(0).AsInteger(), 255);
    EXPECT_EQ(q.Fields(1).AsFloat(), 2.5);
    q.Next();
    EXPECT_EQ(q.Fields(0).AsInteger(), 7);
    EXPECT_EQ(q.Fields(1).AsFloat(), 3.0);
}

TEST_F(TsqlDialectTest, SqlServerErrorsReachTheCaller) {
    TFDQuery q(&conn);
    q.SetSQL("SELECT IdPeça FROM Peças WHERE IdPeça = :Id");
    q.ParamByName("Id").AsWideString("abc");
    try {
        q.Open();
        ADD_FAILURE() << "no error";
    } catch (const std::exception& e) {
        EXPECT_NE(std::string(e.what()).find("Conversion failed when converting the nvarchar value 'abc' to data type int."),
                  std::string::npos)
            << e.what();
    }
    try {
        q.Open("SELECT IdPeça FROM Peças MERGE");
        ADD_FAILURE() << "no error";
    } catch (const std::exception& e) {
        EXPECT_NE(std::string(e.what()).find("position"), std::string::npos) << e.what();
    }
}

}  // namespace
}  // namespace tovrel::data
