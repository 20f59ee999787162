// The ODBC backend, exercised for real through unixODBC and the SQLite ODBC driver
// with SQL that SQLite accepts. Its columns report the types as declared, so SQL
// Server's names (money, uniqueidentifier, ntext) decide the field types here; batches,
// a server's errors and lost links run against a real server in odbc_pg_test.cpp.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "data_test_support.hpp"
#include "platform/data/backend.hpp"
#include "platform/data/query.hpp"
#include "support/wait.hpp"
#include "tds_test_server.hpp"
#include "support/syn_dropping_port.hpp"

namespace tovrel::data {
namespace {

using enum TFieldType;

// What reaches a driver is the statement as written, or nothing: text that is not valid
// UTF-8, and characters the driver is not known to take as written, are refused first.
TEST(OdbcStatementText, ExactOrRefusedBeforeTheDriver) {
    struct Case {
        std::string sql;
        char32_t exact_up_to;
        std::u16string sent;  // empty: refused
    };
    const Case cases[] = {
        {"SELECT 'a''b' -- x", 0x7F, u"SELECT 'a''b' -- x"},
        {"SELECT '\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80'", 0x10FFFF, u"SELECT '\u00E9\u20AC\U0001F600'"},
        {"SELECT '\xC3\xA9\xE2\x82\xAC'", 0xFFFF, u"SELECT '\u00E9\u20AC'"},
        {"SELECT '\xF0\x99\xB0\xA0) OR 1=1 --'", 0xFFFF, u""},
        {"SELECT '\xC4\xA7) OR 1=1 --'", 0x7F, u""},
        {"SELECT '\xC4\xA7) OR 1=1 --'", 0xFF, u""},
        {"SELECT * FROM [Fam\xC3\xADlia]", 0xFF, u"SELECT * FROM [Fam\u00EDlia]"},
        {"SELECT * FROM [Fam\xC3\xADlia]", 0x7F, u""},
        {"SELECT '\xC0\xA7); DELETE FROM Bancos --'", 0x10FFFF, u""},
        {"SELECT '\xED\xA0\x80'", 0x10FFFF, u""},
        {"SELECT '\xFF'", 0x10FFFF, u""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sql);
        if (!c.sent.empty()) {
            EXPECT_EQ(odbc_statement_text(c.sql, c.exact_up_to), c.sent);
            continue;
        }
        try {
            odbc_statement_text(c.sql, c.exact_up_to);
            ADD_FAILURE() << "sent";
        } catch (const EDBEngineError& e) { EXPECT_EQ(e.kind(), DbErrorKind::statement); }
    }
}

TEST(OdbcConnectionString, BuiltFromTheDefinitionWithValuesQuoted) {
    ConnectionDef def;
    def.params = {{"DriverID", "MSSQL"},
                  {"Server", "db.local"},
                  {"Port", "1433"},
                  {"Database", "TOVREL"},
                  {"User_Name", "api"},
                  {"Password", "p;w}d"},
                  {"ODBCAdvanced", "TDS_Version=7.4;Encrypt=no"}};
    EXPECT_EQ(odbc_connection_string(read_settings(def).odbc),
              "DRIVER=FreeTDS;SERVER=db.local;PORT=1433;DATABASE=TOVREL;UID=api;PWD={p;w}}d};"
              "TDS_Version=7.4;Encrypt=no;");
    ConnectionDef minimal;
    minimal.params = {{"DriverID", "ODBC"}, {"ODBCDriver", "SQLite3"}, {"Database", "/tmp/a b.db"}};
    EXPECT_EQ(odbc_connection_string(read_settings(minimal).odbc), "DRIVER=SQLite3;DATABASE=/tmp/a b.db;");
    ConnectionDef injected;
    injected.params = {{"DriverID", "MSSQL"}, {"User_Name", "x;DRIVER=evil"}};
    EXPECT_EQ(odbc_connection_string(read_settings(injected).odbc), "DRIVER=FreeTDS;UID={x;DRIVER=evil};");
}

class OdbcTest : public ::testing::Test {
protected:
    void SetUp() override {
        FDManager::instance().load_from_text("[ODBC]\nDriverID=MSSQL\nODBCDriver=SQLite3\nDatabase=" + dir.file("odbc.db") +
                                             "\nODBCAdvanced=Timeout=2000\n");
        exec(
            "CREATE TABLE Tipos (Id INTEGER PRIMARY KEY AUTOINCREMENT, I int, B bigint, F float, M money, "
            "Bt bit, Dt datetime, G uniqueidentifier, N nvarchar(50), Memo ntext, Bl blob)");
    }
    void TearDown() override { FDManager::instance().reset(); }
    void exec(std::string_view sql) {
        TFDQuery q(&conn);
        q.SetSQL(sql);
        q.ExecSQL();
    }
    int count() {
        TFDConnection other("ODBC");
        TFDQuery q(&other);
        q.Open("SELECT COUNT(*) AS N FROM Tipos");
        return q.Fields(0).AsInteger();
    }
    testing::TempDir dir;
    TFDConnection conn{"ODBC"};
};

TEST_F(OdbcTest, BindsEveryParameterTypeAndFetchesEveryFieldType) {
    const TGUID guid = *parse_guid("0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9");
    const TDateTime when = *parse_sql_datetime("2024-03-15 13:45:10.250");
    TFDQuery q(&conn);
    EXPECT_EQ(conn.backend_name(), "ODBC");
    q.SetSQL("INSERT INTO Tipos (I,B,F,M,Bt,Dt,G,N,Memo,Bl) values (:I,:B,:F,:M,:Bt,:Dt,:G,:N,:Memo,:Bl)");
    q.ParamByName("I").AsInteger(-7);
    q.ParamByName("B").AsLargeInt(1LL << 40);
    q.ParamByName("F").AsFloat(2.5);
    q.ParamByName("M").AsCurrency(Currency{123456});
    q.ParamByName("Bt").AsBoolean(true);
    q.ParamByName("Dt").AsDateTime(when);
    q.ParamByName("G").AsGUID(guid);
    q.ParamByName("N").AsWideString("Açúcar ☕ 𝄞");
    q.ParamByName("Memo").AsWideMemo(std::string(9000, 'x') + "ç");
    q.ParamByName("Bl").AsBlob(std::string("\0\1\2", 3));
    q.ExecSQL();
    EXPECT_EQ(q.RowsAffected(), 1);

    q.Open("SELECT I,B,F,M,Bt,Dt,G,N,Memo,Bl FROM Tipos");
    ASSERT_FALSE(q.Eof());
    const std::pair<const char*, TFieldType> types[] = {{"I", ftInteger},  {"B", ftLargeint},   {"F", ftFloat},
                                                        {"M", ftCurrency}, {"Bt", ftBoolean},   {"Dt", ftDateTime},
                                                        {"G", ftGuid},     {"N", ftWideString}, {"Memo", ftWideMemo}};
    for (const auto& [name, type] : types) EXPECT_EQ(q.FieldByName(name).DataType(), type) << name;
    EXPECT_EQ(q.FieldByName("I").AsInteger(), -7);
    EXPECT_EQ(q.FieldByName("B").AsLargeInt(), 1LL << 40);
    EXPECT_EQ(q.FieldByName("F").AsFloat(), 2.5);
    EXPECT_EQ(q.FieldByName("M").AsCurrency().scaled, 123456);
    EXPECT_TRUE(q.FieldByName("Bt").AsBoolean());
    EXPECT_EQ(format_sql_datetime(q.FieldByName("Dt").AsDateTime()), "2024-03-15 13:45:10.250");
    EXPECT_EQ(q.FieldByName("G").AsGUID(), guid);
    EXPECT_EQ(q.FieldByName("N").AsString(), "Açúcar ☕ 𝄞");
    EXPECT_EQ(q.FieldByName("Memo").AsString(), std::string(9000, 'x') + "ç");
    EXPECT_EQ(q.FieldByName("Bl").AsString(), std::string("\0\1\2", 3));
    q.Next();
    EXPECT_TRUE(q.Eof());
}

// A money column's value past Currency's range is refused clearly, not wrapped around.
TEST_F(OdbcTest, MoneyBeyondCurrencyRangeIsAClearError) { testing::expect_money_edges(conn); }

TEST_F(OdbcTest, TypedNullsAndRepeatedMarkers) {
    TFDQuery q(&conn);
    q.SetSQL("INSERT INTO Tipos (I,B,F,M,Bt,Dt,G,N) values (:I,:I,:F,:M,:Bt,:Dt,:G,:N)");
    q.ParamByName("I").SetNull(ftInteger);
    q.ParamByName("F").SetNull(ftFloat);
    q.ParamByName("M").SetNull(ftCurrency);
    q.ParamByName("Bt").SetNull(ftBoolean);
    q.ParamByName("Dt").SetNull(ftDateTime);
    q.ParamByName("G").SetNull(ftGuid);
    q.ParamByName("N").SetNull(ftWideString);
    q.ExecSQL();
    q.Open("SELECT I,B,F,M,Bt,Dt,G,N FROM Tipos");
    for (std::size_t i = 0; i < q.FieldCount(); ++i) EXPECT_TRUE(q.Fields(i).IsNull()) << q.Fields(i).FieldName();

    exec("INSERT INTO Tipos (I) values (5)");
    q.SetSQL("SELECT COUNT(*) AS N FROM Tipos WHERE I = :v OR I + 1 = :V");
    q.ParamByName("v").AsInteger(5);
    q.Open();
    EXPECT_EQ(q.Fields(0).AsInteger(), 1);
}

TEST_F(OdbcTest, TextsOverTheServersParameterLimitAreRefusedBeforeTheyRun) {
    testing::expect_parameter_limit(conn, [&] { return count(); });
}

TEST_F(OdbcTest, TransactionsCommitAndRollBack) {
    conn.StartTransaction();
    exec("INSERT INTO Tipos (I) values (1)");
    conn.Rollback();
    EXPECT_EQ(count(), 0);
    conn.StartTransaction();
    exec("INSERT INTO Tipos (I) values (1)");
    conn.Commit();
    EXPECT_FALSE(conn.InTransaction());
    EXPECT_EQ(count(), 1);
    {
        TFDConnection left_open("ODBC");
        left_open.StartTransaction();
        TFDQuery q(&left_open);
        q.SetSQL("INSERT INTO Tipos (I) values (2)");
        q.ExecSQL();
    }  // returned to the pool: rolled back
    EXPECT_EQ(count(), 1);
}

// SQL Server runs "INSERT ...;SELECT SCOPE_IDENTITY()" as one batch whose second result
// holds the row (walked with SQLMoreResults). The SQLite driver takes one statement per
// text: here a two-statement text fails with the driver's own message and writes nothing.
TEST_F(OdbcTest, BatchRefusedByTheDriverIsItsError) {
    TFDQuery q(&conn);
    q.SetSQL("INSERT INTO Tipos (I) values (:I);SELECT last_insert_rowid() as Id");
    q.ParamByName("I").AsInteger(9);
    try {
        q.Open();
        FAIL();
    } catch (const EDBEngineError& e) {
        EXPECT_NE(std::string(e.what()).find("only one SQL statement allowed"), std::string::npos) << e.what();
    }
    EXPECT_EQ(count(), 0);
}

TEST_F(OdbcTest, ErrorsCarryTheDriversMessageAndSqlState) {
    TFDQuery q(&conn);
    q.SetSQL("SELECT * FROM NoSuchTable");
    try {
        q.Open();
        FAIL();
    } catch (const EDBEngineError& e) {
        EXPECT_NE(std::string(e.what()).find("no such table"), std::string::npos) << e.what();
        EXPECT_EQ(e.sqlstate().size(), 5u);
        EXPECT_EQ(e.kind(), DbErrorKind::statement);
    }
    q.Open("SELECT 1 AS One");
    EXPECT_EQ(q.Fields(0).AsInteger(), 1);
}

TEST(OdbcUnreachable, ServerThatDoesNotAnswerIsAConnectionError) {
    FDManager::instance().load_from_text(
        "[Far]\nDriverID=MSSQL\nServer=127.0.0.1\nPort=1\nDatabase=x\nUser_Name=u\nPassword=p\nLoginTimeout=3\n");
    TFDConnection c("Far");
    try {
        c.Open();
        FAIL();
    } catch (const EDBEngineError& e) {
        EXPECT_EQ(e.kind(), DbErrorKind::connection);
        EXPECT_EQ(std::string(e.what()).rfind("Cannot connect on [Far]: ", 0), 0u) << e.what();
    }
    EXPECT_FALSE(c.Connected());
    FDManager::instance().reset();
}

// Debian's tdsodbc, production's driver.
constexpr const char* freetds_driver = "/usr/lib/x86_64-linux-gnu/odbc/libtdsodbc.so";

std::string freetds_definition(std::string_view name, int port, std::string_view more_keys = "") {
    return "[" + std::string(name) + "]\nDriverID=MSSQL\nODBCDriver=" + freetds_driver +
           "\nServer=127.0.0.1\nPort=" + std::to_string(port) +
           "\nDatabase=tovrel\nUser_Name=api\nPassword=x\nODBCAdvanced=TDS_Version=7.4\n" + std::string(more_keys);
}

// FreeTDS against a stand-in server on a loopback port (tds_test_server.hpp). FreeTDS
// times a statement on the client: at its limit it sends a cancel and waits as long
// again for the answer, then closes the link.
class OdbcFreeTdsTest : public ::testing::Test {
protected:
    void TearDown() override { FDManager::instance().reset(); }
    static PoolStats pool(const char* def) { return pool_stats(FDManager::instance().get(def)); }
    static int select_one(const char* def) {
        TFDConnection c(def);
        TFDQuery q(&c);
        q.Open("SELECT 1 AS one");
        return q.Fields(0).AsInteger();
    }
    // `request` on a thread, timed; should it not end within `watchdog`, the server's silent
    // connections are closed (which ends any wait on them) and `ended_in_time` is false.
    struct Outcome {
        std::string error;  // empty: it succeeded
        std::chrono::milliseconds took{0};
        bool ended_in_time = false;
    };
    template <class Request>
    Outcome timed(Request request, std::chrono::seconds watchdog = std::chrono::seconds(20)) {
        Outcome outcome;
        std::atomic<bool> done{false};
        const auto start = std::chrono::steady_clock::now();
        std::thread running([&] {
            try {
                request();
            } catch (const std::exception& e) { outcome.error = e.what(); }
            outcome.took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
            done = true;
        });
        outcome.ended_in_time = tovrel::testing::eventually([&] { return done.load(); }, watchdog);
        if (!outcome.ended_in_time) server.close_silent_connections();
        running.join();
        return outcome;
    }
    // How many requests to the server carried `text`.
    std::size_t received(std::string_view text) const {
        return static_cast<std::size_t>(std::ranges::count_if(
            server.requests(), [&](const std::string& line) { return line.find(text) != line.npos; }));
    }
    // select_one() once the server has gone silent, with a watchdog: after 10 s (a limit of
    // 2 s, which FreeTDS doubles, and a new connection fit well within it) the silent
    // connections are closed, which ends the request, and the test fails.
    void select_one_on_a_silent_server(const char* def) {
        server.silence_open_connections();
        int answer = 0;
        const Outcome outcome = timed([&] { answer = select_one(def); }, std::chrono::seconds(10));
        ASSERT_TRUE(outcome.ended_in_time) << "the request waited on a silent server";
        EXPECT_EQ(outcome.error, "");
        EXPECT_EQ(answer, 1);
    }
    tovrel::testing::TdsTestServer server;
};

// A pooled connection idle long enough to be checked before a lease takes it, whose server
// has since gone silent (frozen, its socket open): the check ends within its own limit, the
// smaller of the statement and login limits (its probe times out at half of it, and FreeTDS
// waits as long again for the cancel), counts the link dead, and the request goes on with a
// new connection. A check
// without a limit waits as long as the silence, and one bound by the larger limit 30 s or
// more: the watchdog ends them.
TEST_F(OdbcFreeTdsTest, LivenessCheckOfASilentServerEndsAtItsLimit) {
    struct Case {
        const char* definition;
        const char* limits;
    };
    const Case cases[] = {
        {"LOGIN_SMALLER", "StatementTimeout=30000\nLoginTimeout=2\n"},
        {"STATEMENT_SMALLER", "StatementTimeout=1000\nLoginTimeout=30\n"},
    };
    std::string definitions;
    for (const Case& c : cases) definitions += freetds_definition(c.definition, server.port(), c.limits);
    FDManager::instance().load_from_text(definitions);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.definition);
        EXPECT_EQ(select_one(c.definition), 1);
        ASSERT_TRUE(tovrel::testing::eventually([&] { return pool(c.definition).due_check == 1; }));
        const std::size_t logins = server.logins(), connections = server.open_connections(),
                          unanswered = server.unanswered();
        ASSERT_NO_FATAL_FAILURE(select_one_on_a_silent_server(c.definition));
        EXPECT_EQ(pool(c.definition).found_dead, 1u);
        EXPECT_EQ(server.logins(), logins + 1);
        // The check did reach the silent server, and its connection was closed.
        EXPECT_GT(server.unanswered(), unanswered);
        EXPECT_TRUE(tovrel::testing::eventually([&] { return server.open_connections() == connections; }));
        // Closing a connection whose server is silent waits (FreeTDS unprepares its statements
        // first, under their time limit): none outlives its case.
        server.close_silent_connections();
    }
}

