// The settings of a definition, read once: every key, its default and what it accepts;
// and the start, which refuses a definitions file that would only fail requests.
#include "platform/data/connection_settings.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "data_test_support.hpp"
#include "platform/data/backend.hpp"

namespace tovrel::data {
namespace {

ConnectionDef definition(std::map<std::string, std::string, text::ILessAscii> params) {
    ConnectionDef def;
    def.name = "DEFAULT";
    def.params = std::move(params);
    return def;
}

TEST(ConnectionSettings, DefaultsAndValuesAsWritten) {
    const auto cores = static_cast<long>(std::max(1u, std::thread::hardware_concurrency()));
    const ConnectionSettings d = read_settings(
        definition({{"DriverID", "SQLite"}, {"Database", "/d/x.db"}, {"BusyTimeout", ""}}));
    EXPECT_TRUE(d.pooled);
    EXPECT_EQ(d.pool_maximum_items, 50);
    EXPECT_EQ(d.pool_wait_timeout_ms, 30000);
    EXPECT_EQ(d.statement_cache_size, 64);
    EXPECT_EQ(d.pool_maximum_age_ms, 1800000);
    EXPECT_EQ(d.database, "/d/x.db");
    EXPECT_EQ(d.open_mode, OpenMode::read_write);
    EXPECT_EQ(d.busy_timeout_ms, 10000);  // empty: the default
    EXPECT_EQ(d.statement_timeout_ms, 30000);
    EXPECT_EQ(d.cache_size_kib, 512);
    EXPECT_EQ(d.heap_limit_mb, 192);
    EXPECT_EQ(d.max_long_statements, std::max(2L, cores / 2));
    EXPECT_FALSE(d.foreign_keys);
    EXPECT_EQ(d.login_timeout_s, 15);

    const ConnectionSettings s = read_settings(definition({{"pooled", "false"},
                                                           {"POOL_MaximumItems", " 7"},
                                                           {"POOL_WaitTimeout", "0"},
                                                           {"POOL_MaximumAge", "0"},
                                                           {"StatementCacheSize", "0"},
                                                           {"OpenMode", "createutf8"},
                                                           {"BusyTimeout", "+250"},
                                                           {"StatementTimeout", "0"},
                                                           {"CacheSize", "64"},
                                                           {"HeapLimit", "8"},
                                                           {"MaxLongStatements", "1"},
                                                           {"ForeignKeys", "On"},
                                                           {"LoginTimeout", "1"}}));
    EXPECT_FALSE(s.pooled);
    EXPECT_EQ(s.pool_maximum_items, 7);
    EXPECT_EQ(s.pool_wait_timeout_ms, 0);
    EXPECT_EQ(s.pool_maximum_age_ms, 0);
    EXPECT_EQ(s.statement_cache_size, 0);
    EXPECT_EQ(s.open_mode, OpenMode::create);
    EXPECT_EQ(s.busy_timeout_ms, 250);
    EXPECT_EQ(s.statement_timeout_ms, 0);
    EXPECT_EQ(s.cache_size_kib, 64);
    EXPECT_EQ(s.heap_limit_mb, 8);
    EXPECT_EQ(s.max_long_statements, 1);
    EXPECT_TRUE(s.foreign_keys);
    EXPECT_EQ(s.login_timeout_s, 1);
    EXPECT_EQ(read_settings(definition({{"OpenMode", "ReadOnly"}})).open_mode, OpenMode::read_only);
    EXPECT_EQ(read_settings(definition({{"OpenMode", "CreateUTF16"}})).open_mode, OpenMode::create);
}

// Every key that takes a number refuses non-numbers, units, negatives and values out of
// its range; every key of named values refuses any other name.
TEST(ConnectionSettings, BadValuesAreRefusedWithWhatTheKeyAccepts) {
    struct Case {
        const char* key;
        long min;
    };
    const Case numbers[] = {{"POOL_MaximumItems", 1}, {"POOL_WaitTimeout", 0},  {"StatementCacheSize", 0},
                            {"BusyTimeout", 0},       {"StatementTimeout", 0},  {"CacheSize", 64},
                            {"HeapLimit", 8},         {"MaxLongStatements", 1}, {"LoginTimeout", 1},
                            {"POOL_MaximumAge", 0}};
    const auto expect_refused = [](const char* key, const std::string& value, const std::string& accepted) {
        try {
            read_settings(definition({{"DriverID", "SQLite"}, {"Database", "x.db"}, {key, value}}));
            ADD_FAILURE() << key << "=" << value;
        } catch (const EInvalidSetting& e) {
            EXPECT_EQ(std::string(e.what()),
                      "Invalid value [" + value + "] of " + key + " in connection definition [DEFAULT]");
            EXPECT_EQ(e.accepted(), accepted) << key;
            EXPECT_EQ(e.reason_in("/srv/FDConnectionDefs.ini"), std::string(e.what()) +
                                                                    " of /srv/FDConnectionDefs.ini: accepted is " +
                                                                    accepted + ", or nothing for the default");
        }
    };
    for (const Case& c : numbers) {
        const std::string accepted = "a whole number from " + std::to_string(c.min) + " to 1073741824";
        for (const std::string& value : std::initializer_list<std::string>{
                 "abc", "-5", "10s", "1.5", "0x10", "1073741825", "99999999999999999999", std::to_string(c.min - 1)})
            expect_refused(c.key, value, accepted);
    }
    expect_refused("Pooled", "Yes", "one of True, False, 1, 0");
    expect_refused("ForeignKeys", "1", "one of True, False, On, Off");
    expect_refused("OpenMode", "Write", "one of ReadWrite, CreateUTF8, CreateUTF16, Create, ReadOnly");
}

// An in-memory database would be one per connection: the pool's connections and the
// shared writer would each see an empty database of their own.
TEST(ConnectionSettings, InMemoryDatabaseIsRefused) {
    const std::string accepted = "the path of a database file (an in-memory database is not served)";
    for (const char* memory :
         {":memory:", "file::memory:", "file::memory:?cache=shared", "file:demo?mode=memory&cache=shared"}) {
        try {
            read_settings(definition({{"DriverID", "SQLite"}, {"Database", memory}}));
            ADD_FAILURE() << memory;
        } catch (const EInvalidSetting& e) {
            EXPECT_EQ(std::string(e.what()),
                      std::string("Invalid value [") + memory + "] of Database in connection definition [DEFAULT]");
            EXPECT_EQ(e.accepted(), accepted);
        }
    }
    // Another driver's Database is the server's database name.
    EXPECT_NO_THROW(read_settings(definition({{"DriverID", "MSSQL"}, {"Database", ":memory:"}})));
    EXPECT_EQ(read_settings(definition({{"DriverID", "SQLite"}, {"Database", "file:/d/x.db?mode=ro"}})).database,
              "file:/d/x.db?mode=ro");
}

class StartLoading : public ::testing::Test {
protected:
    void TearDown() override {
        auto& m = FDManager::instance();
        m.reset();
        m.set_definitions_file("FDConnectionDefs.ini");
        m.set_auto_load(true);
    }
    // Loads `text` as the service's start does; the reason it refuses, or "" when it loads.
    std::string start_with(const std::string& text) {
        std::ofstream(path) << text;
        return start_from(path);
    }
    std::string start_from(const std::string& file) {
        auto& m = FDManager::instance();
        m.reset();
        m.set_definitions_file(file);
        try {
            m.load_for_start({"DEFAULT", "MSSQL_Demo"});
            return "";
        } catch (const EDatabaseError& e) { return e.what(); }
    }
    testing::TempDir dir;
    const std::string path = dir.file("FDConnectionDefs.ini");
    const std::string both = "[DEFAULT]\nDriverID=SQLite\nDatabase=a.db\n[MSSQL_Demo]\nDriverID=SQLite\nDatabase=a.db\n";
};

TEST_F(StartLoading, MissingFileOrDefinitionRefusesTheStart) {
    EXPECT_EQ(start_from(dir.file("absent.ini")),
              "The connection definitions file [" + dir.file("absent.ini") + "] is missing");
    EXPECT_EQ(start_with("[DEFAULT]\nDriverID=SQLite\nDatabase=a.db\n"),
              "Connection definition [MSSQL_Demo] is not found in [" + path + "]");
    EXPECT_EQ(start_with("[MSSQL_Demo]\nDriverID=SQLite\nDatabase=a.db\n"),
              "Connection definition [DEFAULT] is not found in [" + path + "]");
    EXPECT_EQ(start_with(""), "Connection definition [DEFAULT] is not found in [" + path + "]");
    EXPECT_EQ(start_with(both), "");
    EXPECT_TRUE(FDManager::instance().definitions_loaded());
    EXPECT_EQ(sqlite_database_path(*FDManager::instance().get("DEFAULT")), dir.file("a.db"));  // beside the file
}

// A bad value in any definition, used by the resources or not, refuses the start and
// names the file, the section, the key, the value and what the key accepts.
TEST_F(StartLoading, BadValueRefusesTheStartWithItsReason) {
    EXPECT_EQ(start_with(both + "[Spare]\nDriverID=MSSQL\nLoginTimeout=15s\n"),
              "Invalid value [15s] of LoginTimeout in connection definition [Spare] of " + path +
                  ": accepted is a whole number from 1 to 1073741824, or nothing for the default");
    EXPECT_EQ(
        start_with("[DEFAULT]\nDriverID=SQLite\nDatabase=:memory:\n[MSSQL_Demo]\nDriverID=SQLite\nDatabase=a.db\n"),
        "Invalid value [:memory:] of Database in connection definition [DEFAULT] of " + path +
            ": accepted is the path of a database file (an in-memory database is not served), or nothing for the default");
    EXPECT_FALSE(FDManager::instance().definitions_loaded());
}

// What a Windows installation's file carries beyond the keys this service reads is kept.
TEST_F(StartLoading, WindowsFileWithKeysNotReadStarts) {
    const std::string windows =
        "\xEF\xBB\xBF[DEFAULT]\r\nDriverID=MSSQL\r\nServer=SRV\\SQLEXPRESS\r\nDatabase=TOVREL\r\nUser_Name=sa\r\n"
        "Password=x\r\nOSAuthent=No\r\nApplicationName=Tovrel\r\nWorkstation=PC01\r\nMARS=yes\r\n"
        "MetaDefSchema=dbo\r\nMonitorBy=Remote\r\nPooled=True\r\nPOOL_MaximumItems=100\r\n\r\n"
        "[MSSQL_Demo]\r\nDriverID=MSSQL\r\nServer=SRV\r\nDatabase=DEMO\r\nLoginTimeout=30\r\nLockingMode=Normal\r\n";
    EXPECT_EQ(start_with(windows), "");
    const auto def = FDManager::instance().get("DEFAULT");
    EXPECT_EQ(def->get("MonitorBy"), "Remote");
    EXPECT_EQ(unused_keys(*def), (std::vector<std::string>{"ApplicationName", "MARS", "MetaDefSchema", "MonitorBy",
                                                           "OSAuthent", "Workstation"}));
}

// Loaded outside the start (tools, tests), a bad value fails the leases on its definition
// only, with the message requests have always carried.
TEST_F(StartLoading, OutsideTheStartABadValueFailsLeasesOnItsDefinition) {
    FDManager::instance().load_from_text(
        "[DEFAULT]\nDriverID=SQLite\nDatabase=:memory:\n[Other]\nDriverID=SQLite\nBusyTimeout=-5\n");
    for (const char* name : {"DEFAULT", "Other"}) {
        TFDConnection c(name);
        EXPECT_THROW(c.Open(), EInvalidSetting) << name;
        EXPECT_FALSE(c.Connected());
    }
}

}  // namespace
}  // namespace tovrel::data
