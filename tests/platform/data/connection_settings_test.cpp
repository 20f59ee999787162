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

// Checks how a connection definition becomes typed settings and what happens when it cannot. The
// first group of tests builds a ConnectionDef in memory, under the fixed name DEFAULT that the
// expected messages repeat, and passes it to read_settings, comparing the result or the
// EInvalidSetting it throws. The SettingsTable tests then hold the table from setting_keys()
// against the reader's real defaults and against the README. The StartLoading tests go through the
// FDManager singleton with real files, so its state has to be reset around each load.
ConnectionDef definition(std::map<std::string, std::string, text::ILessAscii> params) {
    ConnectionDef def;
    def.name = "DEFAULT";
    def.params = std::move(params);
    return def;
}

TEST(ConnectionSettings, DefaultsAndValuesAsWritten) {
    // hardware_concurrency() may return 0 when the count is unknown, so it is raised to 1 first.
    // The expected default is half the cores but at least 2: 16 cores give 8, while 1 or 2 cores
    // give 2.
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

    // The spellings are varied on purpose: "pooled", "createutf8" and "On" show that case does not
    // matter, " 7" that a leading space is dropped, and "+250" that a plus sign is read as 250.
    // Several numbers sit on the lowest value their key accepts, such as 64 for CacheSize and 8
    // for HeapLimit, so a bound raised by one would fail here.
    const ConnectionSettings s = read_settings(definition({{"DriverID", "SQLite"},
                                                           {"Database", "/d/x.db"},
                                                           {"pooled", "false"},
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
    // CreateUTF8 above and CreateUTF16 here end in the same OpenMode::create, so the encoding in
    // the name does not survive into open_mode.
    const auto with_open_mode = [](const char* mode) {
        return read_settings(definition({{"DriverID", "SQLite"}, {"Database", "/d/x.db"}, {"OpenMode", mode}}));
    };
    EXPECT_EQ(with_open_mode("ReadOnly").open_mode, OpenMode::read_only);
    EXPECT_EQ(with_open_mode("CreateUTF16").open_mode, OpenMode::create);
}

// Every key that takes a number refuses non-numbers, units, negatives and values out of
// its range; every key of named values refuses any other name.
TEST(ConnectionSettings, BadValuesAreRefusedWithWhatTheKeyAccepts) {
    struct Case {
        const char* key;
        // The lowest accepted value. The test builds both the expected message and the value just
        // below the range from it; the upper bound is the same for all of these keys.
        long min;
    };
    const Case numbers[] = {{"POOL_MaximumItems", 1}, {"POOL_WaitTimeout", 0},  {"StatementCacheSize", 0},
                            {"BusyTimeout", 0},       {"StatementTimeout", 0},  {"CacheSize", 64},
                            {"HeapLimit", 8},         {"MaxLongStatements", 1}, {"LoginTimeout", 1},
                            {"POOL_MaximumAge", 0}};
    // Puts one bad value into an otherwise valid SQLite definition, so that the refusal can only
    // come from `key`. A map holds one value per key, so `key` must not be DriverID or Database,
    // which are already in the list.
    const auto expect_refused = [](const char* key, const std::string& value, const std::string& accepted) {
        try {
            read_settings(definition({{"DriverID", "SQLite"}, {"Database", "x.db"}, {key, value}}));
            ADD_FAILURE() << key << "=" << value;
        } catch (const EInvalidSetting& e) {
            // what() names the value, key and definition but no file, because read_settings is
            // given only a definition. reason_in adds the file and the accepted values, and for
            // these keys also offers an empty value as the way to the default.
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
        // The last three values test the edges: 1073741825 is one above the maximum, the
        // twenty-digit number does not fit in 64 bits and so must be refused rather than wrap, and
        // min - 1 is one below the range, for example "63" for CacheSize or "-1" for BusyTimeout.
        for (const std::string& value : std::initializer_list<std::string>{
                 "abc", "-5", "10s", "1.5", "0x10", "1073741825", "99999999999999999999", std::to_string(c.min - 1)})
            expect_refused(c.key, value, accepted);
    }
    // The two switches accept different words: Pooled takes 1 and 0 but not On and Off, and
    // ForeignKeys the reverse. That is why "1" is a bad value on the next line although Pooled
    // would take it.
    expect_refused("Pooled", "Yes", "one of True, False, 1, 0");
    expect_refused("ForeignKeys", "1", "one of True, False, On, Off");
    // "Write" is the tail of ReadWrite, so this also shows that a name must match whole.
    expect_refused("OpenMode", "Write", "one of ReadWrite, CreateUTF8, CreateUTF16, Create, ReadOnly");
}

// An in-memory database would be one per connection: the pool's connections and the
// shared writer would each see an empty database of their own.
TEST(ConnectionSettings, InMemoryDatabaseIsRefused) {
    const std::string accepted = "the path of a database file (an in-memory database is not served)";
    // SQLite has several ways to ask for memory: the bare name, the same name as a URI with or
    // without parameters, and a named URI whose mode parameter says so. The last has no ":memory:"
    // in it, so looking for that text alone would let it through.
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
    // A file: URI as such is accepted, and its parameters are kept: only the in-memory forms are
    // refused.
    EXPECT_EQ(read_settings(definition({{"DriverID", "SQLite"}, {"Database", "file:/d/x.db?mode=ro"}})).database,
              "file:/d/x.db?mode=ro");
}

// DriverID is read once into the driver; Database once into the file of an SQLite
// definition (normalised, beside the definitions file when relative) or the database
// name of an ODBC one; the ODBC fields once, with their one default.
TEST(ConnectionSettings, DriverDatabaseAndOdbcFieldsAreTyped) {
    struct Case {
        std::map<std::string, std::string, text::ILessAscii> params;
        Driver driver;
        // Stays empty for an ODBC definition, whose database name goes into odbc instead.
        std::string database;  // the SQLite file
        OdbcSettings odbc;
    };
    // Relative paths are joined to the definition's folder and then normalised:
    // "./data/../demo.db" in /srv/tovrel/ becomes /srv/tovrel/demo.db. A file: URI is left exactly
    // as written, even when the name in it is relative. The last case fills OdbcSettings by
    // position, so its values must stay in the order of that struct's fields; its password "p;w"
    // shows that a semicolon is kept unchanged at this stage.
    const Case cases[] = {
        {{{"DriverID", "SQLite"}, {"Database", "demo.db"}}, Driver::sqlite, "/srv/tovrel/demo.db", {}},
        {{{"DriverID", " sqlite"}, {"Database", "./data/../demo.db"}}, Driver::sqlite, "/srv/tovrel/demo.db", {}},
        {{{"DriverID", "SQLITE"}, {"Database", "/var//lib/./x.db"}}, Driver::sqlite, "/var/lib/x.db", {}},
        {{{"DriverID", "SQLite"}, {"Database", "file:x.db?mode=ro"}}, Driver::sqlite, "file:x.db?mode=ro", {}},
        // ODBC fields on an SQLite definition are not read.
        {{{"DriverID", "SQLite"}, {"Database", "a.db"}, {"Server", "db"}, {"ODBCDriver", "X"}},
         Driver::sqlite,
         "/srv/tovrel/a.db",
         {}},
        {{{"DriverID", "MSSQL"}}, Driver::mssql, "", {}},
        {{{"DriverID", "mssql"}, {"ODBCDriver", ""}}, Driver::mssql, "", {.driver = "FreeTDS"}},
        {{{"DriverID", "ODBC"},
          {"Database", "TOVREL"},
          {"Server", "db"},
          {"Port", "1433"},
          {"User_Name", "api"},
          {"Password", "p;w"},
          {"ODBCDriver", "SQLite3"},
          {"ODBCAdvanced", "Encrypt=no"}},
         Driver::mssql,
         "",
         {"SQLite3", "db", "1433", "TOVREL", "api", "p;w", "Encrypt=no"}},
    };
    for (const Case& c : cases) {
        ConnectionDef def = definition(c.params);
        // definition() leaves the folder unset; it has to be in place before read_settings, which
        // resolves a relative Database against it.
        def.folder = "/srv/tovrel/";
        const ConnectionSettings s = read_settings(def);
        const std::string label = def.get("DriverID") + " " + def.get("Database");
        EXPECT_EQ(s.driver, c.driver) << label;
        EXPECT_EQ(s.database, c.database) << label;
        EXPECT_EQ(s.odbc, c.odbc) << label;
    }
}

// A definition that could never connect is refused with the key it lacks or spells wrong.
TEST(ConnectionSettings, UnknownDriverOrSqliteWithoutDatabaseIsRefused) {
    struct Case {
        std::map<std::string, std::string, text::ILessAscii> params;
        // The start of the expected message. It must end in the key's name, because the check
        // below picks the accepted values from that ending.
        std::string reason;
    };
    const std::string drivers = "accepted is one of SQLite, MSSQL, ODBC";
    const std::string file = "accepted is the path of a database file (an in-memory database is not served)";
    // An absent key and an empty one are refused alike, both showing "[]" as the value. A Server
    // does not make up for a missing Database under SQLite.
    const Case cases[] = {
        {{{"DriverID", "SQLit"}, {"Database", "a.db"}}, "Invalid value [SQLit] of DriverID"},
        {{{"DriverID", "Oracle"}}, "Invalid value [Oracle] of DriverID"},
        {{{"DriverID", ""}, {"Database", "a.db"}}, "Invalid value [] of DriverID"},
        {{{"Database", "a.db"}}, "Invalid value [] of DriverID"},
        {{{"DriverID", "SQLite"}}, "Invalid value [] of Database"},
        {{{"DriverID", "SQLite"}, {"Database", ""}, {"Server", "db"}}, "Invalid value [] of Database"},
    };
    for (const Case& c : cases) {
        try {
            read_settings(definition(c.params));
            ADD_FAILURE() << c.reason;
        } catch (const EInvalidSetting& e) {
            const bool driver = c.reason.ends_with("DriverID");
            // No default to fall back on: the reason does not offer one.
            EXPECT_EQ(e.reason_in("/srv/FDConnectionDefs.ini"),
                      c.reason + " in connection definition [DEFAULT] of /srv/FDConnectionDefs.ini: " +
                          (driver ? drivers : file));
        }
    }
}

// Keys the service reads, set where the definition's driver does not use them; an empty
// value asks for nothing and is not named.
TEST(ConnectionSettings, KeysTheDriverDoesNotUse) {
    struct Case {
        std::map<std::string, std::string, text::ILessAscii> params;
        // Expected in the map's order, which ignores case, and spelled as in the definition:
        // "heaplimit" therefore comes between ForeignKeys and MaxLongStatements, where plain byte
        // order would put it last.
        std::vector<std::string> ignored;
    };
    // StatementTimeout is named for neither driver, since both use it. MonitorBy is not named
    // either: it is no key of this service, which is a different matter from a key the driver
    // ignores.
    const Case cases[] = {
        {{{"DriverID", "SQLite"}, {"Database", "a.db"}, {"BusyTimeout", "5"}, {"StatementTimeout", "5"}}, {}},
        {{{"DriverID", "SQLite"},
          {"Database", "a.db"},
          {"Server", "db"},
          {"LoginTimeout", "3"},
          {"ODBCDriver", ""},
          {"MonitorBy", "Remote"}},
         {"LoginTimeout", "Server"}},
        {{{"DriverID", "MSSQL"},
          {"Database", "TOVREL"},
          {"StatementTimeout", "3000"},
          {"BusyTimeout", "100"},
          {"OpenMode", "ReadOnly"},
          {"CacheSize", ""},
          {"heaplimit", "64"},
          {"MaxLongStatements", "4"},
          {"ForeignKeys", "On"}},
         {"BusyTimeout", "ForeignKeys", "heaplimit", "MaxLongStatements", "OpenMode"}},
    };
    for (const Case& c : cases) {
        const ConnectionDef def = definition(c.params);
        EXPECT_EQ(keys_its_driver_ignores(def, read_settings(def).driver), c.ignored) << def.get("DriverID");
    }
}

// The default each key states is the value it takes when absent.
TEST(SettingsTable, StatedDefaultsAreTheDefaults) {
    for (const SettingKey& k : setting_keys()) {
        // A key without a stated default has nothing to compare.
        if (k.default_text.empty() || k.key == "MaxLongStatements") continue;  // that one depends on the cores
        // The driver is chosen so that the key is really read. Under the other driver its value
        // would be ignored and the comparison would hold whatever default the table states.
        std::map<std::string, std::string, text::ILessAscii> params{
            {"DriverID", k.read_by == ReadBy::mssql ? "MSSQL" : "SQLite"}, {"Database", "a.db"}};
        const ConnectionSettings absent = read_settings(definition(params));
        // emplace does not replace an existing entry, so the stated default is added only for a
        // key that is not already in params.
        params.emplace(std::string(k.key), k.default_text);
        EXPECT_EQ(read_settings(definition(params)), absent) << k.key << "=" << k.default_text;
    }
}

// The README's table of keys lists exactly the keys the service reads, each with the
// drivers that use it and its default.
TEST(SettingsTable, ReadmeListsEveryKeyWithItsDriversAndDefault) {
    std::ifstream in(TOVREL_README);
    // Stops here if the file cannot be opened; going on would report every key as missing from the
    // README.
    ASSERT_TRUE(in) << TOVREL_README;
    // Returns the n-th cell of a table row, counting from 0. Each pass drops the text up to and
    // including the next bar, so for "| `Pooled` | every | True |" n = 0 removes only the leading
    // bar and n = 1 leaves " every | True |", which is cut at its bar and trimmed to "every".
    const auto cell = [](std::string_view row, std::size_t n) {
        for (std::size_t i = 0; i <= n; ++i) row.remove_prefix(row.find('|') + 1);
        return std::string(text::trim(row.substr(0, row.find('|')), " "));
    };
    std::map<std::string, std::pair<std::string, std::string>> readme;
    // True only between the header of the key table and the first line that does not start with a
    // bar, so rows of the README's other tables are not taken for keys. The header must match to
    // the character, or no row is collected.
    bool in_table = false;
    for (std::string line; std::getline(in, line);) {
        if (line.starts_with("| key | read by | default |")) in_table = true;
        else if (!line.starts_with("|")) in_table = false;
        else if (in_table && line.starts_with("| `")) {
            const std::string key = cell(line, 0);
            // The key loses its first and last character, the backticks. emplace reports a
            // repeated key, which the map comparison at the end could not show.
            EXPECT_TRUE(readme.emplace(key.substr(1, key.size() - 2), std::pair(cell(line, 1), cell(line, 2))).second)
                << "listed twice: " << key;
        }
    }
    std::map<std::string, std::pair<std::string, std::string>> code;
    for (const SettingKey& k : setting_keys()) {
        const char* read_by = k.read_by == ReadBy::every ? "every" : k.read_by == ReadBy::sqlite ? "SQLite" : "MSSQL";
        code.emplace(std::string(k.key), std::pair(std::string(read_by), k.default_text));
    }
    // Equality works both ways: a key missing from the README fails, and so does one listed there
    // that the code no longer has. Case counts here, unlike in a definition.
    EXPECT_EQ(readme, code);
}

// Runs the manager's start against files in a fresh folder. FDManager is one object for the whole
// process, so what a test sets on it would reach the tests after it.
class StartLoading : public ::testing::Test {
protected:
    void TearDown() override {
        // Drops the loaded definitions and gives the manager back its ordinary file name and
        // automatic loading, since the file used here goes away with the temporary folder.
        auto& m = FDManager::instance();
        m.reset();
        m.set_definitions_file("FDConnectionDefs.ini");
        m.set_auto_load(true);
    }
    // Loads `text` as the service's start does; the reason it refuses, or "" when it loads.
    std::string start_with(const std::string& text) {
        // The temporary stream is closed at the end of this statement, so the text is in the file
        // before the start reads it. Each call replaces the previous text.
        std::ofstream(path) << text;
        return start_from(path);
    }
    std::string start_from(const std::string& file) {
        auto& m = FDManager::instance();
        // Forgets the previous attempt, so one test can try several files in turn and a refused
        // load cannot be hidden by an earlier good one.
        m.reset();
        m.set_definitions_file(file);
        try {
            // The two names are the definitions the start requires; others in the file are
            // optional.
            m.load_for_start({"DEFAULT", "MSSQL_Demo"});
            return "";
        } catch (const EDatabaseError& e) { return e.what(); }
    }
    testing::TempDir dir;
    // Initialised from dir, so it must stay declared after it.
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
    // With both definitions missing, the message names the first in the order they were asked for.
    EXPECT_EQ(start_with(""), "Connection definition [DEFAULT] is not found in [" + path + "]");
    EXPECT_EQ(start_with(both), "");
    EXPECT_TRUE(FDManager::instance().definitions_loaded());
    EXPECT_EQ(sqlite_database_path(*FDManager::instance().get("DEFAULT")), dir.file("a.db"));  // beside the file
}

// A bad value in any definition, used by the resources or not, refuses the start and
// names the file, the section, the key, the value and what the key accepts.
TEST_F(StartLoading, BadValueRefusesTheStartWithItsReason) {
    // Spare is not among the required names and the two required definitions are good, so only a
    // check of the whole file can refuse this one.
    EXPECT_EQ(start_with(both + "[Spare]\nDriverID=MSSQL\nLoginTimeout=15s\n"),
              "Invalid value [15s] of LoginTimeout in connection definition [Spare] of " + path +
                  ": accepted is a whole number from 1 to 1073741824, or nothing for the default");
    // Database has no default under SQLite, so this reason ends without the offer of "nothing for
    // the default" that LoginTimeout gets above.
    EXPECT_EQ(start_with("[DEFAULT]\nDriverID=SQLite\nDatabase=:memory:\n[MSSQL_Demo]\nDriverID=SQLite\nDatabase=a.db\n"),
              "Invalid value [:memory:] of Database in connection definition [DEFAULT] of " + path +
                  ": accepted is the path of a database file (an in-memory database is not served)");
    // A refused start leaves the manager without loaded definitions.
    EXPECT_FALSE(FDManager::instance().definitions_loaded());
}

// What a Windows installation's file carries beyond the keys this service reads is kept.
TEST_F(StartLoading, WindowsFileWithKeysNotReadStarts) {
    // The text opens with a UTF-8 byte order mark and uses CRLF line ends. If the mark stuck to
    // the first header, DEFAULT would not be found; if a carriage return stuck to a value,
    // "MSSQL\r" would be no known driver.
    const std::string windows =
        "\xEF\xBB\xBF[DEFAULT]\r\nDriverID=MSSQL\r\nServer=SRV\\SQLEXPRESS\r\nDatabase=TOVREL\r\nUser_Name=sa\r\n"
        "Password=x\r\nOSAuthent=No\r\nApplicationName=Tovrel\r\nWorkstation=PC01\r\nMARS=yes\r\n"
        "MetaDefSchema=dbo\r\nMonitorBy=Remote\r\nPooled=True\r\nPOOL_MaximumItems=100\r\n\r\n"
        "[MSSQL_Demo]\r\nDriverID=MSSQL\r\nServer=SRV\r\nDatabase=DEMO\r\nLoginTimeout=30\r\nLockingMode=Normal\r\n";
    EXPECT_EQ(start_with(windows), "");
    const auto def = FDManager::instance().get("DEFAULT");
    EXPECT_EQ(def->get("MonitorBy"), "Remote");
    // LockingMode is absent from the list because it stands in the other section: unused_keys
    // looks at one definition at a time.
    EXPECT_EQ(unused_keys(*def), (std::vector<std::string>{"ApplicationName", "MARS", "MetaDefSchema", "MonitorBy",
                                                           "OSAuthent", "Workstation"}));
}

// Loaded outside the start (tools, tests), a bad value fails the leases on its definition
// only, with the message requests have always carried.
TEST_F(StartLoading, OutsideTheStartABadValueFailsLeasesOnItsDefinition) {
    // Loading must succeed although both definitions are bad; the refusal comes later, from Open.
    FDManager::instance().load_from_text(
        "[DEFAULT]\nDriverID=SQLite\nDatabase=:memory:\n[Other]\nDriverID=SQLite\nBusyTimeout=-5\n");
    for (const char* name : {"DEFAULT", "Other"}) {
        // Constructing the connection stands outside EXPECT_THROW, so it must not throw itself.
        // After the failed Open the connection must still report that it is not connected.
        TFDConnection c(name);
        EXPECT_THROW(c.Open(), EInvalidSetting) << name;
        EXPECT_FALSE(c.Connected());
    }
}

}  // namespace
}  // namespace tovrel::data