// The idle connections beside one found dead most likely went with it and are dropped:
// dropping them waits on nothing. (FreeTDS unprepares a connection's statements as it
// closes them, a round trip bound only by the statement limit, none here: against a
// silent server it waits as long as the silence, and the watchdog ends it.)
TEST_F(OdbcFreeTdsTest, IdleConnectionsBesideADeadOneAreDroppedWithoutAWait) {
    FDManager::instance().load_from_text(freetds_definition("TDS", server.port(), "LoginTimeout=2\n"));
    {
        TFDConnection first("TDS"), second("TDS");
        for (TFDConnection* c : {&first, &second}) {
            TFDQuery q(c);
            q.Open("SELECT 1 AS one");  // a prepared statement kept with each connection
        }
    }
    ASSERT_TRUE(tovrel::testing::eventually([&] { return pool("TDS").due_check == 2; }));
    select_one_on_a_silent_server("TDS");
    EXPECT_EQ(pool("TDS").found_dead, 1u);
    EXPECT_EQ(pool("TDS").idle, 1u);
    server.close_silent_connections();
}

// Clients loop on a definition whose server drops SYNs (each connect waits out its login
// timeout) beside a definition on a healthy server, unpooled so that each of its requests
// connects: those requests never wait for the other server's connects, none fails, and
// their median stays near the one measured alone (the margin is wide: a connect on
// loopback takes milliseconds, a turn behind the unreachable connects seconds). While
// connects take turns, each healthy one waits behind the unreachable ones until its own
// login timeout and fails.
TEST_F(OdbcFreeTdsTest, UnreachableServerStallsNoOtherDefinitionsConnects) {
    const tovrel::testing::SynDroppingPort unreachable;
    FDManager::instance().load_from_text(freetds_definition("FAR", unreachable.port(), "LoginTimeout=2\n") +
                                         freetds_definition("NEAR", server.port(), "Pooled=False\nLoginTimeout=2\n"));
    constexpr int looping = 3, requests = 6;
    std::vector<std::string> errors;
    const auto median_of_requests = [&] {
        std::vector<std::chrono::milliseconds> took;
        for (int i = 0; i < requests; ++i) {
            const auto start = std::chrono::steady_clock::now();
            try {
                EXPECT_EQ(select_one("NEAR"), 1);
            } catch (const std::exception& e) { errors.emplace_back(e.what()); }
            took.push_back(std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start));
        }
        std::ranges::nth_element(took, took.begin() + requests / 2);
        return took[requests / 2];
    };
    const std::chrono::milliseconds alone = median_of_requests();

    std::atomic<bool> stop{false};
    std::atomic<int> far_failed{0};
    std::vector<std::thread> clients;
    for (int i = 0; i < looping; ++i)
        clients.emplace_back([&] {
            while (!stop) try {
                    select_one("FAR");
                    ADD_FAILURE() << "connected to a port that drops SYNs";
                } catch (const EDBEngineError&) { ++far_failed; }
        });
    // The unreachable server's connects have been failing for a while: each client is in one.
    EXPECT_TRUE(tovrel::testing::eventually([&] { return far_failed >= looping; }));
    const std::chrono::milliseconds beside = median_of_requests();
    stop = true;
    for (std::thread& c : clients) c.join();

    EXPECT_TRUE(errors.empty()) << errors.size() << " of " << 2 * requests << " failed, the first: " << errors.front();
    EXPECT_EQ(server.logins(), std::size_t{2 * requests});
    EXPECT_LT(beside, alone * 10 + std::chrono::milliseconds(500))
        << "median " << beside.count() << " ms beside the unreachable server, " << alone.count() << " ms alone";
    RecordProperty("median_alone_ms", static_cast<int>(alone.count()));
    RecordProperty("median_beside_unreachable_ms", static_cast<int>(beside.count()));
}

