// The ODBC backend against a real database server: PostgreSQL through its Unicode ODBC
// driver, on a throw-away cluster started for this run. The statements are PostgreSQL's;
// what is under test is the backend: batches read through their second result, text
// as UTF-16, every parameter and column type the service binds, the server's errors,
// transactions, the login timeout, and a connection lost while it is leased. Hostile
// text in RQL values also goes through SQLite's ODBC driver.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cfloat>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

#include "pg_cluster.hpp"
#include "platform/data/backend.hpp"
#include "platform/data/connection_closer.hpp"
#include "platform/data/connection_defs.hpp"
#include "platform/data/pool.hpp"
#include "platform/data/query.hpp"
#include "platform/text/utf8.hpp"
#include "platform/web/context.hpp"
#include "rql/mssql_compiler.hpp"
#include "rql/parser.hpp"
#include "support/syn_dropping_port.hpp"
#include "support/text_payloads.hpp"
#include "support/wait.hpp"

namespace tovrel::data {
namespace {

using enum TFieldType;
using tovrel::testing::PgCluster;

PgCluster& cluster() {
    static PgCluster server;  // one per run: started on first use, stopped at exit
    return server;
}

// A definition on the cluster. Booleans as booleans (the driver's default reports
// them as text), as SQL Server's bit columns come. The driver's connects take turns, so a
// burst of new connections waits for those before it: the login timeout leaves room for a
// burst of a dozen on a loaded machine under the sanitizers.
std::string pg_definition(std::string_view name = "PG", std::string_view more_keys = "") {
    return "[" + std::string(name) + "]\nDriverID=MSSQL\nODBCDriver=" + PgCluster::odbc_driver() +
           "\nServer=" + cluster().socket_dir() + "\nDatabase=" + PgCluster::database +
           "\nUser_Name=" + PgCluster::user + "\nLoginTimeout=15\nODBCAdvanced=BoolsAsChar=0\n" + std::string(more_keys);
}

// Debian's libsqliteodbc and FreeTDS (tdsodbc).
constexpr const char* sqlite_odbc_driver = "/usr/lib/x86_64-linux-gnu/odbc/libsqlite3odbc.so";
constexpr const char* freetds_odbc_driver = "/usr/lib/x86_64-linux-gnu/odbc/libtdsodbc.so";

class OdbcPgTest : public ::testing::Test {
protected:
    void SetUp() override {
        FDManager::instance().load_from_text(pg_definition("PG", more_keys()) +
                                             "\n[SQ]\nDriverID=MSSQL\nODBCDriver=" + sqlite_odbc_driver +
                                             "\nDatabase=" + sqlite_file().string() + "\n" + more_definitions());
        exec("DROP TABLE IF EXISTS pessoas; CREATE TABLE pessoas (id serial PRIMARY KEY, nome varchar(60) UNIQUE)");
    }
    virtual std::string more_keys() const { return {}; }
    virtual std::string more_definitions() const { return {}; }
    void TearDown() override {
        FDManager::instance().reset();
        // Closes and calls given up on run on workers until the server answers them: none
        // may still be inside the driver when the program's exit tears the driver down.
        EXPECT_TRUE(connections_closed_by(std::chrono::seconds(30)));
        std::filesystem::remove(sqlite_file());
    }
    static std::filesystem::path sqlite_file() {
        return std::filesystem::temp_directory_path() / ("odbc-pg-test-" + std::to_string(::getpid()) + ".db");
    }
    void exec(std::string_view sql) {
        TFDConnection c("PG");
        TFDQuery q(&c);
        q.SetSQL(sql);
        q.ExecSQL();
    }
    std::int64_t count() {
        TFDConnection c("PG");
        TFDQuery q(&c);
        q.Open("SELECT COUNT(*) AS n FROM pessoas");
        return q.Fields(0).AsLargeInt();
    }
    PoolStats pool() { return pool_stats(FDManager::instance().get("PG")); }
};

// Every create runs "INSERT ...;SELECT <new key>" as one batch: the rows are those of
// the second result, reached through SQLMoreResults.
TEST_F(OdbcPgTest, BatchReturnsTheKeyFromItsSecondResult) {
    struct Case {
        const char* sql;
        std::int64_t key, rows_affected, stored;
    };
    const Case cases[] = {
        {"INSERT INTO pessoas (nome) VALUES (:Nome);SELECT currval(pg_get_serial_sequence('pessoas','id')) AS Id", 1, 1, 1},
        {"INSERT INTO pessoas (nome) VALUES (:Nome || '-a');INSERT INTO pessoas (nome) VALUES (:Nome || '-b');\n"
         "SELECT currval(pg_get_serial_sequence('pessoas','id')) AS Id",
         3, 2, 3},
        {"UPDATE pessoas SET nome = nome || '!' WHERE nome <> :Nome;SELECT max(id) AS Id FROM pessoas", 3, 2, 3},
    };
    TFDConnection conn("PG");
    TFDQuery q(&conn);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sql);
        q.SetSQL(c.sql);
        q.ParamByName("Nome").AsWideString("José Conceição");
        q.Open();
        ASSERT_FALSE(q.Eof());
        EXPECT_EQ(q.FieldByName("Id").AsLargeInt(), c.key);
        q.Next();
        EXPECT_TRUE(q.Eof());
        EXPECT_EQ(q.RowsAffected(), c.rows_affected);
        EXPECT_EQ(count(), c.stored);
    }
    q.Open("SELECT nome FROM pessoas ORDER BY id");
    EXPECT_EQ(q.Fields(0).AsString(), "José Conceição");
}

