// The data layer on the embedded database speaks T-SQL through the translator (its default dialect).
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdlib>
#include <filesystem>

#include "platform/data/connection_defs.hpp"
#include "platform/data/definition_runtime.hpp"
#include "platform/data/query.hpp"
#include "platform/data/sqlite_dialect.hpp"
#include "platform/data/sqlite_tsql_dialect.hpp"
#include "platform/data/tsql/translator.hpp"

namespace tovrel::data {
namespace {

using enum TFieldType;

class TsqlDialectTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "tovrel-tsql-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        FDManager::instance().load_from_text(
            "[DEFAULT]\nDriverID=SQLite\nOpenMode=CreateUTF8\nDatabase=" + (dir_ / "erp.db").string() + "\n");
        exec(
            "CREATE TABLE [dbo].[Peças] ([IdPeça] int IDENTITY(1,1) NOT NULL PRIMARY KEY, [Preço] money NULL, "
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
    q.SetSQL(
        "INSERT INTO [Peças](Preço,PadraoD,DescrNF,DataNasc) values (:Preço,:PadraoD,:DescrNF,:DataNasc);"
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
    const char* insert =
        "INSERT INTO Pedidos_T (Nome) SELECT TOP (1) Nome FROM Fonte WHERE (Nome = :Nome);"
        "SELECT SCOPE_IDENTITY() AS IdT";
    q.SetSQL(insert);
    q.ParamByName("Nome").AsWideString("a");
    q.Open();
    EXPECT_EQ(q.Fields(0).AsInteger(), 1);

    // Another writer's row lands with a higher key as this insert runs (a trigger, made
    // on the file directly: T-SQL triggers are not translated).
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open((dir_ / "erp.db").c_str(), &raw), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(raw,
                           "CREATE TRIGGER Outro AFTER INSERT ON Pedidos_T WHEN NEW.Nome = 'a' BEGIN "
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
        EXPECT_NE(
            std::string(e.what()).find("Conversion failed when converting the nvarchar value 'abc' to data type int."),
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

// A value quoted in the database's message keeps every character, NUL included.
TEST_F(TsqlDialectTest, ErrorMessagesKeepNulCharacters) {
    TFDQuery q(&conn);
    q.SetSQL("SELECT IdPeça FROM Peças WHERE IdPeça = :Id");
    q.ParamByName("Id").AsWideString(std::string("1\0tail", 6));
    try {
        q.Open();
        ADD_FAILURE() << "no error";
    } catch (const EDatabaseError& e) {
        EXPECT_EQ(e.message(), std::string("Conversion failed when converting the nvarchar value '1") + '\0' +
                                   "tail' to data type int.");
    }
    // The next error without a NUL is reported as it is.
    q.ParamByName("Id").AsWideString("x");
    try {
        q.Open();
        ADD_FAILURE() << "no error";
    } catch (const EDatabaseError& e) {
        EXPECT_EQ(e.message(), "Conversion failed when converting the nvarchar value 'x' to data type int.");
    }
}

// Text and binary values longer than their column's declared length are refused as SQL
// Server refuses them, and the statement changes nothing; (max) columns take any length.
TEST_F(TsqlDialectTest, StoredValuesMustFitTheDeclaredLength) {
    exec(
        "CREATE TABLE Medidas (Id int IDENTITY(1,1) NOT NULL PRIMARY KEY, C char(3) NULL, NC nchar(3) NULL, "
        "V varchar(3) NULL, NV nvarchar(3) NULL, B binary(3) NULL, VB varbinary(3) NULL, S sysname NULL, "
        "C1 char NULL, NM nvarchar(max) NULL, VBM varbinary(max) NULL)");
    exec("INSERT INTO Medidas (C) VALUES (NULL)");
    struct Case {
        const char* column;
        std::string fits, one_past;
        bool binary = false;
    };
    const Case cases[] = {
        {"C", "abc", "abcd"},
        {"NC", "açú", "açúx"},
        {"V", "ção", "ção!"},  // characters, not bytes
        {"NV", "ção", "ções"},
        {"NV", "a\xF0\x9F\x98\x80", "ab\xF0\x9F\x98\x80"},  // beyond the BMP: two UTF-16 units
        {"B", std::string("\x01\0\xFF", 3), std::string("\x01\0\xFF\0", 4), true},
        {"VB", "abc", "abcd", true},
        {"S", std::string(128, 's'), std::string(129, 's')},
        {"C1", "z", "zz"},
    };
    const std::string truncated = "String or binary data would be truncated.";
    const auto bind = [](TFDQuery& q, const Case& c, const std::string& value) {
        if (c.binary) q.ParamByName("v").AsBlob(value);
        else q.ParamByName("v").AsWideString(value);
    };
    for (const Case& c : cases) {
        const std::string column = c.column;
        TFDQuery q(&conn);
        for (const char* sql : {"INSERT INTO Medidas ({}) VALUES (:v)", "UPDATE Medidas SET {} = :v"}) {
            std::string text = sql;
            text.replace(text.find("{}"), 2, column);
            q.SetSQL(text);
            bind(q, c, c.one_past);
            try {
                q.ExecSQL();
                ADD_FAILURE() << column << " took " << c.one_past.size() << " bytes: " << text;
            } catch (const EDatabaseError& e) { EXPECT_EQ(std::string(e.what()), truncated) << text; }
        }
        q.Open("SELECT COUNT(*) FROM Medidas WHERE " + column + " IS NOT NULL");
        EXPECT_EQ(q.Fields(0).AsInteger(), 0) << column << ": a refused statement changed nothing";
        q.SetSQL("UPDATE Medidas SET " + column + " = :v");
        bind(q, c, c.fits);
        q.ExecSQL();
        q.Open("SELECT " + column + " FROM Medidas");
        EXPECT_EQ(q.Fields(0).AsString(), c.fits) << column;
        q.SetSQL("UPDATE Medidas SET " + column + " = NULL");
        q.ExecSQL();
    }
    TFDQuery q(&conn);
    // Only trailing blanks beyond the length are dropped without an error.
    q.SetSQL("UPDATE Medidas SET V = :v, NV = 'xy   '");
    q.ParamByName("v").AsWideString("abc  ");
    q.ExecSQL();
    q.Open("SELECT V + '|' + NV FROM Medidas");
    EXPECT_EQ(q.Fields(0).AsString(), "abc|xy ");
    // (max) has no limit; a literal and a value from another column are held to the length too.
    q.SetSQL("UPDATE Medidas SET NM = :v, VBM = :b");
    q.ParamByName("v").AsWideString(std::string(100000, 'm'));
    q.ParamByName("b").AsBlob(std::string(100000, '\x7F'));
    q.ExecSQL();
    for (const char* sql : {"UPDATE Medidas SET C = 'abcd'", "UPDATE Medidas SET NV = NM",
                            "INSERT INTO Medidas (NV) SELECT NM FROM Medidas"}) {
        try {
            exec(sql);
            ADD_FAILURE() << sql;
        } catch (const EDatabaseError& e) { EXPECT_EQ(std::string(e.what()), truncated) << sql; }
    }
    q.Open("SELECT COUNT(*), MAX(LEN(NM)) FROM Medidas");
    EXPECT_EQ(q.Fields(0).AsInteger(), 1);
    EXPECT_EQ(q.Fields(1).AsInteger(), 100000);
}

// Several rows written by one statement inside a transaction: when one row does not fit,
// the rows before it are undone too, and the transaction goes on.
TEST_F(TsqlDialectTest, ARefusedMultiRowStatementUndoesItsEarlierRows) {
    exec("CREATE TABLE Nomes (Id int IDENTITY(1,1) NOT NULL PRIMARY KEY, Nome nvarchar(5) NULL)");
    exec("INSERT INTO Nomes (Nome) VALUES ('a'), ('b'), ('c')");
    conn.StartTransaction();
    exec("UPDATE Nomes SET Nome = 'kept' WHERE Id = 1");
    EXPECT_THROW(exec("UPDATE Nomes SET Nome = CASE WHEN Id = 3 THEN 'too long' ELSE 'short' END"), EDatabaseError);
    EXPECT_THROW(exec("INSERT INTO Nomes (Nome) VALUES ('x'), ('y'), ('too long')"), EDatabaseError);
    conn.Commit();
    TFDQuery q(&conn);
    std::string names;
    for (q.Open("SELECT Nome FROM Nomes ORDER BY Id"); !q.Eof(); q.Next()) names += q.Fields(0).AsString() + ",";
    EXPECT_EQ(names, "kept,b,c,");
}

// Each database file has its own catalogue: a table of the same name with other columns in
// another file is translated with that file's columns, whichever file was opened last.
// Two definitions on one file share it: a table one of them creates is known to the
// other's connection already open.
TEST_F(TsqlDialectTest, EachFileIsTranslatedWithItsOwnTablesAndDefinitionsOnOneFileShareThem) {
    const std::string other = (dir_ / "other.db").string();
    FDManager::instance().load_from_text(
        "[DEFAULT]\nDriverID=SQLite\nOpenMode=CreateUTF8\nDatabase=" + (dir_ / "erp.db").string() +
        "\n[Same]\nDriverID=SQLite\nDatabase=" + (dir_ / "." / "erp.db").string() +
        "\n[Other]\nDriverID=SQLite\nOpenMode=CreateUTF8\nDatabase=" + other + "\n");
    TFDConnection same("Same");
    TFDConnection second("Other");
    const auto run = [](TFDConnection& on, std::string_view sql) {
        TFDQuery q(&on);
        q.SetSQL(sql);
        q.ExecSQL();
    };
    const auto read = [](TFDConnection& on) {
        TFDQuery q(&on);
        q.Open("SELECT Valor FROM Itens");
        EXPECT_FALSE(q.Eof());
        return std::pair(q.Fields(0).DataType(), q.Fields(0).AsString());
    };
    run(same, "SELECT 1");  // its connection is open before the table exists
    run(conn, "CREATE TABLE Itens (Valor datetime NULL)");
    run(conn, "INSERT INTO Itens (Valor) VALUES ('2024-03-15 13:45:10')");
    run(second, "CREATE TABLE Itens (Valor nvarchar(20) NULL)");
    run(second, "INSERT INTO Itens (Valor) VALUES ('2024-03-15 13:45:10')");
    for (int round = 0; round < 2; ++round) {
        EXPECT_EQ(read(conn).first, ftDateTime);
        EXPECT_EQ(read(same).first, ftDateTime);
        EXPECT_EQ(read(second), std::pair(ftWideString, std::string("2024-03-15 13:45:10")));
    }
}

// The file's column catalogue is read once for all its connections: one opened while the
// file's schema stays as it was reads none. After DDL of another process (another
// translator on its own connection), a connection opened then reads it again, and its
// translations know the new column's type; so does one opened after this process's DDL.
TEST_F(TsqlDialectTest, CatalogueIsReadAgainOnlyAfterTheSchemaChanged) {
    const std::string file = (dir_ / "erp.db").string();
    FDManager::instance().load_from_text("[DEFAULT]\nDriverID=SQLite\nOpenMode=CreateUTF8\nDatabase=" + file +
                                         "\n[Unpooled]\nDriverID=SQLite\nPooled=False\nDatabase=" + file + "\n");
    exec("CREATE TABLE Itens (Id int NOT NULL)");
    const auto& dialect = dynamic_cast<const TsqlDialect&>(
        *FDManager::instance().runtime("Unpooled")->embedded_file().dialect());
    const auto open_and_read = [](std::string_view sql) {
        TFDConnection fresh("Unpooled");  // each lease opens a connection of its own
        TFDQuery q(&fresh);
        q.Open(sql);
        EXPECT_FALSE(q.Eof()) << sql;
        return q.Fields(q.FieldCount() - 1).DataType();
    };
    open_and_read("SELECT COUNT(*) AS N FROM Itens");  // the first connection since the table was made
    const std::size_t reads = dialect.catalogue_reads();
    for (int i = 0; i < 3; ++i) open_and_read("SELECT COUNT(*) AS N FROM Itens");
    EXPECT_EQ(dialect.catalogue_reads(), reads);

    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &other), SQLITE_OK);
    tsql::run_script(other,
                     "DROP TABLE Itens;\nCREATE TABLE Itens (Id int NOT NULL, Valor datetime NULL);\n"
                     "INSERT INTO Itens (Id, Valor) VALUES (1, '2024-03-15 13:45:10')");
    sqlite3_close(other);
    EXPECT_EQ(open_and_read("SELECT Id, Valor FROM Itens"), ftDateTime);
    EXPECT_EQ(dialect.catalogue_reads(), reads + 1);
    open_and_read("SELECT Id, Valor FROM Itens");
    EXPECT_EQ(dialect.catalogue_reads(), reads + 1);

    exec("DROP TABLE Itens");
    exec("CREATE TABLE Itens (Id int NOT NULL, Valor nvarchar(20) NULL)");
    exec("INSERT INTO Itens (Id, Valor) VALUES (1, '2024-03-15 13:45:10')");
    EXPECT_EQ(open_and_read("SELECT Id, Valor FROM Itens"), ftWideString);
}

}  // namespace
}  // namespace tovrel::data