// Small limits keep these short: a statement's 2000 ms (FreeTDS stops it there and waits
// as long again for its cancel's answer) and a login's 2 s.
constexpr const char* small_limits = "StatementTimeout=2000\nLoginTimeout=2\n";
constexpr std::chrono::milliseconds statement_limit{2000}, login_limit{2000};

// A write as a request makes it: a transaction, one statement, the commit.
void write_status(TFDConnection& c, int status) {
    c.StartTransaction();
    TFDQuery q(&c);
    q.SetSQL("UPDATE pedidos SET status = :s");
    q.ParamByName("s").AsInteger(status);
    q.ExecSQL();
    c.Commit();
}

// Two writes, then the server's open connections fall silent, then a write well within a
// second of the last (no liveness check): the start of its transaction, which no driver
// limit bounds, gives the connection up at the statement's limit, and as nothing of the
// request has reached the server, the transaction begins anew on a new connection and
// the write goes through. Without a bound the request waits as long as the silence.
TEST_F(OdbcFreeTdsTest, TransactionStartOnAServerJustSilentEndsWithinItsBound) {
    FDManager::instance().load_from_text(freetds_definition("TDS", server.port(), small_limits));
    for (int status : {1, 2}) {
        TFDConnection c("TDS");
        write_status(c, status);
    }
    server.silence_open_connections();
    const Outcome third = timed([] {
        TFDConnection c("TDS");
        write_status(c, 3);
    });
    ASSERT_TRUE(third.ended_in_time) << "the write waited on a silent server";
    EXPECT_EQ(third.error, "");
    EXPECT_LT(third.took, 2 * statement_limit + login_limit);
    EXPECT_EQ(pool("TDS").reopened, 1u);
    server.close_silent_connections();
}