// One column per case: the value goes in through a typed parameter and must come back
// equal, with the kind of value the service reads; a typed NULL of each type comes
// back NULL.
TEST_F(OdbcPgTest, EveryBoundTypeComesBackAsItWent) {
    struct Case {
        const char* column_type;
        std::function<void(TFDParam&)> bind;
        DataValue expected;
        TFieldType null_type;
    };
    const std::string accents = "Açúcar, pão e feijão: ÀÉÎÕÜ ç ñ ☕ 𝄞 😀";
    // A long text whose emoji straddles the chunks it is read in.
    const std::string memo = std::string(4094, 'x') + "😀" + std::string(9000, 'y') + "é";
    std::string all_bytes;
    for (int b = 0; b < 256; ++b) all_bytes += static_cast<char>(b);
    const TGUID guid = *parse_guid("{0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9}");
    const TDateTime leap = *parse_sql_datetime("2024-02-29 23:59:59.997");
    const TDateTime day = *parse_sql_datetime("2024-02-29");
    const TDateTime time_of_day = *parse_sql_datetime("1899-12-30 13:45:10");
    using I = std::int64_t;
    const Case cases[] = {
        {"varchar(60)", [&](TFDParam& p) { p.AsWideString(accents); }, accents, ftWideString},
        {"varchar(60)", [&](TFDParam& p) { p.AsString(accents); }, accents, ftString},
        {"varchar(60)", [](TFDParam& p) { p.AsString(""); }, std::string(), ftString},
        {"text", [&](TFDParam& p) { p.AsWideMemo(memo); }, memo, ftWideMemo},
        {"text", [&](TFDParam& p) { p.AsMemo(memo); }, memo, ftMemo},
        {"smallint", [](TFDParam& p) { p.AsSmallInt(INT16_MIN); }, I{INT16_MIN}, ftSmallint},
        {"smallint", [](TFDParam& p) { p.AsSmallInt(INT16_MAX); }, I{INT16_MAX}, ftSmallint},
        {"integer", [](TFDParam& p) { p.AsInteger(INT32_MIN); }, I{INT32_MIN}, ftInteger},
        {"integer", [](TFDParam& p) { p.AsInteger(INT32_MAX); }, I{INT32_MAX}, ftInteger},
        {"bigint", [](TFDParam& p) { p.AsLargeInt(INT64_MIN); }, I{INT64_MIN}, ftLargeint},
        {"bigint", [](TFDParam& p) { p.AsLargeInt(INT64_MAX); }, I{INT64_MAX}, ftLargeint},
        {"double precision", [](TFDParam& p) { p.AsFloat(DBL_MAX); }, DBL_MAX, ftFloat},
        {"double precision", [](TFDParam& p) { p.AsFloat(-DBL_MIN); }, -DBL_MIN, ftFloat},
        {"double precision", [](TFDParam& p) { p.AsFloat(0.1 + 0.2); }, 0.1 + 0.2, ftFloat},
        {"real", [](TFDParam& p) { p.AsSingle(-1.5f); }, -1.5, ftSingle},
        // Amounts come back exact as Currency, to its limits and past 2^53 ten-thousandths
        // (where a double would round); other decimals as doubles.
        {"numeric(19,4)", [](TFDParam& p) { p.AsCurrency(Currency{-1234567890123}); }, Currency{-1234567890123}, ftCurrency},
        {"numeric(19,4)", [](TFDParam& p) { p.AsCurrency(Currency{INT64_MAX}); }, Currency{INT64_MAX}, ftCurrency},
        {"numeric(19,4)", [](TFDParam& p) { p.AsCurrency(Currency{INT64_MIN}); }, Currency{INT64_MIN}, ftCurrency},
        {"numeric(19,4)", [](TFDParam& p) { p.AsCurrency(Currency{(I{1} << 53) + 1}); }, Currency{(I{1} << 53) + 1},
         ftCurrency},
        {"numeric(18,2)", [](TFDParam& p) { p.AsCurrency(Currency{-9007199254740993 * 100}); },
         Currency{-9007199254740993 * 100}, ftCurrency},
        {"numeric(38,0)", [](TFDParam& p) { p.AsLargeInt(7); }, 7.0, ftLargeint},
        {"boolean", [](TFDParam& p) { p.AsBoolean(true); }, true, ftBoolean},
        {"boolean", [](TFDParam& p) { p.AsBoolean(false); }, false, ftBoolean},
        {"timestamp(3)", [&](TFDParam& p) { p.AsDateTime(leap); }, leap, ftDateTime},
        {"date", [&](TFDParam& p) { p.AsDate(day); }, day, ftDate},
        {"time(0)", [&](TFDParam& p) { p.AsTime(time_of_day); }, time_of_day, ftTime},
        {"uuid", [&](TFDParam& p) { p.AsGUID(guid); }, guid, ftGuid},
        {"bytea", [&](TFDParam& p) { p.AsBlob(all_bytes); }, all_bytes, ftBlob},
    };
    std::string create = "DROP TABLE IF EXISTS valores; CREATE TABLE valores (k integer PRIMARY KEY";
    for (std::size_t i = 0; i < std::size(cases); ++i) create += ", c" + std::to_string(i) + " " + cases[i].column_type;
    exec(create + ")");

    TFDConnection conn("PG");
    TFDQuery q(&conn);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        const std::string column = "c" + std::to_string(i);
        SCOPED_TRACE(column + " " + c.column_type);
        q.SetSQL("INSERT INTO valores (k, " + column + ") VALUES (:K, :V)");
        for (const bool null : {false, true}) {
            q.ParamByName("K").AsInteger(static_cast<int>(2 * i + null));
            null ? q.ParamByName("V").SetNull(c.null_type) : c.bind(q.ParamByName("V"));
            q.ExecSQL();
        }
        q.SetSQL("SELECT " + column + " AS v FROM valores WHERE k IN (:K, :K + 1) ORDER BY k");
        q.ParamByName("K").AsInteger(static_cast<int>(2 * i));
        q.Open();
        ASSERT_FALSE(q.Eof());
        EXPECT_EQ(q.Fields(0).Value(), c.expected) << value_as_string(q.Fields(0).Value());
        q.Next();
        ASSERT_FALSE(q.Eof());
        EXPECT_TRUE(q.Fields(0).IsNull()) << value_as_string(q.Fields(0).Value());
    }
}

// A decimal beyond Currency's range still reads, as a double; read as Currency it is
// refused with a clear error instead of wrapping around.
TEST_F(OdbcPgTest, DecimalBeyondCurrencyRangeIsAClearErrorAsCurrency) {
    TFDConnection conn("PG");
    TFDQuery q(&conn);
    q.Open("SELECT CAST(999999999999999.9999 AS numeric(19,4)) AS d, CAST(-1e18 AS numeric(24,4)) AS n");
    EXPECT_EQ(q.FieldByName("d").Value(), DataValue{999999999999999.9999});
    EXPECT_EQ(q.FieldByName("n").Value(), DataValue{-1e18});
    for (const char* field : {"d", "n"}) {
        SCOPED_TRACE(field);
        try {
            q.FieldByName(field).AsCurrency();
            ADD_FAILURE() << "read as Currency";
        } catch (const EDatabaseError& e) {
            EXPECT_NE(std::string(e.what()).find("is outside the currency range"), std::string::npos) << e.what();
        }
    }
}

// A repeated marker is one parameter bound at every place it stands.
TEST_F(OdbcPgTest, RepeatedMarkerIsBoundAtEachPlace) {
    TFDConnection conn("PG");
    TFDQuery q(&conn);
    q.SetSQL("SELECT CAST(:v AS integer) + 1 AS a, CAST(:V AS integer) * 2 AS b, ':v' AS c");
    q.ParamByName("v").AsInteger(20);
    q.Open();
    ASSERT_FALSE(q.Eof());
    EXPECT_EQ(q.FieldByName("a").AsInteger(), 21);
    EXPECT_EQ(q.FieldByName("b").AsInteger(), 40);
    EXPECT_EQ(q.FieldByName("c").AsString(), ":v");
}

