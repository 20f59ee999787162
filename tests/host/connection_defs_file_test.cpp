/*
 * Writes small definitions files into a temporary folder named by the process id and compares what
 * the two report functions return for them. The functions read the file from disk; a second call
 * with a path that does not exist must give an empty result.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "host/connection_defs_file.hpp"

using tovrel::host::embedded_database_files;

TEST(ConnectionDefsFile, EmbeddedDatabaseFiles) {
    auto dir = std::filesystem::temp_directory_path() / ("tovrel-defs-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    auto ini = dir / "FDConnectionDefs.ini";
    // The stream is a temporary, so the file is flushed and closed at the semicolon, before
    // anything reads it. Prod is left out for its driver, and demo.db and ./demo.db count as one
    // file, so four sections give two paths.
    std::ofstream(ini) << "; comment\n[DEFAULT]\nDriverID = SQLite\nDatabase=demo.db\n\n"
                          "[MSSQL_Demo]\ndriverid=sqlite\nDatabase=./demo.db\n"
                          "[Prod]\nDriverID=MSSQL\nServer=db\nDatabase=Tovrel\n"
                          "[Other]\nDriverID=SQLite\nDatabase=/var/lib/x.db\n";
    auto files = embedded_database_files(ini);
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(files[0], dir / "demo.db");
    EXPECT_EQ(files[1], std::filesystem::path("/var/lib/x.db"));
    EXPECT_TRUE(embedded_database_files(dir / "missing.ini").empty());
    std::filesystem::remove_all(dir);
}

// The ready message names each definition's database and never its password.
TEST(ConnectionDefsFile, SummariesNameTheDatabaseAndNoPassword) {
    auto dir = std::filesystem::temp_directory_path() / ("tovrel-sum-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    auto ini = dir / "FDConnectionDefs.ini";
    std::ofstream(ini) << "[DEFAULT]\nDriverID=SQLite\nDatabase=demo.db\n"
                          "[MSSQL_Demo]\nDriverID=MSSQL\nServer=db.example\nPort=1433\nDatabase=TOVREL\n"
                          "User_Name=api\nPassword=s3cr3t;#x\n";
    // Whole strings are compared, so a password anywhere in a line would fail the case.
    const std::vector<std::string> expected{
        "DEFAULT: embedded database " + (dir / "demo.db").string(),
        "MSSQL_Demo: SQL Server db.example:1433, database TOVREL, user api (ODBC driver FreeTDS)"};
    EXPECT_EQ(tovrel::host::connection_summaries(ini), expected);
    EXPECT_TRUE(tovrel::host::connection_summaries(dir / "missing.ini").empty());
    std::filesystem::remove_all(dir);
}