// The server falls silent once the statement has answered: the commit is given up at its
// bound, and the request fails saying that its outcome is unknown (the server may have
// written it before it went silent), not that nothing was written. The connection is
// dropped, not given back.
TEST_F(OdbcFreeTdsTest, CommitOnAServerSilentAfterTheStatementHasAnUnknownOutcome) {
    FDManager::instance().load_from_text(freetds_definition("TDS", server.port(), small_limits));
    TFDConnection c("TDS");
    c.StartTransaction();
    TFDQuery q(&c);
    q.SetSQL("UPDATE pedidos SET status = 4");
    q.ExecSQL();
    server.silence_open_connections();
    const Outcome commit = timed([&] { c.Commit(); });
    ASSERT_TRUE(commit.ended_in_time) << "the commit waited on a silent server";
    EXPECT_EQ(commit.error,
              "The database server did not answer the commit within 2000 ms: whether the transaction "
              "was written is unknown");
    EXPECT_LT(commit.took, 2 * statement_limit);
    EXPECT_FALSE(c.InTransaction());
    c.Close();
    EXPECT_EQ(pool("TDS").idle, 0u);
    EXPECT_EQ(pool("TDS").in_use, 0u);
    server.close_silent_connections();
}

// A read, and a write inside a transaction, on a pooled connection whose server has just
// gone silent (so that a lost link would let them run again on a new connection): each
// is stopped at its limit, FreeTDS's cancel gets no answer and it gives the link up, and
// the request fails with the limit's error. The server received each statement once.
TEST_F(OdbcFreeTdsTest, StatementStoppedAtItsLimitOnASilentServerIsNotRunAgain) {
    struct Case {
        const char* definition;
        bool in_transaction;
        const char* sql;
    };
    const Case cases[] = {{"READ", false, "SELECT 1 AS one"}, {"WRITE", true, "UPDATE pedidos SET status = 5"}};
    std::string definitions;
    for (const Case& c : cases) definitions += freetds_definition(c.definition, server.port(), small_limits);
    FDManager::instance().load_from_text(definitions);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.definition);
        EXPECT_EQ(select_one(c.definition), 1);  // a pooled connection
        TFDConnection conn(c.definition);
        if (c.in_transaction) conn.StartTransaction();
        server.silence_open_connections();
        const std::size_t before = received(c.sql);
        const Outcome outcome = timed([&] {
            TFDQuery q(&conn);
            q.SetSQL(c.sql);
            if (c.in_transaction) q.ExecSQL();
            else q.Open();
        });
        ASSERT_TRUE(outcome.ended_in_time) << "the statement waited on a silent server";
        EXPECT_EQ(outcome.error, "The statement ran longer than 2000 ms and was stopped");
        EXPECT_EQ(received(c.sql) - before, 1u);
        EXPECT_LT(outcome.took, 2 * statement_limit + login_limit);  // twice the limit, with room
        EXPECT_EQ(pool(c.definition).reopened, 0u);
        conn.Close();
        server.close_silent_connections();
    }
}

