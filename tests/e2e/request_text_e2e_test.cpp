// Request text on its way to statements and answers: invalid UTF-8 anywhere in a request
// never reaches an answer, and no value can change the shape of the statement SQL
// Server would run. SQL Server's road is taken through SQLite's ODBC driver: the
// service speaks its T-SQL (DriverID=MSSQL) to a copy of the demo database, so every
// list fails at the T-SQL paging clause, and that failure, the same for every value,
// shows that the statement kept its shape. That driver has no UTF-16 entry points: text
// with characters the driver manager would turn into other bytes (U+0127 into a quote
// outside a UTF-8 locale, U+19C20 into a quote and a blank in any) is refused before it.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "e2e/controllers_server.hpp"
#include "e2e/demo_copy.hpp"
#include "e2e/server_process.hpp"
#include "platform/text/utf8.hpp"
#include "support/http_client.hpp"
#include "support/text_payloads.hpp"

namespace tovrel::e2e {
namespace {

const std::string replacement = "\xEF\xBF\xBD";

// Every answer is valid UTF-8 whatever bytes the request held, in its path, its query,
// its RQL, the charset its body names, or a value stored by other means.
TEST(RequestText, EveryAnswerIsValidUtf8) {
    auto& server = ControllersServer::instance();
    // A bank whose name holds bytes that start no character, stored by other means than the service.
    const std::string stored = server.query_scalar(
        "INSERT INTO Bancos (Banco, NomeBanco) VALUES ('utf8', CAST(X'41F880805AC0A7' AS TEXT)) "
        "RETURNING IdBanco");
    ASSERT_FALSE(stored.empty());
    struct Case {
        const char* name;
        std::string method, target;
        std::vector<std::pair<std::string, std::string>> headers;
        std::string body;
        int status;
    };
    const Case cases[] = {
        {"path key", "GET", "/api/bancos/1%F8%80%80x", {}, "", 400},
        {"raw bytes in the path key", "GET", "/api/bancos/1\xF8\x80\x80x", {}, "", 404},
        {"path", "GET", "/api/banc%FF%FEos/1", {}, "", 404},
        {"query value", "GET", "/api/precos?idconjunto=1%F8%80%80&tliberou=0", {}, "", 200},
        {"RQL after the filter", "GET", "/api/bancos?rql=eq(idbanco,1)Z%F8%80%80", {}, "", 500},
        {"RQL value", "GET", "/api/bancos?rql=eq(banco,%22%F8%80%80%C0%A7%22)", {}, "", 200},
        {"charset", "POST", "/api/bancos", {{"Content-Type", "application/json; charset=x\xF8\x80\x80"}}, "{}", 500},
        {"stored value", "GET", "/api/bancos/" + stored, {}, "", 200},
        {"stored value in a list", "GET", "/api/bancos?rql=eq(idbanco," + stored + ")", {}, "", 200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const HttpReply reply = server.request(c.method, c.target, c.body, c.headers);
        EXPECT_EQ(reply.status, c.status) << reply.body;
        EXPECT_FALSE(reply.body.empty());
        EXPECT_TRUE(text::is_valid_utf8(reply.body)) << reply.body;
    }
    // Each invalid byte is one U+FFFD, in the place the byte had.
    EXPECT_NE(server.get("/api/bancos/1%F8%80%80x").body.find("1" + replacement + replacement + replacement + "x"),
              std::string::npos);
    EXPECT_NE(server.get("/api/bancos/" + stored)
                  .body.find("A" + replacement + replacement + replacement + "Z" + replacement + replacement),
              std::string::npos);
    server.query_scalar("DELETE FROM Bancos WHERE IdBanco = " + stored);
}

TEST(RequestText, NoRqlValueChangesTheShapeOfTheStatementOnTheOdbcRoad) {
    DemoCopy copy(DemoCopy::Road::odbc);
    const auto banks = [&] { return std::stoll(copy.scalar("SELECT COUNT(*) FROM Bancos")); };
    const long long before = banks();
    ASSERT_GT(before, 0);
    ServerProcess server(copy.connection_defs());
    const auto list = [&](std::string_view value) {
        const auto answer = testing::http_request(
            "127.0.0.1", server.port(), "GET",
            "/api/bancos?rql=eq(banco," + testing::percent_encoded(testing::rql_string(value)) + ")");
        return answer ? *answer : testing::HttpAnswer{};
    };
    const testing::HttpAnswer oracle = list("zz");
    ASSERT_EQ(oracle.status, 500);
    ASSERT_NE(oracle.body.find(R"(near \"OFFSET\": syntax error)"), std::string::npos) << oracle.body;
    for (const auto& payload : testing::text_payloads()) {
        SCOPED_TRACE(payload.name);
        const testing::HttpAnswer answer = list(payload.bytes);
        if (payload.bytes.find('\0') != std::string::npos) {  // the RQL text ends there: refused before any SQL
            EXPECT_NE(answer.body.find("ERQLException"), std::string::npos) << answer.body;
            continue;
        }
        EXPECT_EQ(answer.status, oracle.status);
        // Characters the driver manager would turn into other bytes are refused before the driver.
        const bool refused = answer.body.find("cannot take the statement's text as written") != std::string::npos;
        EXPECT_TRUE(answer.body == oracle.body || (refused && payload.beyond_ascii())) << answer.body;
    }
    EXPECT_EQ(banks(), before);
    const auto one = testing::http_request("127.0.0.1", server.port(), "GET", "/api/bancos/1");
    ASSERT_TRUE(one);
    EXPECT_EQ(one->status, 200) << one->body;
}

}  // namespace
}  // namespace tovrel::e2e
