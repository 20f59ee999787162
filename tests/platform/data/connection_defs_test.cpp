// The connection definitions file.
#include <gtest/gtest.h>

#include <fstream>

#include "data_test_support.hpp"
#include "platform/data/errors.hpp"

namespace tovrel::data {
namespace {

TEST(ConnectionDefsFile, ParsesSectionsKeysCommentsBomAndCrLf) {
    // The byte order mark stands directly before a comment and must not disturb the first section.
    // A line is split at its first equals sign, so "Encrypt=no;TDS_Version=7.4" stays one value.
    // Outer blanks are trimmed, while ";" and "#" inside the password do not start a comment.
    const auto defs = parse_ini_sections(
        "\xEF\xBB\xBF; comment\r\n[DEFAULT]\r\nDriverID = SQLite\r\nDatabase=demo.db\r\n# other comment\r\n"
        "\r\n[MSSQL_Demo]\r\nDriverID=MSSQL\r\nPassword= p;a#s=s \r\nODBCAdvanced=Encrypt=no;TDS_Version=7.4\r\n"
        "junk line\r\n");
    ASSERT_EQ(defs.size(), 2u);
    const auto& def = defs.at("DEFAULT");
    EXPECT_EQ(def.name, "DEFAULT");
    EXPECT_EQ(def.get("DriverID"), "SQLite");
    // Section and key names are found in any case, though the definition keeps its name as
    // written.
    EXPECT_EQ(def.get("database"), "demo.db");
    const auto& demo = defs.at("mssql_demo");
    EXPECT_EQ(demo.get("Password"), "p;a#s=s");
    EXPECT_EQ(demo.get("ODBCAdvanced"), "Encrypt=no;TDS_Version=7.4");
    EXPECT_EQ(demo.get("Missing", "fallback"), "fallback");
    EXPECT_FALSE(demo.has("junk line"));
}

TEST(ConnectionDefsFile, BareNameResolvesBesideExecutable) {
    EXPECT_EQ(resolve_beside_executable("FDConnectionDefs.ini"), executable_dir() + "FDConnectionDefs.ini");
    EXPECT_EQ(resolve_beside_executable("/etc/x.ini"), "/etc/x.ini");
    // The closing slash is what lets the other checks append a file name directly.
    EXPECT_EQ(executable_dir().back(), '/');
    ConnectionDef def;
    def.params = {{"Database", "tovrel_demo.db"}};
    EXPECT_EQ(sqlite_database_path(def), executable_dir() + "tovrel_demo.db");
    def.params = {{"Database", "/var/lib/tovrel/demo.db"}};
    EXPECT_EQ(sqlite_database_path(def), "/var/lib/tovrel/demo.db");
    def.params.clear();
    // Without a Database entry the path stays empty instead of becoming the executable's
    // directory.
    EXPECT_EQ(sqlite_database_path(def), "");
}

class ManagerTest : public ::testing::Test {
protected:
    // The manager is shared by the whole process, so its definitions, file name and auto-load flag
    // are put back after each test, even a failed one.
    void TearDown() override {
        auto& m = FDManager::instance();
        m.reset();
        m.set_definitions_file("FDConnectionDefs.ini");
        m.set_auto_load(true);
    }
    testing::TempDir dir;
};

TEST_F(ManagerTest, LoadsOnceFromTheFileAndNamesItWhenADefinitionIsMissing) {
    const std::string path = dir.file("defs.ini");
    // The stream is a temporary, closed at the end of this statement, so the file is complete
    // before the manager reads it.
    std::ofstream(path) << "[DEFAULT]\nDriverID=SQLite\nDatabase=a.db\n";
    auto& m = FDManager::instance();
    m.reset();
    m.set_definitions_file(path);
    EXPECT_FALSE(m.definitions_loaded());
    // Setting the file name loads nothing; this first lookup does.
    EXPECT_TRUE(m.contains("default"));
    EXPECT_TRUE(m.definitions_loaded());
    const auto first = m.get("DEFAULT");
    std::ofstream(path) << "[Other]\nDriverID=SQLite\n";  // already loaded: not read again
    EXPECT_EQ(m.get("DEFAULT"), first);
    try {
        m.get("MSSQL_Demo");
        FAIL();
    } catch (const EDatabaseError& e) {
        EXPECT_EQ(std::string(e.what()), "Connection definition [MSSQL_Demo] is not found in [" + path + "]");
    }
}

TEST_F(ManagerTest, MissingFileLoadsNothingAndAutoLoadCanBeOff) {
    auto& m = FDManager::instance();
    m.reset();
    m.set_definitions_file(dir.file("absent.ini"));
    m.set_auto_load(false);
    EXPECT_FALSE(m.contains("DEFAULT"));
    EXPECT_FALSE(m.definitions_loaded());
    // An absent file is no error: the explicit load succeeds, counts as done and leaves no
    // definitions.
    m.load_definitions();
    EXPECT_TRUE(m.definitions_loaded());
    EXPECT_FALSE(m.contains("DEFAULT"));
}

}  // namespace
}  // namespace tovrel::data
