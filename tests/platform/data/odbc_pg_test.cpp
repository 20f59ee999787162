// The ODBC backend against a real database server: PostgreSQL through its Unicode ODBC
// driver, on a throw-away cluster started for this run. The statements are PostgreSQL's;
// what is under test is the backend: batches read through their second result, text
// as UTF-16, every parameter and column type the service binds, the server's errors,
// transactions, the login timeout, and a connection lost while it is leased. Hostile
// text in RQL values also goes through SQLite's ODBC driver.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cfloat>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>

#include "pg_cluster.hpp"
#include "platform/data/backend.hpp"
#include "platform/data/connection_defs.hpp"
#include "platform/data/query.hpp"
#include "platform/text/utf8.hpp"
#include "platform/web/context.hpp"
#include "rql/mssql_compiler.hpp"
#include "rql/parser.hpp"
#include "support/text_payloads.hpp"

namespace tovrel::data {
namespace {

using enum TFieldType;
using tovrel::testing::PgCluster;

PgCluster& cluster() {
    static PgCluster server;  // one per run: started on first use, stopped at exit
    return server;
}

// A definition on the cluster. Booleans as booleans (the driver's default reports
// them as text), as SQL Server's bit columns come.
std::string pg_definition() {
    return "[PG]\nDriverID=MSSQL\nODBCDriver=" + PgCluster::odbc_driver() + "\nServer=" + cluster().socket_dir() +
           "\nDatabase=" + PgCluster::database + "\nUser_Name=" + PgCluster::user +
           "\nLoginTimeout=5\nODBCAdvanced=BoolsAsChar=0\n";
}

// Debian's libsqliteodbc.
constexpr const char* sqlite_odbc_driver = "/usr/lib/x86_64-linux-gnu/odbc/libsqlite3odbc.so";

class OdbcPgTest : public ::testing::Test {
protected:
    void SetUp() override {
        FDManager::instance().load_from_text(pg_definition() + "\n[SQ]\nDriverID=MSSQL\nODBCDriver=" + sqlite_odbc_driver +
                                             "\nDatabase=" + sqlite_file().string() + "\n");
        exec("DROP TABLE IF EXISTS pessoas; CREATE TABLE pessoas (id serial PRIMARY KEY, nome varchar(60) UNIQUE)");
    }
    void TearDown() override {
        FDManager::instance().reset();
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

}  // namespace
}  // namespace tovrel::data