// The server's refusal reaches the caller whole: message (accents included), SQLSTATE
// and the driver's native code; the connection stays usable and goes back to the pool.
TEST_F(OdbcPgTest, RefusedStatementCarriesTheServersMessageAndCodes) {
    exec("INSERT INTO pessoas (nome) VALUES ('único')");
    struct Case {
        const char* sql;
        const char* sqlstate;
        const char* message;
    };
    const Case cases[] = {
        {"SELECT * FROM nao_existe", "42P01", "relation \"nao_existe\" does not exist"},
        {"INSERT INTO pessoas (nome) VALUES ('único')", "23505", "duplicate key value violates unique constraint"},
        {"SELECT 1 / (SELECT COUNT(*) - 1 FROM pessoas) AS x", "22012", "division by zero"},
        {"DO $$BEGIN RAISE EXCEPTION 'Preço inválido ☕ 𝄞' USING ERRCODE = 'P0001'; END$$", "P0001", "Preço inválido ☕ 𝄞"},
        {"INSERT INTO pessoas (nome) VALUES ('x');SELEC 1", "42601", "syntax error at or near \"SELEC\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sql);
        {
            TFDConnection conn("PG");
            TFDQuery q(&conn);
            try {
                q.Open(c.sql);
                ADD_FAILURE() << "no error";
            } catch (const EDBEngineError& e) {
                EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
                EXPECT_EQ(e.sqlstate(), c.sqlstate);
                EXPECT_NE(e.native_code(), 0);
                EXPECT_EQ(e.kind(), DbErrorKind::statement);
            }
            q.Open("SELECT 1 AS one");
            EXPECT_EQ(q.Fields(0).AsInteger(), 1);
        }
        EXPECT_EQ(pool().idle, 1u);
        EXPECT_EQ(count(), 1);
    }
}

TEST_F(OdbcPgTest, TransactionsRollBackAndCommit) {
    TFDConnection conn("PG");
    TFDQuery q(&conn);
    conn.StartTransaction();
    q.SetSQL("INSERT INTO pessoas (nome) VALUES (:n)");
    q.ParamByName("n").AsString("desfeito");
    q.ExecSQL();
    conn.Rollback();
    EXPECT_FALSE(conn.InTransaction());
    EXPECT_EQ(count(), 0);

    conn.StartTransaction();
    q.ParamByName("n").AsString("mantido");
    q.ExecSQL();
    conn.Commit();
    EXPECT_EQ(count(), 1);

    // A statement the server refuses inside the transaction; rolled back, the
    // connection goes on.
    conn.StartTransaction();
    q.ParamByName("n").AsString("outro");
    q.ExecSQL();
    q.ParamByName("n").AsString("mantido");
    EXPECT_THROW(q.ExecSQL(), EDBEngineError);
    conn.Rollback();
    EXPECT_EQ(count(), 1);
    q.ParamByName("n").AsString("depois");
    q.ExecSQL();
    EXPECT_EQ(count(), 2);

    {
        TFDConnection left_open("PG");
        left_open.StartTransaction();
        TFDQuery w(&left_open);
        w.Open("INSERT INTO pessoas (nome) VALUES ('aberta') RETURNING id");
    }  // given back to the pool with the transaction open: rolled back
    EXPECT_EQ(count(), 2);
}

// Nothing answering: the connection fails with the driver's reason once the login
// timeout runs out (a listener that never speaks) or at once (nobody listens).
TEST_F(OdbcPgTest, LoginTimeoutOnAnEndpointThatDoesNotAnswer) {
    const int silent = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    ASSERT_EQ(::bind(silent, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(::listen(silent, 8), 0);  // connections queue up; none is ever accepted
    ASSERT_EQ(::getsockname(silent, reinterpret_cast<sockaddr*>(&addr), &len), 0);
    const int silent_port = ntohs(addr.sin_port);
    const int closed = ::socket(AF_INET, SOCK_STREAM, 0);
    addr.sin_port = 0;
    ASSERT_EQ(::bind(closed, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(::getsockname(closed, reinterpret_cast<sockaddr*>(&addr), &len), 0);
    const int closed_port = ntohs(addr.sin_port);  // bound, never listening: refused

    for (const int port : {silent_port, closed_port}) {
        SCOPED_TRACE(port == silent_port ? "silent listener" : "nobody listening");
        FDManager::instance().load_from_text("[Far]\nDriverID=MSSQL\nODBCDriver=" + PgCluster::odbc_driver() +
                                             "\nServer=127.0.0.1\nPort=" + std::to_string(port) +
                                             "\nDatabase=x\nUser_Name=u\nLoginTimeout=1\n");
        TFDConnection c("Far");
        try {
            c.Open();
            ADD_FAILURE() << "connected";
        } catch (const EDBEngineError& e) {
            EXPECT_EQ(e.kind(), DbErrorKind::connection);
            const std::string message = e.what();
            EXPECT_EQ(message.rfind("Cannot connect on [Far]: ", 0), 0u) << message;
            EXPECT_GT(message.size(), std::string("Cannot connect on [Far]: ").size()) << message;
        }
        EXPECT_FALSE(c.Connected());
    }
    ::close(silent);
    ::close(closed);
}

// The server dies while a request holds a connection: that request fails with the
// driver's reason, the pool drops the dead connection and the idle ones opened before
// it, and once the server is back the next request works. Outside a transaction the
// failure is a connection error; inside one the server's refusals look alike until
// the rollback, which tells.
TEST_F(OdbcPgTest, ServerLostWhileLeasedFailsThatRequestOnly) {
    for (const bool in_transaction : {false, true}) {
        SCOPED_TRACE(in_transaction ? "in a transaction" : "outside a transaction");
        TFDConnection leased("PG");
        TFDQuery q(&leased);
        if (in_transaction) leased.StartTransaction();
        q.Open("SELECT 1 AS one");
        {
            TFDConnection other("PG");
            TFDQuery o(&other);
            o.Open("SELECT 2 AS two");
        }
        EXPECT_EQ(pool().idle, 1u);
        EXPECT_EQ(pool().in_use, 1u);

        cluster().crash();
        try {
            q.Open("SELECT 3 AS three");
            ADD_FAILURE() << "ran on a dead server";
        } catch (const EDBEngineError& e) {
            if (!in_transaction) { EXPECT_EQ(e.kind(), DbErrorKind::connection) << e.sqlstate() << " " << e.what(); }
            EXPECT_NE(std::string(e.what()).find("connection"), std::string::npos) << e.what();
        }
        leased.Close();
        EXPECT_EQ(pool().idle, 0u);
        EXPECT_EQ(pool().in_use, 0u);
        EXPECT_THROW(leased.Open(), EDBEngineError);  // nothing to connect to

        cluster().start();
        q.Open("SELECT 4 AS four");
        EXPECT_EQ(q.Fields(0).AsInteger(), 4);
    }
}

// An RQL string value reaches SQL as the literal the compiler writes; the statement goes
// to the driver as UTF-16. No byte of a value may turn into a quote on the way: read
// back with SELECT <literal>, every value comes back as the request road leaves it
// (each invalid byte U+FFFD), or is refused before any statement reaches the driver.
// Raw invalid bytes that skip the request road are refused by the backend itself.
// PostgreSQL's driver takes UTF-16 as it is; SQLite's has no UTF-16 entry points, and the
// driver manager's conversion for it loses characters beyond ASCII (past U+FFFF in a
// UTF-8 locale), so those are refused there.
TEST_F(OdbcPgTest, RqlStringValuesComeBackAsTheyWentOrAreRefused) {
    const rql::TRQLMSSQLCompiler compiler(rql::TMVCFieldMaps{{"v", "v", ""}});
    // The literal of eq(v,"<value>"), from its first quote to its last; empty when refused.
    const auto literal_of = [&](std::string_view value) -> std::string {
        rql::TRQL2SQL parser;
        std::string sql;
        try {
            parser.Execute("eq(v," + testing::rql_string(value) + ")", sql, compiler, false, true, 1000);
        } catch (const rql::ERQLException&) { return {}; }
        return sql.substr(sql.find('\''), sql.rfind('\'') - sql.find('\'') + 1);
    };
    struct Driver {
        const char* definition;
        bool takes_every_character;
    };
    for (const Driver driver : {Driver{"PG", true}, Driver{"SQ", false}}) {
        TFDConnection conn(driver.definition);
        TFDQuery q(&conn);
        // What SELECT <literal> reads back; nothing when the backend refused the text.
        const auto read_back = [&](const std::string& literal) -> std::optional<std::string> {
            try {
                q.Open("SELECT " + literal + " AS v");
                return q.Fields(0).AsString();
            } catch (const EDBEngineError& e) {
                EXPECT_EQ(e.kind(), DbErrorKind::statement);
                EXPECT_TRUE(e.sqlstate().empty()) << "the driver saw it: " << e.what();
                return std::nullopt;
            }
        };
        for (const auto& payload : testing::text_payloads()) {
            SCOPED_TRACE(std::string(driver.definition) + ": " + payload.name);
            const std::string expected = text::make_valid_utf8(payload.bytes);
            const std::string through_request = web::url_decode(testing::percent_encoded(payload.bytes), true);
            ASSERT_EQ(through_request, expected);
            const std::string literal = literal_of(through_request);
            if (literal.empty()) {
                EXPECT_NE(payload.bytes.find('\0'), std::string::npos) << "refused for no reason";
                continue;
            }
            if (const auto got = read_back(literal)) {
                EXPECT_EQ(*got, expected);
            } else {
                EXPECT_TRUE(payload.beyond_ascii() && !driver.takes_every_character) << "refused for no reason";
            }

            const auto raw = read_back(literal_of(payload.bytes));
            if (!payload.valid_utf8) {
                EXPECT_FALSE(raw) << "invalid text reached the driver";
            } else if (raw) {
                EXPECT_EQ(*raw, payload.bytes);
            }
        }
        q.Open("SELECT 1 AS one");  // the connection stays usable
        EXPECT_EQ(q.Fields(0).AsInteger(), 1);
    }
}

// Text parameters go out through the same conversion: a valid value exactly, each
// invalid byte as U+FFFD, never a character the bytes did not hold.
TEST_F(OdbcPgTest, TextParametersComeBackAsValidUtf8) {
    TFDConnection conn("PG");
    TFDQuery q(&conn);
    q.SetSQL("SELECT CAST(:V AS text) AS v");
    for (const auto& payload : testing::text_payloads()) {
        if (payload.bytes.find('\0') != std::string::npos) continue;  // PostgreSQL's text holds no NUL
        SCOPED_TRACE(payload.name);
        q.ParamByName("V").AsWideString(payload.bytes);
        q.Open();
        const std::string expected = text::make_valid_utf8(payload.bytes);
        EXPECT_EQ(q.Fields(0).AsString(), expected);
        q.Close();
    }
}

// ---- the server misbehaving -------------------------------------------------------------

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Conditions here ask the server, which may be restarting: a minute at most.
bool eventually(const std::function<bool()>& holds) { return testing::eventually(holds, 60s); }

// One login timeout bounds the whole connect: the check, the wait for a turn and the
// login. Two connects whose driver takes turns (psqlODBC) reach a listener that accepts
// and never speaks: the first holds the turn for its 2 s; the second (4 s) waits for it,
// then logs in with what is left, and fails within its 4 s, not 2 s + 4 s.
TEST_F(OdbcPgTest, LoginTimeoutBoundsTheCheckTheTurnAndTheLogin) {
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(::listen(listener, 8), 0);
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len), 0);
    std::atomic<int> accepted = 0;
    std::atomic<bool> done = false;
    std::thread silent([&] {
        std::vector<int> held;
        while (!done) {
            pollfd p{listener, POLLIN, 0};
            if (::poll(&p, 1, 20) == 1) {
                held.push_back(::accept(listener, nullptr, nullptr));
                ++accepted;
            }
        }
        for (const int fd : held) ::close(fd);
    });
    const auto definition = [&](const char* name, int login_timeout) {
        return "[" + std::string(name) + "]\nDriverID=MSSQL\nODBCDriver=" + PgCluster::odbc_driver() +
               "\nServer=127.0.0.1\nPort=" + std::to_string(ntohs(addr.sin_port)) +
               "\nDatabase=x\nUser_Name=u\nPooled=False\nLoginTimeout=" + std::to_string(login_timeout) + "\n";
    };
    FDManager::instance().load_from_text(definition("FIRST", 2) + definition("SECOND", 4));
    const auto connect = [](const char* name) {
        try {
            TFDConnection c(name);
            c.Open();
            ADD_FAILURE() << "connected";
        } catch (const EDBEngineError& e) { EXPECT_EQ(e.kind(), DbErrorKind::connection) << e.what(); }
    };
    std::thread first(connect, "FIRST");
    // Its check's connection and its driver's: the driver holds the turn.
    EXPECT_TRUE(eventually([&] { return accepted >= 2; }));
    const auto start = Clock::now();
    connect("SECOND");
    const auto took = Clock::now() - start;
    first.join();
    done = true;
    silent.join();
    ::close(listener);
    EXPECT_GE(accepted.load(), 4) << "the second connect never reached its login";
    EXPECT_LT(took, 5s) << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
}

// "PG" with a statement limit of 1 s (a driver counts in seconds); "ADM", unpooled, looks
// at and acts on the server's sessions; "AGED" keeps a connection 50 ms at most.
class OdbcPgFaultTest : public OdbcPgTest {
protected:
    static constexpr const char* limit_error = "The statement ran longer than 1000 ms and was stopped";
    std::string more_keys() const override { return "StatementTimeout=1000\nPOOL_MaximumItems=20\n"; }
    std::string more_definitions() const override {
        return pg_definition("ADM", "Pooled=False\n") + pg_definition("AGED", "POOL_MaximumAge=50\n");
    }
    std::int64_t scalar(const std::string& sql) {
        TFDConnection c("ADM");
        TFDQuery q(&c);
        q.Open(sql);
        return q.Fields(0).AsLargeInt();
    }
    // The client sessions but the one asking.
    static constexpr const char* other_sessions =
        " FROM pg_stat_activity WHERE backend_type = 'client backend' AND pid <> pg_backend_pid()";
    std::int64_t sessions() { return scalar(std::string("SELECT COUNT(*)") + other_sessions); }
    // Ends every other client session; waits for them to be gone unless clients keep
    // opening new ones.
    void end_sessions(bool wait_till_gone = true) {
        scalar(std::string("SELECT COUNT(pg_terminate_backend(pid))") + other_sessions);
        if (wait_till_gone) {
            ASSERT_TRUE(eventually([&] { return sessions() == 0; }));
        }
    }
    // What a server session ran last.
    std::string last_statement(std::int64_t pid) {
        TFDConnection c("ADM");
        TFDQuery q(&c);
        q.Open("SELECT query FROM pg_stat_activity WHERE pid = " + std::to_string(pid));
        return q.Eof() ? std::string() : q.Fields(0).AsString();
    }
    static std::int64_t backend_pid(TFDConnection& c) {
        TFDQuery q(&c);
        q.Open("SELECT pg_backend_pid() AS pid");
        return q.Fields(0).AsLargeInt();
    }
    PoolStats pool_of(const char* name) { return pool_stats(FDManager::instance().get(name)); }
};

// A row locked from another connection (an open transaction in another program): the
// write waiting for it ends at the limit with the embedded database's error at its
// limit, in a transaction or not; nothing of it is committed, and the connection serves
// the next statement. (The holder's session ends by itself after 20 s, so that a write
// that waits for it ends too, and fails the test.)
TEST_F(OdbcPgFaultTest, WriteBlockedByARowLockEndsAtTheTimeLimit) {
    exec("INSERT INTO pessoas (nome) VALUES ('antes')");
    TFDConnection holder("ADM");
    TFDQuery h(&holder);
    h.SetSQL("SET idle_in_transaction_session_timeout = '20s'");
    h.ExecSQL();
    holder.StartTransaction();
    h.SetSQL("UPDATE pessoas SET nome = 'segurando'");
    h.ExecSQL();
    for (const bool in_transaction : {false, true}) {
        SCOPED_TRACE(in_transaction ? "in a transaction" : "outside a transaction");
        TFDConnection conn("PG");
        TFDQuery q(&conn);
        if (in_transaction) conn.StartTransaction();
        q.SetSQL("UPDATE pessoas SET nome = 'bloqueado'");
        try {
            q.ExecSQL();
            ADD_FAILURE() << "not stopped";
        } catch (const EDBEngineError& e) {
            EXPECT_STREQ(e.what(), limit_error);
            EXPECT_EQ(e.kind(), DbErrorKind::statement);
        }
        conn.Rollback();  // as a request that failed ends
        q.Open("SELECT 1 AS one");
        EXPECT_EQ(q.Fields(0).AsInteger(), 1);
    }
    EXPECT_EQ(pool().idle, 1u);
    try {
        holder.Rollback();
    } catch (const EDBEngineError&) {}  // the holder's session ended, as it does on a write that waited
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM pessoas WHERE nome = 'antes'"), 1);
}

// The server stops answering (SIGSTOP) in the middle of a statement, for longer than the
// limit. psqlODBC has the server enforce the limit (statement_timeout): nothing on the
// client side ends the wait, which lasts as long as the freeze (a TCP keepalive would
// not either: the machine's kernel still answers). Once the server runs again, its
// timer long past, the statement ends at once with the limit's error, and the pool
// serves the next request.
TEST_F(OdbcPgFaultTest, StatementInAFreezeEndsWithTheLimitsErrorOnceTheServerAnswers) {
    std::optional<std::string> outcome;
    std::atomic<bool> done{false};
    std::thread request([&] {
        try {
            TFDConnection c("PG");
            TFDQuery q(&c);
            q.Open("SELECT 1 AS one FROM pg_sleep(15)");
            outcome = "ran to its end";
        } catch (const EDBEngineError& e) { outcome = e.what(); }
        done = true;
    });
    EXPECT_TRUE(eventually([&] {
        return done || scalar(std::string("SELECT COUNT(*)") + other_sessions + " AND state = 'active'") == 1;
    }));
    cluster().freeze();
    const bool frozen_in_time = !done;
    // Frozen past the limit (the fault is a span of time): nothing ends the statement
    // meanwhile.
    EXPECT_FALSE(testing::eventually([&] { return done.load(); }, 1500ms)) << "ended while the server was stopped";
    cluster().thaw();
    request.join();
    EXPECT_TRUE(frozen_in_time) << "the statement ended before the freeze (a machine too slow for the test)";
    EXPECT_EQ(outcome, limit_error);
    TFDConnection next("PG");
    EXPECT_GT(backend_pid(next), 0);
}

// Idle pooled connections outlive the server's sessions (the server restarted fast or
// at once, or its sessions ended), and no request fails, 15 one after the other or 32
// at once: after a quiet spell each idle one is found dead before a lease uses it; right
// after a restart (no check within a second of a connection's last use) the lease's
// first statement finds the link lost and runs again on a new connection. (Other faults
// right before the first statement: FirstStatementOnALostLink... below.)
TEST_F(OdbcPgFaultTest, RestartWithAWarmIdlePoolCostsNoRequest) {
    struct Fault {
        const char* name;
        std::function<void()> cause;
        bool also_at_once;  // also with requests right after it
    };
    const Fault faults[] = {
        {"fast restart", [] { cluster().shut_down(), cluster().start(); }, true},
        {"immediate restart", [] { cluster().crash(), cluster().start(); }, true},
        {"sessions ended", [this] { end_sessions(); }, false},
    };
    constexpr int warm = 8;
    for (const Fault& fault : faults) {
        for (const bool quiet_spell : {true, false}) {
            if (!quiet_spell && !fault.also_at_once) continue;
            const int in_turn = quiet_spell ? 12 : 15, at_once = quiet_spell ? 12 : 32;
            for (const bool burst : {false, true}) {
                SCOPED_TRACE(std::string(fault.name) + (quiet_spell ? " after a quiet spell" : " at once") +
                             (burst ? ", a burst" : ", one after the other"));
                {
                    std::vector<std::unique_ptr<TFDConnection>> held;
                    for (int i = 0; i < warm; ++i) {
                        held.push_back(std::make_unique<TFDConnection>("PG"));
                        EXPECT_GT(backend_pid(*held.back()), 0);
                    }
                }
                ASSERT_GE(pool().idle, std::size_t{warm});
                fault.cause();
                // The rule checks a connection idle for a while, as after any quiet spell:
                // each idle one is, once the time has passed.
                if (quiet_spell) {
                    ASSERT_TRUE(testing::eventually([&] {
                        const PoolStats now = pool();
                        return now.due_check == now.idle;
                    }));
                }
                const PoolStats before = pool();
                std::mutex errors_mutex;
                std::vector<std::string> errors;
                const auto request = [&] {
                    try {
                        TFDConnection c("PG");
                        TFDQuery q(&c);
                        q.Open("SELECT 1 AS one");
                    } catch (const std::exception& e) {
                        const std::lock_guard lock(errors_mutex);
                        errors.emplace_back(e.what());
                    }
                };
                if (burst) {
                    std::vector<std::thread> threads;
                    for (int i = 0; i < at_once; ++i) threads.emplace_back(request);
                    for (std::thread& t : threads) t.join();
                } else {
                    for (int i = 0; i < in_turn; ++i) request();
                }
                EXPECT_TRUE(errors.empty()) << errors.size() << " failed, the first: " << errors.front();
                // Found dead by the check, or (the restart may outlast the second) by the
                // first statement.
                const PoolStats after = pool();
                if (quiet_spell) {
                    EXPECT_GT(after.found_dead, before.found_dead);
                } else {
                    EXPECT_GT(after.found_dead + after.reopened, before.found_dead + before.reopened);
                }
            }
        }
    }
}

// A lease holds a pooled connection whose link is lost before its first statement (the
// server restarted fast, at once or after kill -9, or ended the session). A read runs
// again on a new connection, and so does a transaction never committed, whole: begun
// anew and committed once. An autocommit write is never run again (the server may have
// committed it before the link went): its failure reaches the caller, and here, where
// it never reached a server, it is not there. Nor is anything run again once a statement
// of the lease got its answer (it may have changed the session): a read fails then.
TEST_F(OdbcPgFaultTest, FirstStatementOnALostLinkRunsAgainWhenNothingCanHaveTakenEffect) {
    struct Fault {
        const char* name;
        std::function<void()> cause;
    };
    const Fault faults[] = {
        {"fast restart", [] { cluster().shut_down(), cluster().start(); }},
        {"immediate restart", [] { cluster().crash(), cluster().start(); }},
        {"kill -9 and start", [] { cluster().kill(), cluster().start(); }},
        {"sessions ended", [this] { end_sessions(); }},
    };
    const auto stored = [&](const std::string& nome) {
        return scalar("SELECT COUNT(*) FROM pessoas WHERE nome = '" + nome + "'");
    };
    for (const Fault& fault : faults) {
        SCOPED_TRACE(fault.name);
        const std::string in_transaction = std::string(fault.name) + ", transaction";
        const std::string autocommit = std::string(fault.name) + ", autocommit";
        // Four pooled connections, each taken by a lease before the fault; nothing is sent
        // on three of them till after it, the fourth answers a statement before it.
        std::int64_t pids[4] = {};
        {
            TFDConnection warm[4] = {TFDConnection("PG"), TFDConnection("PG"), TFDConnection("PG"), TFDConnection("PG")};
            for (int i = 0; i < 4; ++i) pids[i] = backend_pid(warm[i]);
        }
        TFDConnection reader("PG"), writer("PG"), autocommit_writer("PG"), answered("PG");
        for (TFDConnection* c : {&reader, &writer, &autocommit_writer}) c->Open();
        EXPECT_GT(backend_pid(answered), 0);
        EXPECT_EQ(pool().in_use, 4u);
        const PoolStats before = pool();
        fault.cause();

        try {
            backend_pid(answered);
            ADD_FAILURE() << "ran again after the lease's first answer";
        } catch (const EDBEngineError& e) { EXPECT_EQ(e.kind(), DbErrorKind::connection) << e.what(); }

        TFDQuery read(&reader);
        read.Open("SELECT pg_backend_pid() AS pid");
        EXPECT_EQ(std::count(std::begin(pids), std::end(pids), read.Fields(0).AsLargeInt()), 0);

        writer.StartTransaction();
        TFDQuery write(&writer);
        write.SetSQL("INSERT INTO pessoas (nome) VALUES (:n)");
        write.ParamByName("n").AsString(in_transaction);
        write.ExecSQL();
        EXPECT_TRUE(writer.InTransaction());
        writer.Commit();

        TFDQuery lost(&autocommit_writer);
        lost.SetSQL("INSERT INTO pessoas (nome) VALUES (:n)");
        lost.ParamByName("n").AsString(autocommit);
        try {
            lost.ExecSQL();
            ADD_FAILURE() << "written on a lost link";
        } catch (const EDBEngineError& e) { EXPECT_EQ(e.kind(), DbErrorKind::connection) << e.what(); }

        EXPECT_EQ(pool().reopened, before.reopened + 2);
        EXPECT_EQ(stored(in_transaction), 1);
        EXPECT_EQ(stored(autocommit), 0);
        autocommit_writer.Close();
        answered.Close();
    }
}

// Connections opened at once, as a burst after a restart opens them, each serve: one
// driver sets the process's locale while it connects, which is not safe in two threads.
TEST_F(OdbcPgFaultTest, ConnectionsOpenedAtOnceEachServe) {
    constexpr int threads = 8, connects_each = 4;
    std::atomic<int> served = 0;
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
        workers.emplace_back([&] {
            for (int i = 0; i < connects_each; ++i) try {
                    TFDConnection c("ADM");  // not pooled: every lease connects
                    TFDQuery q(&c);
                    q.Open("SELECT 1 AS one");
                    if (q.Fields(0).AsInteger() == 1) ++served;
                } catch (const std::exception& e) { ADD_FAILURE() << e.what(); }
        });
    for (std::thread& w : workers) w.join();
    EXPECT_EQ(served.load(), threads * connects_each);
}

// Connect and one statement on a definition, the times each took, and the errors.
struct Requests {
    std::vector<std::chrono::microseconds> took;
    std::vector<std::string> errors;
    std::chrono::microseconds median() {
        std::sort(took.begin(), took.end());
        return took.empty() ? std::chrono::microseconds::max() : took[took.size() / 2];
    }
};
Requests run_requests(const char* definition, const std::function<bool()>& go_on) {
    Requests r;
    while (go_on()) {
        const auto start = Clock::now();
        try {
            TFDConnection c(definition);
            TFDQuery q(&c);
            q.Open("SELECT 1 AS one");
        } catch (const std::exception& e) { r.errors.emplace_back(e.what()); }
        r.took.push_back(std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start));
    }
    return r;
}

// One definition's server drops SYNs and clients loop on it; another's ("ADM", on the
// healthy cluster, not pooled: every request connects) keeps its pace and fails nothing.
// With the unreachable side on psqlODBC (its connects take turns: it sets the process's
// locale), on FreeTDS (whose connects only read it), and on a driver the service does not
// know (FreeTDS under another file name: its connects take turns as psqlODBC's) named in
// SQL Server's own form, "Server=127.0.0.1,PORT" with no Port key.
TEST_F(OdbcPgFaultTest, UnreachableServerTakesNothingFromAnotherDefinitionsConnects) {
    const std::filesystem::path unknown_driver = std::filesystem::temp_directory_path() /
                                                 ("libvendor-tds-" + std::to_string(::getpid()) + ".so");
    std::filesystem::remove(unknown_driver);
    std::filesystem::create_symlink(freetds_odbc_driver, unknown_driver);
    struct Case {
        const char* driver_name;
        std::string driver;
        bool port_in_server;  // "Server=host,port"; else Server and Port
    };
    const Case cases[] = {{"psqlODBC", PgCluster::odbc_driver(), false},
                          {"FreeTDS", freetds_odbc_driver, false},
                          {"an unknown driver", unknown_driver.string(), true}};
    constexpr int clients = 4;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("unreachable on ") + c.driver_name);
        testing::SynDroppingPort down;
        const std::string port = std::to_string(down.port());
        FDManager::instance().load_from_text(
            pg_definition("ADM", "Pooled=False\n") + "[DOWN]\nDriverID=MSSQL\nODBCDriver=" + c.driver +
            (c.port_in_server ? "\nServer=127.0.0.1," + port : "\nServer=127.0.0.1\nPort=" + port) +
            "\nDatabase=x\nUser_Name=u\nLoginTimeout=2\nPooled=False\n");
        int alone_count = 0;
        Requests alone = run_requests("ADM", [&] { return alone_count++ < 20; });

        std::atomic<bool> stop = false;
        std::atomic<int> started = 0, failed_as_expected = 0;
        std::mutex unexpected_lock;
        std::vector<std::string> unexpected;
        std::vector<std::thread> looping;
        for (int i = 0; i < clients; ++i)
            looping.emplace_back([&] {
                while (!stop) {
                    ++started;
                    try {
                        TFDConnection conn("DOWN");
                        conn.Open();
                        const std::lock_guard lock(unexpected_lock);
                        unexpected.emplace_back("connected");
                    } catch (const EDBEngineError& e) {
                        if (e.kind() == DbErrorKind::connection &&
                            std::string_view(e.what()).starts_with("Cannot connect on [DOWN]: "))
                            ++failed_as_expected;
                        else {
                            const std::lock_guard lock(unexpected_lock);
                            unexpected.emplace_back(e.what());
                        }
                    }
                }
            });
        ASSERT_TRUE(testing::eventually([&] { return started >= clients; }));
        const auto until = Clock::now() + 1500ms;
        Requests beside = run_requests("ADM", [&] { return Clock::now() < until; });
        stop = true;
        for (std::thread& t : looping) t.join();

        EXPECT_TRUE(alone.errors.empty()) << alone.errors.front();
        EXPECT_TRUE(beside.errors.empty()) << beside.errors.size() << " failed, the first: " << beside.errors.front();
        const auto alone_median = alone.median(), beside_median = beside.median();
        // Generous: a machine under load slows both; a connect waiting for the other
        // server's would take its login timeout (2 s).
        EXPECT_LE(beside_median, 4 * alone_median + 250ms)
            << "alone " << alone_median.count() << " us, beside " << beside_median.count() << " us, "
            << beside.took.size() << " requests";
        EXPECT_TRUE(unexpected.empty()) << unexpected.front();
        EXPECT_GE(failed_as_expected.load(), clients);
        EXPECT_TRUE(down.still_dropping());
    }
    std::filesystem::remove(unknown_driver);
}

