// The data layer on the embedded database speaks T-SQL through the translator (its default dialect).
#include <gtest/gtest.h>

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
