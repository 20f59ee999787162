#include "host/definitions_report.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "platform/data/connection_defs.hpp"

using tovrel::host::embedded_database_files;

namespace {

// A definitions file in a folder of its own, loaded as the service loads it.
class DefinitionsReport : public ::testing::Test {
protected:
    void SetUp() override { std::filesystem::create_directories(dir); }
    void TearDown() override {
        auto& m = tovrel::data::FDManager::instance();
        m.reset();
        m.set_definitions_file("FDConnectionDefs.ini");
        std::filesystem::remove_all(dir);
    }
    void load(const std::string& text) {
        std::ofstream(ini) << text;
        auto& m = tovrel::data::FDManager::instance();
        m.reset();
        m.set_definitions_file(ini.string());
        m.load_definitions();
    }
    void load_none() {
        auto& m = tovrel::data::FDManager::instance();
        m.reset();
        m.set_definitions_file((dir / "missing.ini").string());
        m.load_definitions();
    }
    const std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                      ("tovrel-defs-" + std::to_string(::getpid()));
    const std::filesystem::path ini = dir / "FDConnectionDefs.ini";
};

}  // namespace

TEST_F(DefinitionsReport, EmbeddedDatabaseFiles) {
    load(
        "; comment\n[DEFAULT]\nDriverID = SQLite\nDatabase=demo.db\n\n"
        "[MSSQL_Demo]\ndriverid=sqlite\nDatabase=./demo.db\n"
        "[Prod]\nDriverID=MSSQL\nServer=db\nDatabase=Tovrel\n"
        "[Other]\nDriverID=SQLite\nDatabase=/var/lib/x.db\n");
    auto files = embedded_database_files();
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(files[0], dir / "demo.db");
    EXPECT_EQ(files[1], std::filesystem::path("/var/lib/x.db"));
    load_none();
    EXPECT_TRUE(embedded_database_files().empty());
}

// The ready message names each definition's database and never its password.
TEST_F(DefinitionsReport, SummariesNameTheDatabaseAndNoPassword) {
    load(
        "[DEFAULT]\nDriverID=SQLite\nDatabase=demo.db\n"
        "[MSSQL_Demo]\nDriverID=MSSQL\nServer=db.example\nPort=1433\nDatabase=TOVREL\n"
        "User_Name=api\nPassword=s3cr3t;#x\n");
    const std::vector<std::string> expected{
        "DEFAULT: embedded database " + (dir / "demo.db").string(),
        "MSSQL_Demo: SQL Server db.example:1433, database TOVREL, user api (ODBC driver FreeTDS)"};
    EXPECT_EQ(tovrel::host::connection_summaries(), expected);
    load_none();
    EXPECT_TRUE(tovrel::host::connection_summaries().empty());
}

// Keys another installation wrote are named once, by definition; the service's own are not.
TEST_F(DefinitionsReport, UnusedKeysAreListedByDefinition) {
    load(
        "[DEFAULT]\nDriverID=SQLite\nDatabase=demo.db\nLockingMode=Normal\nbusytimeout=5\nMonitorBy=Remote\n"
        "[MSSQL_Demo]\nDriverID=MSSQL\nServer=db\nPassword=x\nLoginTimeout=3\n");
    EXPECT_EQ(tovrel::host::unused_key_lines(), std::vector<std::string>{"[DEFAULT] LockingMode, MonitorBy"});
}

// Keys set where the definition's driver does not use them are named once per definition
// with its driver; keys every driver reads (StatementTimeout) and empty ones are not.
TEST_F(DefinitionsReport, KeysTheDriverDoesNotUseAreListedByDefinition) {
    load(
        "[DEFAULT]\nDriverID=SQLite\nDatabase=demo.db\nServer=db\nLoginTimeout=3\nStatementTimeout=100\n"
        "[MSSQL_Demo]\nDriverID=MSSQL\nServer=db\nBusyTimeout=100\nOpenMode=\nStatementTimeout=100\n"
        "[Spare]\nDriverID=MSSQL\nServer=db\nLoginTimeout=3\n");
    EXPECT_EQ(tovrel::host::ignored_key_lines(),
              (std::vector<std::string>{"[DEFAULT] LoginTimeout, Server (DriverID=SQLite)",
                                        "[MSSQL_Demo] BusyTimeout (DriverID=MSSQL)"}));
}
