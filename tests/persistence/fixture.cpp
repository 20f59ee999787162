#include "persistence/fixture.hpp"

#include <sqlite3.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>

#include "platform/data/connection_defs.hpp"

namespace tovrel::persistence::testing {

const char* const fixture_schema = R"sql(
CREATE TABLE [Bancos] (
  [Banco] nvarchar(10) NULL,
  [IdBanco] INTEGER PRIMARY KEY,
  [NomeBanco] nvarchar(100) NULL,
  [Ativa] bit NULL,
  [multa_dia] float NULL);
CREATE TABLE [AllTypes] (
  [IdAll] INTEGER PRIMARY KEY,
  [Texto] ntext NULL,
  [Byte8] tinyint NULL,
  [Small16] smallint NULL,
  [Int32v] int NULL,
  [Single32] float NULL,
  [Double64] float NULL,
  [Dinheiro] money NULL,
  [Flag] bit NULL,
  [Quando] datetime NULL,
  [Rg] uniqueidentifier NULL,
  [Ref] int NULL);
CREATE TABLE [Datas] (
  [IdData] INTEGER PRIMARY KEY,
  [D] date NULL,
  [DT] datetime NULL);
CREATE TABLE [Renamed] (
  [IdRen] INTEGER PRIMARY KEY,
  [LK_Texto] nvarchar(50) NULL,
  [TLiberou] bit NULL);
)sql";

void DatabaseTest::SetUp() {
    static std::atomic<int> counter{0};
    database_path = (std::filesystem::temp_directory_path() /
                     ("tovrel_persistence_" + std::to_string(::getpid()) + "_" + std::to_string(counter++) + ".db"))
                        .string();
    std::filesystem::remove(database_path);
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(database_path.c_str(), &db), SQLITE_OK);
    char* error = nullptr;
    const int rc = sqlite3_exec(db, fixture_schema, nullptr, nullptr, &error);
    const std::string message = error ? error : "";
    sqlite3_free(error);
    sqlite3_close(db);
    ASSERT_EQ(rc, SQLITE_OK) << message;

    data::FDManager::instance().load_from_text("[DEFAULT]\nDriverID=SQLite\nDatabase=" + database_path + "\n");
    ActiveRecordConnectionsRegistry().AddDefaultConnection("DEFAULT");
}

void DatabaseTest::TearDown() {
    ActiveRecordConnectionsRegistry().RemoveDefaultConnection(false);
    std::filesystem::remove(database_path);
    std::filesystem::remove(database_path + "-wal");
    std::filesystem::remove(database_path + "-shm");
}

void DatabaseTest::exec(const std::string& sql) {
    data::TFDQuery q(ActiveRecordConnectionsRegistry().GetCurrent(true));
    q.SetSQL(sql);
    q.ExecSQL();
}

std::string DatabaseTest::scalar(const std::string& sql) {
    data::TFDQuery q(ActiveRecordConnectionsRegistry().GetCurrent(true));
    q.Open(sql);
    if (q.Eof()) return "<none>";
    return q.Fields(0).IsNull() ? "<null>" : q.Fields(0).AsString();
}

}  // namespace tovrel::persistence::testing