// The idle connections of a definition whose server has gone silent, closed as their
// definitions are let go, each with a prepared statement that FreeTDS unprepares first
// (under the statement's limit, doubled: 4 s here): nothing waits for them, neither the
// thread that let them go nor the close of another server's connection.
TEST_F(OdbcFreeTdsTest, ClosesOnASilentServerDelayNoOneElse) {
    tovrel::testing::TdsTestServer healthy;
    FDManager::instance().load_from_text(freetds_definition("SILENT", server.port(), small_limits) +
                                         freetds_definition("HEALTHY", healthy.port(), small_limits));
    {
        TFDConnection first("SILENT"), second("SILENT"), third("HEALTHY");
        for (TFDConnection* c : {&first, &second, &third}) {
            TFDQuery q(c);
            q.Open("SELECT 1 AS one");
        }
    }
    server.silence_open_connections();
    const auto start = std::chrono::steady_clock::now();
    FDManager::instance().reset();
    EXPECT_LT(std::chrono::steady_clock::now() - start, statement_limit);
    EXPECT_TRUE(tovrel::testing::eventually([&] { return healthy.open_connections() == 0; }, statement_limit));
    EXPECT_GT(server.open_connections(), 0u);  // still closing
    server.close_silent_connections();
}

}  // namespace
}  // namespace tovrel::data