// A lease's first statement finds its pooled connection's link lost, and the server is
// still down: the new connection does not open, the request fails with that, and no
// re-run is counted, as none ran.
TEST_F(OdbcPgFaultTest, ReRunWhoseConnectionDoesNotOpenIsNotCounted) {
    {
        TFDConnection warm("PG");
        EXPECT_GT(backend_pid(warm), 0);
    }
    TFDConnection reader("PG");
    reader.Open();  // the idle connection, used less than a second ago: not checked
    const PoolStats before = pool();
    cluster().crash();
    try {
        TFDQuery q(&reader);
        q.Open("SELECT 1 AS one");
        ADD_FAILURE() << "read on a server that is down";
    } catch (const EDBEngineError& e) {
        EXPECT_EQ(e.kind(), DbErrorKind::connection) << e.what();
        EXPECT_NE(std::string_view(e.what()).find("Cannot connect on [PG]"), std::string_view::npos) << e.what();
    }
    EXPECT_EQ(pool().reopened, before.reopened);
    reader.Close();
    cluster().start();
    TFDConnection next("PG");
    EXPECT_GT(backend_pid(next), 0);
}

// After an error of the statement the session goes on; after one that may have spoiled
// it (I/O, memory, the server's internal error, a protocol error) the connection is
// closed and the next lease gets another. Raised on purpose with each SQLSTATE, in a
// transaction or not.
TEST_F(OdbcPgFaultTest, ConnectionKeptAfterStatementErrorsAndClosedWhenSpoiled) {
    struct Case {
        const char* sqlstate;
        DbErrorKind kind;
    };
    const Case cases[] = {
        {"23505", DbErrorKind::statement},   // unique key
        {"22012", DbErrorKind::statement},   // division by zero
        {"42601", DbErrorKind::statement},   // syntax
        {"40001", DbErrorKind::statement},   // deadlock victim, serialization failure
        {"40P01", DbErrorKind::statement},   // deadlock
        {"P0001", DbErrorKind::statement},   // a trigger's own refusal
        {"58030", DbErrorKind::spoiled},     // I/O
        {"53200", DbErrorKind::spoiled},     // out of memory
        {"XX000", DbErrorKind::spoiled},     // internal error
        {"08P01", DbErrorKind::connection},  // protocol violation
    };
    for (const Case& c : cases) {
        for (const bool in_transaction : {false, true}) {
            SCOPED_TRACE(std::string(c.sqlstate) + (in_transaction ? " in a transaction" : ""));
            std::int64_t pid = 0;
            {
                TFDConnection conn("PG");
                pid = backend_pid(conn);
                if (in_transaction) conn.StartTransaction();
                TFDQuery q(&conn);
                q.SetSQL(std::string("DO $$BEGIN RAISE EXCEPTION 'simulada' USING ERRCODE = '") + c.sqlstate + "'; END$$");
                try {
                    q.ExecSQL();
                    ADD_FAILURE() << "no error";
                } catch (const EDBEngineError& e) {
                    EXPECT_EQ(e.sqlstate(), c.sqlstate);
                    EXPECT_EQ(e.kind(), c.kind) << e.what();
                }
                // The liveness check (one "SELECT 1") follows a failure of unknown cause only,
                // not one the server answered; in a transaction the rollback tells instead.
                if (!in_transaction) { EXPECT_EQ(last_statement(pid) == "SELECT 1", c.kind == DbErrorKind::spoiled); }
            }
            TFDConnection next("PG");
            EXPECT_EQ(backend_pid(next) == pid, c.kind == DbErrorKind::statement);
        }
    }
}

