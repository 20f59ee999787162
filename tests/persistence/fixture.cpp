/*
 * Builds and tears down the database each persistence test runs on. SetUp creates a new SQLite
 * file, runs the T-SQL schema through the translator on a raw handle, closes it, and only then
 * loads the "DEFAULT" definition and registers the thread's connection. exec and scalar go through
 * that registered connection, while stored opens the file on its own handle to show values as they
 * are kept on disk.
 */
#include "persistence/fixture.hpp"

#include <sqlite3.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>

#include "platform/data/connection_defs.hpp"
#include "platform/data/tsql/translator.hpp"

namespace tovrel::persistence::testing {

// T-SQL, created through the translator that the embedded backend speaks through.
const char* const fixture_schema = R"sql(
CREATE TABLE [Bancos] (
  [Banco] nvarchar(10) NULL,
  [IdBanco] int IDENTITY(1,1) NOT NULL PRIMARY KEY,
  [NomeBanco] nvarchar(100) NULL,
  [Ativa] bit NULL,
  [multa_dia] real NULL);
CREATE TABLE [AllTypes] (
  [IdAll] int IDENTITY(1,1) NOT NULL PRIMARY KEY,
  [Texto] nvarchar(max) NULL,
  [Byte8] tinyint NULL,
  [Small16] smallint NULL,
  [Int32v] int NULL,
  [Single32] real NULL,
  [Double64] float NULL,
  [Dinheiro] money NULL,
  [Flag] bit NULL,
  [Quando] datetime NULL,
  [Rg] uniqueidentifier NULL,
  [Ref] int NULL);
CREATE TABLE [Datas] (
  [IdData] int IDENTITY(1,1) NOT NULL PRIMARY KEY,
  [D] date NULL,
  [DT] datetime NULL);
CREATE TABLE [Renamed] (
  [IdRen] int IDENTITY(1,1) NOT NULL PRIMARY KEY,
  [LK_Texto] nvarchar(50) NULL,
  [TLiberou] bit NULL);
)sql";

void DatabaseTest::SetUp() {
    // The process id separates parallel test processes and the counter separates tests within one,
    // giving names ending in _0.db, _1.db and so on.
    static std::atomic<int> counter{0};
    database_path = (std::filesystem::temp_directory_path() /
                     ("tovrel_persistence_" + std::to_string(::getpid()) + "_" + std::to_string(counter++) + ".db"))
                        .string();
    std::filesystem::remove(database_path);
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(database_path.c_str(), &db), SQLITE_OK);
    std::string error;
    // The error text is kept rather than asserted at once, because ASSERT returns from SetUp and
    // would skip closing the handle.
    try {
        tsql::run_script(db, fixture_schema);
    } catch (const std::exception& e) { error = e.what(); }
    sqlite3_close(db);
    ASSERT_EQ(error, "");

    data::FDManager::instance().load_from_text("[DEFAULT]\nDriverID=SQLite\nDatabase=" + database_path + "\n");
    ActiveRecordConnectionsRegistry().AddDefaultConnection("DEFAULT");
}

void DatabaseTest::TearDown() {
    // The connection goes before its files do. The false argument tolerates tests that have
    // already removed it.
    ActiveRecordConnectionsRegistry().RemoveDefaultConnection(false);
    std::filesystem::remove(database_path);
    // SQLite keeps these companion files beside the database in WAL mode; removing one that does
    // not exist is no error.
    std::filesystem::remove(database_path + "-wal");
    std::filesystem::remove(database_path + "-shm");
}

void DatabaseTest::exec(const std::string& sql) {
    data::TFDQuery q(ActiveRecordConnectionsRegistry().GetCurrent(true));
    q.SetSQL(sql);
    q.ExecSQL();
}

std::string DatabaseTest::stored(const std::string& sqlite_sql) {
    sqlite3* db = nullptr;
    sqlite3_open_v2(database_path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* statement = nullptr;
    // This stays the result when the statement does not compile.
    std::string out = "<error>";
    if (sqlite3_prepare_v2(db, sqlite_sql.c_str(), -1, &statement, nullptr) == SQLITE_OK) {
        const int rc = sqlite3_step(statement);
        if (rc != SQLITE_ROW) out = "<none>";
        else if (sqlite3_column_type(statement, 0) == SQLITE_NULL) out = "<null>";
        else out = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
    }
    // The text was copied into out before this point, since finalizing frees the column's memory.
    // The statement must be finalized before the close, which SQLite refuses while statements
    // remain.
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return out;
}

std::string DatabaseTest::scalar(const std::string& sql) {
    data::TFDQuery q(ActiveRecordConnectionsRegistry().GetCurrent(true));
    q.Open(sql);
    if (q.Eof()) return "<none>";
    return q.Fields(0).IsNull() ? "<null>" : q.Fields(0).AsString();
}

}  // namespace tovrel::persistence::testing
