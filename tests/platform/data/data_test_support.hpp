#pragma once
// A fresh folder and connection definitions for each test.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include "platform/data/connection_defs.hpp"
#include "platform/data/embedded_file.hpp"
#include "platform/data/field_types.hpp"
#include "platform/data/query.hpp"
#include "platform/data/sqlite_dialect.hpp"

namespace tovrel::data {
inline void PrintTo(TFieldType t, std::ostream* os) { *os << field_type_name(t); }
}  // namespace tovrel::data

namespace tovrel::data::testing {

inline const std::string too_many_parameters =
    "The incoming request has too many parameters. The server supports a maximum of 2100 parameters. "
    "Reduce the number of parameters and resend the request.";

// Inserts one row into Tipos with a text of `places` parameter markers, each set to 1.
inline void insert_with_parameters(TFDQuery& q, std::size_t places) {
    std::string sql = "INSERT INTO Tipos (I) SELECT 1 WHERE 1 IN (";
    for (std::size_t i = 0; i < places; ++i) sql += (i == 0 ? ":P" : ", :P") + std::to_string(i);
    q.SetSQL(sql + ")");
    for (auto& p : q.Params()) p.AsInteger(1);
    q.ExecSQL();
}

// SQL Server's limit of 2,100 parameters holds on every backend: a longer text is refused
// with SQL Server's message before it reaches the database, and the connection goes on.
inline void expect_parameter_limit(TFDConnection& conn, const std::function<int()>& rows) {
    TFDQuery q(&conn);
    conn.StartTransaction();
    try {
        insert_with_parameters(q, max_parameter_places + 1);
        ADD_FAILURE() << "2101 parameters ran";
    } catch (const EDBEngineError& e) { EXPECT_EQ(e.what(), too_many_parameters); }
    conn.Commit();
    EXPECT_EQ(rows(), 0);
    insert_with_parameters(q, max_parameter_places);
    EXPECT_EQ(rows(), 1);
}

class TempDir {
public:
    TempDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "tovrel-data-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
    }
    ~TempDir() { std::filesystem::remove_all(path_); }
    std::string file(const std::string& name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

// Definitions "DEFAULT" (creating the file) and "MSSQL_Demo" on one SQLite database.
// These tests speak SQLite's own SQL, so their file has the pass-through dialect.
class SqliteDbTest : public ::testing::Test {
protected:
    void SetUp() override { use_dialect(std::make_shared<PassThroughDialect>()); }
    void TearDown() override { FDManager::instance().reset(); }
    void define(const std::string& extra = "") {
        FDManager::instance().load_from_text("[DEFAULT]\nDriverID=SQLite\nOpenMode=CreateUTF8\nDatabase=" + db_path() +
                                             "\n" + extra + "\n[MSSQL_Demo]\nDriverID=SQLite\nDatabase=" + db_path() +
                                             "\n" + extra + "\n");
    }
    // The file's state made anew with `dialect`, and the definitions on it: every
    // connection to the file must be closed before.
    void use_dialect(std::shared_ptr<SqliteDialect> dialect) {
        FDManager::instance().reset();
        file_.reset();
        file_ = embedded_file(db_path(), std::move(dialect));
        define();
    }
    std::string db_path() const { return dir.file("test.db"); }
    TempDir dir;

private:
    std::shared_ptr<EmbeddedFile> file_;
};

// What the money column M of table Tipos gives back as Currency once it holds `stored`
// (an SQL literal): the amount's text, or the error that refuses it. The cases show a
// backend's conversion at the edges of Currency's range.
struct MoneyCase {
    const char* stored;
    const char* read;  // the amount, or a part of the error
};
inline constexpr MoneyCase money_edge_cases[] = {
    {"12.5", "12.5"},
    {"922337203685477", "922337203685477"},
    {"-922337203685477", "-922337203685477"},
    {"922337203685478", "is outside the currency range"},
    {"-922337203685478", "is outside the currency range"},
    {"1e300", "is outside the currency range"},
    {"-1e300", "is outside the currency range"},
};
inline std::string money_read_back(TFDConnection& conn, const std::string& stored) {
    TFDQuery q(&conn);
    q.SetSQL("DELETE FROM Tipos");
    q.ExecSQL();
    q.SetSQL("INSERT INTO Tipos (M) VALUES (" + stored + ")");
    q.ExecSQL();
    try {
        q.Open("SELECT M FROM Tipos");
        const DataValue v = q.Fields(0).Value();
        return (std::holds_alternative<Currency>(v) ? "" : "not a Currency: ") + value_as_string(v);
    } catch (const EDatabaseError& e) { return e.what(); }
}
inline void expect_money_edges(TFDConnection& conn) {
    for (const MoneyCase& c : money_edge_cases) {
        const std::string read = money_read_back(conn, c.stored);
        if (std::string_view(c.read).find(' ') == std::string_view::npos) EXPECT_EQ(read, c.read) << c.stored;
        else EXPECT_NE(read.find(c.read), std::string::npos) << c.stored << ": " << read;
    }
}

}  // namespace tovrel::data::testing
