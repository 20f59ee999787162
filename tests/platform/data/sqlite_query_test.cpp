// Queries on the embedded backend: typed parameters, field types as SQL Server would
// report them, batches, errors, and the translator seam.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <atomic>
#include <string_view>
#include <thread>
#include <vector>

#include "data_test_support.hpp"
#include "platform/data/backend.hpp"
#include "platform/data/query.hpp"
#include "platform/data/sqlite_dialect.hpp"
#include "platform/data/sqlite_memory.hpp"

namespace tovrel::data {
namespace {

using enum TFieldType;

class SqliteQueryTest : public testing::SqliteDbTest {
protected:
    void SetUp() override {
        SqliteDbTest::SetUp();
        exec(
            "CREATE TABLE [Tipos] (Id INTEGER PRIMARY KEY AUTOINCREMENT, I int, S smallint, T tinyint, "
            "B bigint, F float, R real, M money, D decimal(18,4), Bt bit, Dt datetime, G uniqueidentifier, "
            "N nvarchar(50), Memo ntext, V varchar(20))");
    }
    void exec(std::string_view sql) {
        TFDQuery q(&conn);
        q.SetSQL(sql);
        q.ExecSQL();
    }
    TFDConnection conn{"DEFAULT"};
};

TEST_F(SqliteQueryTest, CreatedUnopenedAndReportsSqlServer) {
    TFDConnection fresh("MSSQL_Demo");
    EXPECT_FALSE(fresh.Connected());
    EXPECT_EQ(fresh.GetRDBMSKind(), RdbmsKind::mssql);
    fresh.Open();
    EXPECT_TRUE(fresh.Connected());
    EXPECT_EQ(fresh.backend_name(), "SQLite");
    fresh.Close();
    EXPECT_FALSE(fresh.Connected());
}

// A stored number beyond Currency's range is refused clearly instead of wrapping around.
TEST_F(SqliteQueryTest, MoneyBeyondCurrencyRangeIsAClearError) { testing::expect_money_edges(conn); }

// Writes outside a transaction run on the definition's shared writer, except those that
// touch the connection's own tables (temporary ones), which only that connection has.
TEST_F(SqliteQueryTest, WritesToTheConnectionsOwnTablesRunOnIt) {
    exec("CREATE TABLE Kept (N int)");
    exec("CREATE TEMP TABLE Scratch (N int)");
    exec("INSERT INTO Scratch VALUES (1), (2)");
    exec("INSERT INTO Kept SELECT N FROM Scratch");
    exec("INSERT INTO Kept VALUES (3)");
    TFDQuery q(&conn);
    q.Open("SELECT (SELECT COUNT(*) FROM Scratch) * 10 + (SELECT COUNT(*) FROM Kept) AS C");
    EXPECT_EQ(q.Fields(0).AsInteger(), 23);
}

TEST_F(SqliteQueryTest, EveryParameterTypeRoundTripsWithItsFieldType) {
    const TGUID guid = *parse_guid("{0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9}");
    const TDateTime when = *parse_sql_datetime("2024-03-15 13:45:10.250");
    TFDQuery q(&conn);
    q.SetSQL(
        "INSERT INTO [Tipos] (I,S,T,B,F,R,M,D,Bt,Dt,G,N,Memo,V) values "
        "(:I,:S,:T,:B,:F,:R,:M,:D,:Bt,:Dt,:G,:N,:Memo,:V)");
    q.ParamByName("I").AsInteger(-7);
    q.ParamByName("S").AsSmallInt(300);
    q.ParamByName("T").AsInteger(255);
    q.ParamByName("B").AsLargeInt(1LL << 40);
    q.ParamByName("F").AsFloat(2.5);
    q.ParamByName("R").AsSingle(0.25f);
    q.ParamByName("M").AsCurrency(Currency{123456});
    q.ParamByName("D").AsFloat(7.125);
    q.ParamByName("Bt").AsBoolean(true);
    q.ParamByName("Dt").AsDateTime(when);
    q.ParamByName("G").AsGUID(guid);
    q.ParamByName("N").AsWideString("Açúcar ☕");
    q.ParamByName("Memo").AsWideMemo(std::string(5000, 'x'));
    q.ParamByName("V").AsString("plain");
    q.ExecSQL();
    EXPECT_EQ(q.RowsAffected(), 1);

    q.Open("SELECT I,S,T,B,F,R,M,D,Bt,Dt,G,N,Memo,V, Dt AS RawDt FROM [Tipos]");
    ASSERT_FALSE(q.Eof());
    const std::pair<const char*, TFieldType> types[] = {
        {"I", ftInteger},  {"S", ftSmallint},   {"T", ftByte},        {"B", ftLargeint},
        {"F", ftFloat},    {"R", ftFloat},  // "real" is also SQLite's own name: read from the value
        {"M", ftCurrency}, {"D", ftFMTBcd},     {"Bt", ftBoolean},    {"Dt", ftDateTime},
        {"G", ftGuid},     {"N", ftWideString}, {"Memo", ftWideMemo}, {"V", ftString}};
    for (const auto& [name, type] : types) EXPECT_EQ(q.FieldByName(name).DataType(), type) << name;
    EXPECT_EQ(q.FieldByName("i").AsInteger(), -7);
    EXPECT_EQ(q.FieldByName("S").AsInteger(), 300);
    EXPECT_EQ(q.FieldByName("B").AsLargeInt(), 1LL << 40);
    EXPECT_EQ(q.FieldByName("F").AsFloat(), 2.5);
    EXPECT_EQ(q.FieldByName("M").AsCurrency().scaled, 123456);
    EXPECT_EQ(q.FieldByName("D").AsCurrency().scaled, 71250);
    EXPECT_TRUE(q.FieldByName("Bt").AsBoolean());
    EXPECT_EQ(q.FieldByName("Dt").AsDateTime(), when);
    EXPECT_EQ(q.FieldByName("G").AsGUID(), guid);
    EXPECT_EQ(q.FieldByName("G").AsString(), "{0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9}");
    EXPECT_EQ(q.FieldByName("N").AsString(), "Açúcar ☕");
    EXPECT_EQ(q.FieldByName("Memo").AsString().size(), 5000u);
    EXPECT_EQ(q.Fields(13).AsString(), "plain");
    q.Next();
    EXPECT_TRUE(q.Eof());

    // Storage follows the team's rules: date-time and GUID as text, bit as 0/1.
    q.Open("SELECT typeof(Dt) || '|' || Dt || '|' || G || '|' || Bt AS Stored FROM [Tipos]");
    EXPECT_EQ(q.Fields(0).AsString(), "text|2024-03-15 13:45:10.250|0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9|1");
}

TEST_F(SqliteQueryTest, TypedNullsBindAndReadAsNull) {
    TFDQuery q(&conn);
    q.SetSQL("INSERT INTO [Tipos] (I,Dt,G,N,Bt) values (:I,:Dt,:G,:N,:Bt)");
    q.ParamByName("I").SetNull(ftInteger);
    q.ParamByName("Dt").SetNull(ftDateTime);
    q.ParamByName("G").SetNull(ftGuid);
    q.ParamByName("N").SetNull(ftWideString);
    q.ParamByName("Bt").AsBoolean(false);
    q.ExecSQL();
    q.Open("SELECT I, Dt, G, N, Bt FROM [Tipos]");
    for (const char* name : {"I", "Dt", "G", "N"}) EXPECT_TRUE(q.FieldByName(name).IsNull()) << name;
    EXPECT_EQ(q.FieldByName("I").AsInteger(), 0);
    EXPECT_EQ(q.FieldByName("Dt").AsDateTime().days, 0.0);
    EXPECT_EQ(q.FieldByName("G").AsGUID(), TGUID{});
    EXPECT_EQ(q.FieldByName("N").AsString(), "");
    EXPECT_FALSE(q.FieldByName("Bt").IsNull());
    EXPECT_FALSE(q.FieldByName("Bt").AsBoolean());
}

TEST_F(SqliteQueryTest, RepeatedMarkerBindsEverywhereAndNamesIgnoreCase) {
    exec("INSERT INTO [Tipos] (I, N) values (1, 'a'), (2, 'b'), (3, 'c')");
    TFDQuery q(&conn);
    q.SetSQL("SELECT I FROM [Tipos] WHERE I = :Id OR I = :ID + 1 -- :ignored\n ORDER BY I");
    ASSERT_EQ(q.Params().Count(), 1u);
    q.ParamByName("id").AsInteger(1);
    q.Open();
    std::vector<int> got;
    for (; !q.Eof(); q.Next()) got.push_back(q.FieldByName("i").AsInteger());
    EXPECT_EQ(got, (std::vector<int>{1, 2}));
}

TEST_F(SqliteQueryTest, InsertThenIdentityBatchReturnsTheSecondStatementsRow) {
    TFDQuery q(&conn);
    for (int expected = 1; expected <= 3; ++expected) {
        q.SetSQL("INSERT INTO [Tipos](N) values (:N);SELECT SCOPE_IDENTITY() as Id");
        q.ParamByName("N").AsWideString("row");
        q.Open();
        ASSERT_FALSE(q.Eof());
        EXPECT_EQ(q.FieldCount(), 1u);
        EXPECT_EQ(q.FieldByName("ID").AsInteger(), expected);
        EXPECT_EQ(q.RowsAffected(), 1);
    }
}

TEST_F(SqliteQueryTest, ExecSqlCountsRowsAndOpenRefusesStatementsWithoutRows) {
    exec("INSERT INTO [Tipos] (I) values (1), (2), (3)");
    TFDQuery q(&conn);
    q.SetSQL("UPDATE [Tipos] SET N = 'x' WHERE I >= :Min");
    q.ParamByName("Min").AsInteger(2);
    q.ExecSQL();
    EXPECT_EQ(q.RowsAffected(), 2);
    EXPECT_THROW(q.Open(), EDatabaseError);
    EXPECT_FALSE(q.Active());
    q.Open("INSERT INTO [Tipos] (I) values (9) RETURNING Id");
    EXPECT_FALSE(q.Eof());
    q.Next();
    EXPECT_TRUE(q.Eof());
    EXPECT_EQ(q.RowsAffected(), 1);
}

TEST_F(SqliteQueryTest, DatabaseErrorsCarryTheDatabaseMessageAndLeaveTheConnectionUsable) {
    TFDQuery q(&conn);
    q.SetSQL("SELECT * FROM [NoSuchTable]");
    try {
        q.Open();
        FAIL();
    } catch (const EDBEngineError& e) {
        EXPECT_STREQ(e.what(), "no such table: NoSuchTable");
        EXPECT_EQ(e.kind(), DbErrorKind::statement);
    }
    exec("CREATE UNIQUE INDEX UxI ON [Tipos](I)");
    exec("INSERT INTO [Tipos](I) values (1)");
    EXPECT_THROW(exec("INSERT INTO [Tipos](I) values (1)"), EDBEngineError);
    q.Open("SELECT COUNT(*) AS N FROM [Tipos]");
    EXPECT_EQ(q.Fields(0).AsInteger(), 1);
}

// A dialect whose connections refuse to commit while `refuse` is set.
class CommitRefusingDialect : public PassThroughDialect {
public:
    void on_open(sqlite3* db) override {
        PassThroughDialect::on_open(db);
        sqlite3_commit_hook(
            db, [](void* self) { return static_cast<CommitRefusingDialect*>(self)->refuse.load() ? 1 : 0; }, this);
    }
    std::atomic<bool> refuse{false};
};

// A write that returns rows commits only at its end; a commit that fails fails the
// call, even for a caller that reads just the first row, and nothing is stored.
TEST_F(SqliteQueryTest, WriteReturningRowsWhoseCommitFailsIsAnErrorAndStoresNothing) {
    auto dialect = std::make_shared<CommitRefusingDialect>();
    conn.Close();
    use_dialect(dialect);
    TFDConnection c("DEFAULT");
    TFDQuery q(&c);
    dialect->refuse = true;
    q.SetSQL("INSERT INTO [Tipos](N) values (:N) RETURNING Id");
    q.ParamByName("N").AsWideString("refused");
    EXPECT_THROW(q.Open(), EDBEngineError);
    dialect->refuse = false;
    q.Open("SELECT COUNT(*) AS N FROM [Tipos]");
    EXPECT_EQ(q.Fields(0).AsInteger(), 0);
}

// A statement that runs past the connection's time limit is stopped with a clear error,
// and the connection serves the next statement.
TEST_F(SqliteQueryTest, StatementPastItsTimeLimitIsStopped) {
    define("StatementTimeout=100");
    TFDConnection limited{"DEFAULT"};
    TFDQuery q(&limited);
    q.SetSQL("WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n) SELECT COUNT(*) AS C FROM n");
    try {
        q.Open();
        FAIL() << "an endless statement returned";
    } catch (const EDBEngineError& e) {
        EXPECT_STREQ(e.what(), "The statement ran longer than 100 ms and was stopped");
        EXPECT_EQ(e.kind(), DbErrorKind::statement);
    }
    q.Open("SELECT 7 AS N");
    EXPECT_EQ(q.Fields(0).AsInteger(), 7);
}

// SQLite's heap stays under HeapLimit: a sort far larger than a connection's page cache
// goes through temporary files and completes; a statement that must hold more than the
// limit at once is refused with a message naming the setting, and the connection serves
// on. (The limit is the process's; this test sets it for its own process.)
TEST_F(SqliteQueryTest, MemoryStaysWithinTheHeapLimit) {
    define("HeapLimit=8\nCacheSize=256");
    TFDConnection limited{"DEFAULT"};
    TFDQuery q(&limited);
    const std::string rows = "WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < 60000) ";
    q.Open(rows + "SELECT printf('%400d', x * 7919 % 60013) AS T FROM n ORDER BY T");  // 24 MB to sort
    std::string previous;
    int fetched = 0;
    for (; !q.Eof(); q.Next(), ++fetched) {
        const std::string t = q.Fields(0).AsString();
        ASSERT_LE(previous, t);
        previous = t;
    }
    EXPECT_EQ(fetched, 60000);
    q.Close();
    try {
        q.Open(rows + "SELECT length(group_concat(printf('%400d', x))) AS L FROM n");  // one 24 MB value
        FAIL() << "a value larger than the heap limit was built";
    } catch (const EDBEngineError& e) {
        EXPECT_STREQ(e.what(),
                     "out of memory: the statement needs more memory than the embedded database may use "
                     "(HeapLimit=8 MB)");
    }
    q.Open("SELECT 7 AS N");
    EXPECT_EQ(q.Fields(0).AsInteger(), 7);
    lift_embedded_memory_limit();
}

// Connections sorting at once share the one limit: together they never hold more, and
// each sort either completes or is refused with the message.
TEST_F(SqliteQueryTest, ConcurrentSortsStayWithinOneHeapLimit) {
    define("HeapLimit=16");
    embedded_memory_high_water(true);
    std::atomic<int> completed{0}, refused{0}, opened{0};
    std::vector<std::thread> sorts;
    constexpr int connections = 16;
    for (int i = 0; i < connections; ++i)
        sorts.emplace_back([&] {
            TFDConnection own{"DEFAULT"};
            TFDQuery q(&own);
            // Every connection is open before any sort begins: opening one needs memory too,
            // and a sort may hold all there is by then.
            q.Open("SELECT 1 AS N");
            q.Close();
            ++opened;
            while (opened < connections) std::this_thread::yield();
            try {
                q.Open(
                    "WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < 30000) "
                    "SELECT printf('%400d', x * 7919 % 30011) AS T FROM n ORDER BY T");
                int fetched = 0;
                for (; !q.Eof(); q.Next()) ++fetched;
                if (fetched == 30000) ++completed;
            } catch (const EDBEngineError& e) {
                if (std::string_view(e.what()).ends_with("(HeapLimit=16 MB)")) ++refused;
                else ADD_FAILURE() << e.what();
            }
        });
    for (auto& t : sorts) t.join();
    EXPECT_EQ(completed + refused, connections);
    EXPECT_GT(completed, 0);
    EXPECT_GT(embedded_memory_high_water(), 0);
    EXPECT_LE(embedded_memory_high_water(), std::int64_t{16} << 20);
    lift_embedded_memory_limit();
}

// The heap count is kept in per-thread reserves, and small freed blocks are kept per
// thread for reuse: memory a pooled connection allocated on one thread is freed on
// another, blocks are reused on the thread that freed them, and threads come and go. None
// of that may leave the count drifting, or the bound would tighten (or loosen) over the
// process's life.
TEST(EmbeddedMemoryCount, ReturnsToWhereItWasWhenBlocksAreFreedOnOtherThreads) {
    const struct {
        int size, resized;  // resized: 0 for none
    } cases[] = {{700, 1500}, {40, 0}, {40, 300}, {512, 0}, {17, 600}, {1500, 24}};
    const std::int64_t start = embedded_memory_high_water(true);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        const int held = c.resized ? c.resized : c.size;
        for (int round = 0; round < 10; ++round) {
            std::vector<void*> blocks(2000);
            std::thread([&] {
                for (int reuse = 0; reuse < 2; ++reuse) {  // the second time from the blocks just freed
                    for (auto& b : blocks) {
                        b = sqlite3_malloc(c.size);
                        if (c.resized) b = sqlite3_realloc(b, c.resized);
                    }
                    if (reuse == 0)
                        for (void* b : blocks) sqlite3_free(b);
                }
            }).join();
            EXPECT_GE(embedded_memory_high_water(), start + 2000 * held);
            std::thread([&] {
                for (void* b : blocks) sqlite3_free(b);
            }).join();
        }
    }
    EXPECT_NEAR(embedded_memory_high_water(true), start, 4096);
}

TEST_F(SqliteQueryTest, TextsOverTheServersParameterLimitAreRefusedBeforeTheyRun) {
    testing::expect_parameter_limit(conn, [&] {
        TFDConnection other("MSSQL_Demo");
        TFDQuery q(&other);
        q.Open("SELECT COUNT(*) FROM Tipos");
        return q.Fields(0).AsInteger();
    });
}

TEST_F(SqliteQueryTest, ParameterWithoutValueOrTypeIsRefused) {
    TFDQuery q(&conn);
    q.SetSQL("SELECT :Unset AS X");
    try {
        q.Open();
        FAIL();
    } catch (const EDatabaseError& e) { EXPECT_STREQ(e.what(), "Parameter [Unset] data type is unknown"); }
    q.ParamByName("Unset").SetNull(ftInteger);
    q.Open();
    EXPECT_TRUE(q.Fields(0).IsNull());
}

// A text run again after its table was made anew reads the columns as declared now,
// not as they were when the statement was first prepared and kept.
TEST_F(SqliteQueryTest, KeptStatementReadsATableMadeAnewWithItsNewTypes) {
    const std::string text = "SELECT A, B FROM [Redo] ORDER BY A";
    const struct {
        const char* columns;
        const char* row;
        TFieldType b_type;
        const char* b_text;
    } tables[] = {
        {"A int, B money", "1, 2.5", ftCurrency, "2.5"},
        {"A int, B varchar(10)", "1, 'x'", ftString, "x"},
        {"A int, B bit", "1, 1", ftBoolean, "True"},
    };
    TFDQuery q(&conn);
    for (const auto& t : tables) {
        SCOPED_TRACE(t.columns);
        exec("DROP TABLE IF EXISTS [Redo]");
        exec(std::string("CREATE TABLE [Redo] (") + t.columns + ")");
        exec(std::string("INSERT INTO [Redo] VALUES (") + t.row + ")");
        for (int run = 0; run < 2; ++run) {
            q.Open(text);
            ASSERT_FALSE(q.Eof());
            EXPECT_EQ(q.FieldByName("b").DataType(), t.b_type);
            EXPECT_EQ(q.FieldByName("B").AsString(), t.b_text);
            EXPECT_EQ(q.FieldIndex("b"), 1u);
            q.Close();
        }
    }
}

// Callers keep what they work out from a result's names under its layout id: equal ids
// must mean equal names, on any connection, also when a kept statement's names change.
TEST_F(SqliteQueryTest, ColumnLayoutNamesTheColumnNames) {
    TFDConnection other("DEFAULT");
    TFDQuery q(&conn), on_other(&other);
    EXPECT_EQ(q.ColumnLayout(), 0u);
    q.Open("SELECT 1 AS A, 2 AS B");
    on_other.Open("SELECT 3 AS A, 4 AS B");
    const std::uint64_t ab = q.ColumnLayout();
    EXPECT_NE(ab, 0u);
    EXPECT_EQ(on_other.ColumnLayout(), ab);
    on_other.Open("SELECT 3 AS B, 4 AS A");
    EXPECT_NE(on_other.ColumnLayout(), ab);
    q.Close();
    EXPECT_EQ(q.ColumnLayout(), 0u);

    // A kept statement prepared anew for a table made anew reports the new columns.
    const struct {
        const char* columns;
        const char* row;
        std::vector<std::string> names;
    } tables[] = {
        {"A int, B int", "1, 2", {"A", "B"}},
        {"A int, C int", "1, 2", {"A", "C"}},
        {"A int, B int", "1, 2", {"A", "B"}},
        {"A int, D int, E int", "1, 2, 3", {"A", "D", "E"}},
    };
    std::uint64_t seen = 0;
    for (const auto& t : tables) {
        SCOPED_TRACE(t.columns);
        exec("DROP TABLE IF EXISTS [Redo]");
        exec(std::string("CREATE TABLE [Redo] (") + t.columns + ")");
        exec(std::string("INSERT INTO [Redo] VALUES (") + t.row + ")");
        q.Open("SELECT * FROM [Redo]");
        ASSERT_EQ(q.FieldCount(), t.names.size());
        for (std::size_t i = 0; i < t.names.size(); ++i) {
            EXPECT_EQ(q.Fields(i).FieldName(), t.names[i]);
            EXPECT_EQ(q.FieldByName(t.names[i]).AsInteger(), static_cast<int>(i + 1));
        }
        EXPECT_EQ(q.ColumnLayout() == ab, t.names == (std::vector<std::string>{"A", "B"}));
        EXPECT_NE(q.ColumnLayout(), seen);
        seen = q.ColumnLayout();
        q.Close();  // a table with an open cursor cannot be dropped
    }
}

TEST_F(SqliteQueryTest, FieldLookupErrors) {
    TFDQuery q(&conn);
    q.Open("SELECT 1 AS One");
    EXPECT_EQ(q.FindField("two"), nullptr);
    try {
        q.FieldByName("Two");
        FAIL();
    } catch (const EDatabaseError& e) { EXPECT_STREQ(e.what(), "Field 'Two' not found"); }
    EXPECT_THROW(q.Fields(1), EDatabaseError);
}

TEST_F(SqliteQueryTest, ManyDistinctTextsStayWithinTheStatementCache) {
    define("StatementCacheSize=8");
    TFDConnection small("DEFAULT");
    TFDQuery q(&small);
    for (int i = 0; i < 100; ++i) {
        q.Open("SELECT " + std::to_string(i) + " AS N");
        EXPECT_EQ(q.Fields(0).AsInteger(), i);
    }
    EXPECT_LE(small.physical().cached_statements(), 8u);
}

TEST_F(SqliteQueryTest, TwoOpenQueriesWithTheSameTextOnOneConnection) {
    exec("INSERT INTO [Tipos] (I) values (1), (2)");
    TFDQuery outer(&conn), inner(&conn);
    int pairs = 0;
    for (outer.Open("SELECT I FROM [Tipos] ORDER BY I"); !outer.Eof(); outer.Next())
        for (inner.Open("SELECT I FROM [Tipos] ORDER BY I"); !inner.Eof(); inner.Next()) ++pairs;
    EXPECT_EQ(pairs, 4);
}

TEST_F(SqliteQueryTest, ClosingOrDestroyingTheConnectionClosesItsQueries) {
    auto owned = std::make_unique<TFDConnection>("DEFAULT");
    TFDQuery q(owned.get());
    q.Open("SELECT 1 AS One");
    EXPECT_TRUE(q.Active());
    owned->Close();
    EXPECT_FALSE(q.Active());
    q.Open();
    owned.reset();
    EXPECT_FALSE(q.Active());
    EXPECT_EQ(q.Connection(), nullptr);
    EXPECT_THROW(q.Open(), EDatabaseError);
}

TEST_F(SqliteQueryTest, MissingDatabaseFileAndMissingDefinitionAreClearErrors) {
    FDManager::instance().load_from_text("[DEFAULT]\nDriverID=SQLite\nDatabase=" + dir.file("absent/none.db") +
                                         "\n[Odd]\nDriverID=Oracle\n");
    TFDConnection missing_file("DEFAULT");
    try {
        missing_file.Open();
        FAIL();
    } catch (const EDBEngineError& e) {
        EXPECT_EQ(e.kind(), DbErrorKind::connection);
        EXPECT_NE(std::string(e.what()).find("Cannot open database \"" + dir.file("absent/none.db") + "\""),
                  std::string::npos);
    }
    EXPECT_FALSE(missing_file.Connected());
    TFDConnection no_def("MSSQL_Demo");
    EXPECT_THROW(no_def.Open(), EDatabaseError);
    TFDConnection odd("Odd");
    try {
        odd.Open();
        FAIL();
    } catch (const EDatabaseError& e) {
        EXPECT_STREQ(e.what(), "Invalid value [Oracle] of DriverID in connection definition [Odd]");
    }
}

TEST_F(SqliteQueryTest, FileThatIsNoDatabaseFailsOnOpen) {
    const std::string path = dir.file("garbage.db");
    {
        std::FILE* f = std::fopen(path.c_str(), "wb");
        std::fputs(std::string(4096, 'g').c_str(), f);
        std::fclose(f);
    }
    const auto plain = embedded_file(path, std::make_shared<PassThroughDialect>());
    FDManager::instance().load_from_text("[DEFAULT]\nDriverID=SQLite\nDatabase=" + path + "\n");
    TFDConnection c("DEFAULT");
    EXPECT_THROW(c.Open(), EDBEngineError);
}

// A dialect that names the SQL Server types and one name of the result.
class RecordingDialect : public SqliteDialect {
public:
    void on_open(sqlite3* db) override {
        ++opened;
        PassThroughDialect().on_open(db);
    }
    std::shared_ptr<const TranslatedBatch> translate(std::string_view tsql) override {
        ++translated;
        if (tsql.find("GETDATE()") != std::string_view::npos) throw std::runtime_error("GETDATE is not supported here");
        auto batch = PassThroughDialect().translate(tsql);
        auto copy = std::make_shared<TranslatedBatch>(*batch);
        for (auto& s : copy->statements) {
            s.column_sqlserver_types = {"datetime", "bit", "money", "uniqueidentifier", ""};
            s.column_names = {"", "", "", "", "IdPeça"};
        }
        return copy;
    }
    std::uint64_t generation() const override { return catalogue_version; }
    std::atomic<int> opened{0}, translated{0};
    std::atomic<std::uint64_t> catalogue_version{0};
};

TEST_F(SqliteQueryTest, DialectDecidesFieldTypesAndTranslatesOncePerText) {
    auto dialect = std::make_shared<RecordingDialect>();
    conn.Close();
    use_dialect(dialect);
    FDManager::instance().load_from_text("[DEFAULT]\nDriverID=SQLite\nDatabase=" + db_path() + "\n");
    TFDConnection c("DEFAULT");
    TFDQuery q(&c);
    const char* sql =
        "SELECT '2020-01-02 03:04:05.006' AS D, 1 AS B, 2.5 AS M, "
        "'6F9619FF-8B86-D011-B42D-00C04FC964FF' AS G, 7 AS X";
    for (int i = 0; i < 3; ++i) {
        q.Open(sql);
        EXPECT_EQ(q.FieldByName("D").DataType(), ftDateTime);
        EXPECT_EQ(format_sql_datetime(q.FieldByName("D").AsDateTime()), "2020-01-02 03:04:05.006");
        EXPECT_EQ(q.FieldByName("B").DataType(), ftBoolean);
        EXPECT_EQ(q.FieldByName("B").Value(), DataValue{true});
        EXPECT_EQ(q.FieldByName("M").DataType(), ftCurrency);
        EXPECT_EQ(q.FieldByName("M").Value(), DataValue{Currency{25000}});
        EXPECT_EQ(q.FieldByName("G").DataType(), ftGuid);
        EXPECT_EQ(q.Fields(4).FieldName(), "IdPeça");
        EXPECT_EQ(q.FieldByName("idpeça").DataType(), ftInteger);  // unknown: from the value
    }
    EXPECT_EQ(dialect->opened, 1);
    EXPECT_EQ(dialect->translated, 1);
    dialect->catalogue_version = 1;  // DDL changed the catalogue: translate again
    q.Open(sql);
    q.Open(sql);
    EXPECT_EQ(dialect->translated, 2);
    q.SetSQL("SELECT GETDATE()");
    try {
        q.Open();
        FAIL();
    } catch (const EDBEngineError& e) { EXPECT_STREQ(e.what(), "GETDATE is not supported here"); }
}

}  // namespace
}  // namespace tovrel::data