// SQLite's ODBC driver over a file that cannot be written for a while (immutable): the
// failed write spoils its connection, which is not kept; once the file can be written
// again the next write succeeds. Needs the right to set the flag (root).
TEST_F(OdbcPgFaultTest, SqliteDriverOverAFileMadeUnwritableSpoilsTheConnection) {
    const auto run = [](const std::string& sql) {
        TFDConnection c("SQ");
        TFDQuery q(&c);
        q.SetSQL(sql);
        q.ExecSQL();
    };
    run("CREATE TABLE t (v integer)");
    run("INSERT INTO t VALUES (1)");
    const std::string file = sqlite_file().string();
    if (std::system(("chattr +i '" + file + "' 2>/dev/null").c_str()) != 0)
        GTEST_SKIP() << "cannot make " << file << " immutable here";
    try {
        run("INSERT INTO t VALUES (2)");
        ADD_FAILURE() << "written";
    } catch (const EDBEngineError& e) { EXPECT_EQ(e.kind(), DbErrorKind::spoiled) << e.what(); }
    const std::size_t idle = pool_of("SQ").idle;
    EXPECT_EQ(std::system(("chattr -i '" + file + "'").c_str()), 0);
    EXPECT_EQ(idle, 0u);
    run("INSERT INTO t VALUES (3)");
    TFDConnection c("SQ");
    TFDQuery q(&c);
    q.Open("SELECT COUNT(*) AS n FROM t");
    EXPECT_EQ(q.Fields(0).AsInteger(), 2);
}

// A connection older than POOL_MaximumAge is closed when given back, whatever no other
// rule caught; the next lease gets a new one. Under the default (30 minutes) it is kept.
TEST_F(OdbcPgFaultTest, ConnectionPastItsMaximumAgeIsReplaced) {
    for (const char* definition : {"PG", "AGED"}) {
        SCOPED_TRACE(definition);
        std::int64_t pid = 0;
        {
            TFDConnection c(definition);
            pid = backend_pid(c);
            // The connection is open by now; the lease lasts till it is past AGED's 50 ms.
            const auto open_by = Clock::now();
            ASSERT_TRUE(testing::eventually([&] { return Clock::now() - open_by > 50ms; }));
        }
        const bool aged = std::string_view(definition) == "AGED";
        EXPECT_EQ(pool_of(definition).closed_aged, aged ? 1u : 0u);
        TFDConnection next(definition);
        EXPECT_EQ(backend_pid(next) == pid, !aged);
    }
}

// Eight writers keep committing while the server restarts fast, at once and after kill
// -9, while its sessions are ended, and while it is silent (stopped, its sockets open) for
// twice the statement limit; each restart finds some of the pool's connections idle,
// which the next write's first statement finds lost and runs again, and the silence
// leaves commits unanswered past their bound, given up with an unknown outcome (the
// server writes them once it runs again). Counted per
// key: every acknowledged write is there once; no write that failed before its commit
// was sent is there (its transaction, lost or run again and failed, never committed); a
// write whose commit was sent and whose link dropped or session was spoiled has an
// unknown outcome (the commit may have reached the server before the answer was lost)
// and is there once at most: nothing runs twice.
TEST_F(OdbcPgFaultTest, WritesAcrossRestartsAndEndedSessionsAreNeitherLostNorDoubled) {
    exec("DROP TABLE IF EXISTS escritas; CREATE TABLE escritas (token integer NOT NULL)");
    constexpr int writers = 8;
    struct Outcomes {
        std::vector<int> acknowledged, refused, unknown;
    };
    std::vector<Outcomes> outcomes(writers);
    std::atomic<bool> stop{false};
    std::atomic<int> acknowledged{0};
    std::vector<std::thread> threads;
    for (int w = 0; w < writers; ++w)
        threads.emplace_back([&, w] {
            Outcomes& mine = outcomes[static_cast<std::size_t>(w)];
            for (int i = 0; !stop; ++i) {
                const int token = w * 1000000 + i;
                bool committing = false;
                try {
                    TFDConnection c("PG");
                    c.StartTransaction();
                    TFDQuery q(&c);
                    q.SetSQL("INSERT INTO escritas (token) VALUES (:t)");
                    q.ParamByName("t").AsInteger(token);
                    q.ExecSQL();
                    committing = true;
                    c.Commit();
                    mine.acknowledged.push_back(token);
                    ++acknowledged;
                } catch (const EDBEngineError& e) {
                    const bool refused = !committing || e.kind() == DbErrorKind::statement;
                    (refused ? mine.refused : mine.unknown).push_back(token);
                } catch (const EDatabaseError&) { mine.refused.push_back(token); }
            }
        });
    const auto some_more = [&] {
        const int from = acknowledged;
        EXPECT_TRUE(eventually([&] { return acknowledged >= from + 20; }));
    };
    some_more();
    cluster().shut_down();
    cluster().start();
    some_more();
    cluster().crash();
    cluster().start();
    some_more();
    cluster().kill();
    cluster().start();
    some_more();
    end_sessions(false);
    some_more();
    cluster().freeze();
    const auto frozen_at = Clock::now();
    EXPECT_TRUE(eventually([&] { return Clock::now() - frozen_at > 2s; }));
    cluster().thaw();
    some_more();
    stop = true;
    for (std::thread& t : threads) t.join();

    std::map<int, int> stored;
    TFDConnection c("ADM");
    TFDQuery q(&c);
    q.Open("SELECT token, COUNT(*) AS n FROM escritas GROUP BY token");
    for (; !q.Eof(); q.Next()) stored[q.Fields(0).AsInteger()] = q.Fields(1).AsInteger();
    const auto times = [&](int token) { return stored.count(token) ? stored[token] : 0; };
    std::size_t unknown_stored = 0;
    for (const Outcomes& o : outcomes) {
        for (const int token : o.acknowledged) EXPECT_EQ(times(token), 1) << "acknowledged " << token;
        for (const int token : o.refused) EXPECT_EQ(times(token), 0) << "failed before its commit " << token;
        for (const int token : o.unknown) {
            EXPECT_LE(times(token), 1) << "link lost " << token;
            unknown_stored += times(token);
        }
    }
    for (const auto& [token, n] : stored) EXPECT_EQ(n, 1) << token;
    std::size_t failed_before_commit = 0, unknown = 0;
    for (const Outcomes& o : outcomes) failed_before_commit += o.refused.size(), unknown += o.unknown.size();
    RecordProperty("acknowledged", acknowledged.load());
    RecordProperty("failed_before_commit", static_cast<int>(failed_before_commit));
    RecordProperty("unknown_outcome", static_cast<int>(unknown));
    RecordProperty("unknown_outcome_committed", static_cast<int>(unknown_stored));
    RecordProperty("run_again_on_a_new_connection", static_cast<int>(pool().reopened));
}

}  // namespace
}  // namespace tovrel::data
