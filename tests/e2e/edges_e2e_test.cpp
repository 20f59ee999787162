// What callers see at the edges, against the real server on the demo database: bodies in
// the charset their Content-Type names, text lengths held as SQL Server holds them, dates
// and integers stored as written or refused, filters of thousands of alternatives, and
// error texts that keep every character.
#include <gtest/gtest.h>

#include <boost/json.hpp>

#include <algorithm>
#include <string>
#include <string_view>
#include <tuple>

#include "controllers/resources.hpp"
#include "e2e/controllers_server.hpp"
#include "e2e/demo_copy.hpp"
#include "e2e/e2e_json.hpp"
#include "e2e/server_process.hpp"
#include "model/registry.hpp"
#include "support/http_client.hpp"

namespace {
using namespace tovrel;
using namespace tovrel::e2e;

using Headers = std::vector<std::pair<std::string, std::string>>;

Headers json_in(std::string_view charset) {
    return {{"Content-Type", "application/json; charset=" + std::string(charset)}};
}

// A text of Latin-1 characters, one byte each.
std::string latin1(std::u16string_view text) {
    std::string out;
    for (char16_t c : text) out += static_cast<char>(c);
    return out;
}

std::string utf16(std::u16string_view text, bool big_endian, bool with_mark) {
    std::string out;
    const auto put = [&](char16_t unit) {
        const char high = static_cast<char>(unit >> 8), low = static_cast<char>(unit & 0xFF);
        out += big_endian ? high : low;
        out += big_endian ? low : high;
    };
    if (with_mark) put(0xFEFF);
    for (char16_t c : text) put(c);
    return out;
}

std::int64_t banks() { return sql_integer("SELECT COUNT(*) FROM Bancos"); }

// --- request charsets ------------------------------------------------------------

TEST(RequestCharsets, LatinOneClientsAreServed) {
    auto reply = server().request("POST", "/api/carga/zap_carga", latin1(u"{\"x\":\"ú\",\"idudv\":-987654}"),
                                  json_in("iso-8859-1"));
    EXPECT_EQ(reply.status, 200) << reply.body;
    EXPECT_EQ(reply.body, "");

    reply = server().request("POST", "/api/bancos", latin1(u"{\"banco\":\"L1\",\"nomebanco\":\"Itaú\"}"),
                             json_in("iso-8859-1"));
    ASSERT_EQ(reply.status, 200) << reply.body;
    const auto key = parse(reply).at("idbanco").as_int64();
    EXPECT_EQ(sql("SELECT NomeBanco FROM Bancos WHERE IdBanco = " + std::to_string(key)), "Itaú");

    reply = server().request("PUT", "/api/bancos/" + std::to_string(key),
                             latin1(u"{\"banco\":\"L1\",\"nomebanco\":\"São Paulo\"}"), json_in("ISO-8859-1"));
    EXPECT_EQ(reply.status, 200) << reply.body;
    EXPECT_EQ(sql("SELECT NomeBanco FROM Bancos WHERE IdBanco = " + std::to_string(key)), "São Paulo");

    reply = server().request(
        "POST", "/api/bancos/_bulk",
        latin1(u"[{\"banco\":\"L1-bulk\",\"nomebanco\":\"Ação\"},{\"banco\":\"L1-bulk\",\"nomebanco\":\"Pão\"}]"),
        json_in("latin1"));
    EXPECT_EQ(reply.status, 201) << reply.body;
    EXPECT_EQ(sql("SELECT group_concat(NomeBanco, ',') FROM (SELECT NomeBanco FROM Bancos WHERE Banco = 'L1-bulk' "
                  "ORDER BY IdBanco)"),
              "Ação,Pão");
}

TEST(RequestCharsets, EveryCharsetStoresTheSameText) {
    struct Case {
        const char* charset;  // empty: the Content-Type names none
        std::string body;
        const char* stored;
    };
    const std::u16string body = u"{\"banco\":\"CS\",\"nomebanco\":\"Itaú Ação ñ\"}";
    const Case cases[] = {
        {"", "{\"banco\":\"CS\",\"nomebanco\":\"Itaú Ação ñ\"}", "Itaú Ação ñ"},
        {"UTF-8", "{\"banco\":\"CS\",\"nomebanco\":\"Itaú Ação ñ\"}", "Itaú Ação ñ"},
        {"utf8", "{\"banco\":\"CS\",\"nomebanco\":\"€\"}", "€"},
        {"ISO-8859-1", latin1(body), "Itaú Ação ñ"},
        {"Latin1", latin1(body), "Itaú Ação ñ"},
        {"windows-1252", "{\"banco\":\"CS\",\"nomebanco\":\"\x80 \x93Ita\xFA\x94\"}", "€ “Itaú”"},
        {"US-ASCII", "{\"banco\":\"CS\",\"nomebanco\":\"Itau\"}", "Itau"},
        {"UTF-16", utf16(body, true, false), "Itaú Ação ñ"},
        {"utf-16", utf16(body, false, true), "Itaú Ação ñ"},
        {"UTF-16LE", utf16(body, false, false), "Itaú Ação ñ"},
        {"UTF-16BE", utf16(body, true, true), "Itaú Ação ñ"},
        {"UTF-16LE", utf16(u"{\"banco\":\"CS\",\"nomebanco\":\"\U0001F600\"}", false, false), "\U0001F600"},
    };
    for (const auto& c : cases) {
        const Headers headers = *c.charset ? json_in(c.charset) : Headers{{"Content-Type", "application/json"}};
        const auto reply = server().request("POST", "/api/bancos", c.body, headers);
        ASSERT_EQ(reply.status, 200) << c.charset << ": " << reply.body;
        const auto entity = parse(reply);
        EXPECT_EQ(entity.at("nomebanco").as_string(), c.stored) << c.charset;
        EXPECT_EQ(sql("SELECT NomeBanco FROM Bancos WHERE IdBanco = " + std::to_string(entity.at("idbanco").as_int64())), c.stored)
            << c.charset;
    }
}

TEST(RequestCharsets, UndecodableBodiesWriteNothing) {
    struct Case {
        const char* method;
        const char* target;
        const char* charset;
        std::string body;
        const char* message;
    };
    const Case cases[] = {
        {"POST", "/api/bancos", "x-klingon", "{\"banco\":\"bad\"}",
         "Unsupported charset [x-klingon] in the request's Content-Type"},
        {"POST", "/api/bancos/_bulk", "x-klingon", "[{\"banco\":\"bad\"}]",
         "Unsupported charset [x-klingon] in the request's Content-Type"},
        {"PUT", "/api/bancos/1", "ebcdic", "{\"banco\":\"bad\"}",
         "Unsupported charset [ebcdic] in the request's Content-Type"},
        {"POST", "/api/carga/zap_carga", "x-klingon", "{\"idudv\":1}",
         "Unsupported charset [x-klingon] in the request's Content-Type"},
        {"POST", "/api/bancos", "us-ascii", "{\"banco\":\"bad\",\"nomebanco\":\"Ita\xFA\"}",
         "The request body is not valid us-ascii text (byte 31)"},
        {"POST", "/api/bancos", "windows-1252", "{\"banco\":\"bad\",\"nomebanco\":\"\x81\"}",
         "The request body is not valid windows-1252 text (byte 28)"},
        {"POST", "/api/bancos", "utf-16le", std::string("{\0}", 3), "The request body is not valid utf-16le text (byte 2)"},
    };
    const auto volumes = sql("SELECT COUNT(*) FROM ItensNF_Volumes");
    const auto first_bank = sql("SELECT Banco FROM Bancos WHERE IdBanco = 1");
    const auto before = banks();
    for (const auto& c : cases) {
        const auto reply = server().request(c.method, c.target, c.body, json_in(c.charset));
        EXPECT_EQ(reply.status, 500) << c.target << " " << c.charset;
        EXPECT_EQ(error_message(reply), c.message) << c.target;
    }
    EXPECT_EQ(banks(), before);
    EXPECT_EQ(sql("SELECT COUNT(*) FROM Bancos WHERE Banco = 'bad'"), "0");
    EXPECT_EQ(sql("SELECT Banco FROM Bancos WHERE IdBanco = 1"), first_bank);
    EXPECT_EQ(sql("SELECT COUNT(*) FROM ItensNF_Volumes"), volumes);
}

// --- text lengths ------------------------------------------------------------------

// Bancos.NomeBanco is nvarchar(120): 120 characters are stored, 121 refused as SQL Server
// refuses them, by create, update and bulk create alike.
TEST(TextLengths, ALongerTextIsRefusedAndWritesNothing) {
    std::string fits, too_long;
    for (int i = 0; i < 120; ++i) fits += "é";
    too_long = fits + "x";
    auto reply = server().post("/api/bancos", R"({"banco":"LEN","nomebanco":")" + fits + R"("})");
    ASSERT_EQ(reply.status, 200) << reply.body;
    const std::string key = std::to_string(parse(reply).at("idbanco").as_int64());
    EXPECT_EQ(sql("SELECT NomeBanco FROM Bancos WHERE IdBanco = " + key), fits);

    const auto before = banks();
    const std::string truncated = "String or binary data would be truncated.";
    reply = server().post("/api/bancos", R"({"banco":"LEN-long","nomebanco":")" + too_long + R"("})");
    EXPECT_EQ(reply.status, 500);
    EXPECT_EQ(error_message(reply), truncated);
    reply = server().put("/api/bancos/" + key, R"({"banco":"LEN-long","nomebanco":")" + too_long + R"("})");
    EXPECT_EQ(reply.status, 500);
    EXPECT_EQ(error_message(reply), truncated);
    reply = server().post("/api/bancos/_bulk",
                          R"([{"banco":"LEN-long"},{"banco":"LEN-long","nomebanco":")" + too_long + R"("}])");
    EXPECT_EQ(reply.status, 500);
    EXPECT_EQ(error_message(reply), truncated);
    EXPECT_EQ(banks(), before);
    EXPECT_EQ(sql("SELECT COUNT(*) FROM Bancos WHERE Banco = 'LEN-long'"), "0");
    EXPECT_EQ(sql("SELECT NomeBanco FROM Bancos WHERE IdBanco = " + key), fits);
}

// --- dates and integers as written -----------------------------------------------------

// The service as its own process, in a time zone of its own, over a copy of the demo
// database reached one of the two ways.
class ZonedServer {
public:
    ZonedServer(DemoCopy::Road road, const std::string& zone) : copy_(road), process_(copy_.connection_defs(), zone) {}
    HttpReply request(std::string_view method, std::string_view target, std::string_view body = {}) {
        const auto answer = tovrel::testing::http_request("127.0.0.1", process_.port(), method, target,
                                                          {{"Content-Type", "application/json"}}, body);
        if (!answer) throw std::runtime_error("no answer to " + std::string(method) + " " + std::string(target));
        return HttpReply{answer->status, answer->headers, answer->body};
    }
    std::string sql(std::string_view statement) const { return copy_.scalar(statement); }
    void exec(std::string_view statements) const { copy_.exec(statements); }

private:
    DemoCopy copy_;
    ServerProcess process_;
};

std::string stored_holiday(const ZonedServer& server, const std::string& key) {
    return server.sql("SELECT Feriado FROM Feriados WHERE IdFeriado = " + key);
}

// A holiday read and written back unchanged, three times over, keeps the value first
// stored, in zones west and east of UTC, at UTC, and in zones whose offset once had
// seconds (local mean time, west and east), at dates across the whole column range.
TEST(ClientDateTimes, ReadAndWrittenBackNeverMoveInAnyZone) {
    const char* zones[] = {"America/Sao_Paulo", "UTC", "Asia/Tokyo", "Europe/Amsterdam", "Africa/Monrovia"};
    const char* stored_times[] = {"1753-01-01 00:00:00.000", "1899-12-30 00:00:00.000", "1899-12-30 18:30:00.000",
                                  "1900-01-01 00:00:00.000", "1913-12-31 23:59:59.997", "1914-01-01 00:00:00.000",
                                  "1937-07-01 00:00:10.000",
                                  "2018-11-04 00:00:00.000",  // Sao Paulo's summer time began at midnight
                                  "2019-02-16 23:30:00.000",  // ... and its end repeated this hour
                                  "2020-03-29 02:30:00.000", "2020-10-25 02:30:00.000", "9999-12-31 23:59:59.997"};
    for (const char* zone : zones) {
        SCOPED_TRACE(zone);
        ZonedServer server(DemoCopy::Road::embedded, zone);
        for (const char* stored : stored_times) {
            SCOPED_TRACE(stored);
            std::string local(stored);
            local[10] = 'T';
            auto reply = server.request("POST", "/api/feriados", R"({"feriado":")" + local + R"(","descrifer":"x"})");
            ASSERT_EQ(reply.status, 200) << reply.body;
            const std::string key = std::to_string(parse(reply).at("idferiado").as_int64());
            EXPECT_EQ(stored_holiday(server, key), stored);
            const std::string first = server.request("GET", "/api/feriados/" + key).body;
            for (int cycle = 0; cycle < 3; ++cycle) {
                const HttpReply read = server.request("GET", "/api/feriados/" + key);
                ASSERT_EQ(read.status, 200) << read.body;
                EXPECT_EQ(read.body, first);
                // The client sends back the object it was given.
                reply = server.request("PUT", "/api/feriados/" + key, boost::json::serialize(parse(read).at("data")));
                ASSERT_EQ(reply.status, 200) << reply.body;
                EXPECT_EQ(stored_holiday(server, key), stored) << read.body;
            }
        }
    }
}

// A date-time that SQL Server's datetime cannot hold is refused with 400 before anything
// is written, by create, update and bulk create, on the embedded database and through
// a real ODBC driver alike; the two ends of the range are stored and read back exactly.
// (The ODBC road updates a holiday of the demo database: its create reads the new key
// back with SQL Server's SCOPE_IDENTITY, which SQLite lacks.)
TEST(ClientDateTimes, OutsideTheColumnRangeRefusedOnBothRoads) {
    const std::string range = " [Expected: datetime from 1753-01-01 00:00:00.000 to 9999-12-31 23:59:59.997]";
    for (const auto road : {DemoCopy::Road::embedded, DemoCopy::Road::odbc}) {
        SCOPED_TRACE(road == DemoCopy::Road::odbc ? "through the ODBC driver" : "embedded");
        ZonedServer server(road, "America/Sao_Paulo");
        const auto holidays = [&] { return server.sql("SELECT COUNT(*) FROM Feriados"); };
        const std::string key = server.sql("SELECT MIN(IdFeriado) FROM Feriados");
        ASSERT_FALSE(key.empty());
        const std::string before = holidays(), held = stored_holiday(server, key);
        for (const char* refused :
             {"0001-01-01T00:00:00.000Z", "1700-06-01T00:00:00", "1752-12-31T23:59:59", "10000-01-01T00:00:00"}) {
            SCOPED_TRACE(refused);
            const std::string body = std::string(R"({"feriado":")") + refused + R"(","descrifer":"refused"})";
            const std::string message = std::string("Value ") + refused + R"( is out of range for property "feriado")" +
                                        range;
            for (const auto& [method, target, sent] :
                 {std::tuple<std::string, std::string, std::string>{"POST", "/api/feriados", body},
                  {"PUT", "/api/feriados/" + key, body},
                  {"POST", "/api/feriados/_bulk",
                   R"([{"feriado":"2024-01-01T00:00:00","descrifer":"refused"},)" + body + "]"}}) {
                const HttpReply reply = server.request(method, target, sent);
                EXPECT_EQ(reply.status, 400) << method << " " << reply.body;
                EXPECT_EQ(error_message(reply), message) << method;
            }
            EXPECT_EQ(holidays(), before);
            EXPECT_EQ(server.sql("SELECT COUNT(*) FROM Feriados WHERE DescriFER = 'refused'"), "0");
            EXPECT_EQ(stored_holiday(server, key), held);
        }
        const std::pair<const char*, const char*> ends[] = {
            {"1753-01-01T00:00:00", "\"1753-01-01T00:00:28.000-03:06\""},
            {"9999-12-31T23:59:59.997", "\"9999-12-31T23:59:59.997-03:00\""},
        };
        for (const auto& [sent, written] : ends) {
            SCOPED_TRACE(sent);
            const HttpReply reply = server.request("PUT", "/api/feriados/" + key,
                                                   std::string(R"({"feriado":")") + sent + R"("})");
            ASSERT_EQ(reply.status, 200) << reply.body;
            std::string stored(sent);
            stored[10] = ' ';
            if (stored.size() == 19) stored += ".000";
            EXPECT_EQ(stored_holiday(server, key), stored);
            const HttpReply read = server.request("GET", "/api/feriados/" + key);
            EXPECT_EQ(boost::json::serialize(parse(read).at("data").at("feriado")), written) << read.body;
        }
    }
}

// Each integer property kind at the ends of its range and one past each: in range
// stored exactly, past it refused with 400 and the typecast message, nothing written,
// by create and by update. (No entity has a 64-bit integer property.)
TEST(ClientIntegers, StoredExactlyOrRefused) {
    struct Kind {
        const char* resource;  // "/api/..."
        const char* key;       // the resource's key property
        const char* property;
        const char* table;
        const char* column;
        const char* type;
        std::int64_t first, last;
    };
    const Kind kinds[] = {
        {"/api/feriados", "idferiado", "diasuteis", "Feriados", "DiasUteis", "uint8", 0, 255},
        {"/api/ccusto", "idccusto", "sgrupo", "CCusto", "SGrupo", "uint8", 0, 255},
        {"/api/ccusto", "idccusto", "ordemcc", "CCusto", "OrdemCC", "int16", -32768, 32767},
        {"/api/bancos", "idbanco", "diasposvcto", "Bancos", "DiasPosVcto", "int32", -2147483648LL, 2147483647},
    };
    for (const Kind& k : kinds) {
        SCOPED_TRACE(k.property);
        const std::string count = std::string("SELECT COUNT(*) FROM ") + k.table;
        auto reply = server().post(k.resource, "{}");
        ASSERT_EQ(reply.status, 200) << reply.body;
        const std::string id = std::to_string(parse(reply).at(k.key).as_int64());
        const std::string value_sql = std::string("SELECT ") + k.column + " FROM " + k.table + " WHERE " + k.key +
                                      " = " + id;
        for (const std::int64_t v : {k.first - 1, k.first, k.last, k.last + 1}) {
            const std::string number = std::to_string(v);
            SCOPED_TRACE(number);
            const std::string body = std::string("{\"") + k.property + "\":" + number + "}";
            const std::string before = sql(count), held = sql(value_sql);
            const bool fits = v >= k.first && v <= k.last;
            reply = server().post(k.resource, body);
            if (fits) {
                ASSERT_EQ(reply.status, 200) << reply.body;
                EXPECT_EQ(parse(reply).at(k.property).as_int64(), v);
                const std::string created = std::to_string(parse(reply).at(k.key).as_int64());
                EXPECT_EQ(sql(std::string("SELECT ") + k.column + " FROM " + k.table + " WHERE " + k.key + " = " + created),
                          number);
            } else {
                const std::string kind = number.size() - (v < 0) >= 10 ? "Long" : "Int";
                const std::string message = std::string("Invalid class typecast for property \"") + k.property +
                                            "\" [Expected: " + k.type + ", Actual: " + kind + "]";
                EXPECT_EQ(reply.status, 400) << reply.body;
                EXPECT_EQ(error_message(reply), message);
                EXPECT_EQ(sql(count), before);
            }
            reply = server().put(std::string(k.resource) + "/" + id, body);
            EXPECT_EQ(reply.status, fits ? 200 : 400) << reply.body;
            EXPECT_EQ(sql(value_sql), fits ? number : held);
        }
    }
}

// --- NULLs an update keeps ------------------------------------------------------------

boost::json::object data_object(const HttpReply& reply) {
    const auto v = parse(reply);
    return v.is_object() && v.as_object().contains("data") && v.at("data").is_object() ? v.at("data").as_object()
                                                                                       : boost::json::object{};
}

// A column of each value kind the entities have, set to NULL by other means than the
// service: read and written back unchanged, or with another property changed, it stays
// NULL and reads as before (and `eq(property,null)` still finds it, where the resource
// lists by RQL); a value sent replaces the NULL, and a zero sent over a value is written
// as that zero. An insert writes every value as it is, a zero date-time as 1899-12-30.
// On the embedded database and through SQLite's ODBC driver. (That road lists nothing by
// RQL, whose paging clause SQLite refuses, nor inserts, whose key is read back with
// SCOPE_IDENTITY: both are the embedded road's.) A value a member cannot hold, stored by
// other means, is refused on read on either road.
TEST(ClientNulls, AnUpdateKeepsTheNullsTheRequestLeftOnBothRoads) {
    struct Kind {
        const char* mount;
        const char* table;
        const char* key;  // the key column and, in lower case, its property
        const char* property;
        const char* column;
        const char* other;  // another text property of the entity
        const char* other_column;
        const char* sent;      // a value other than the empty one, as JSON
        const char* zero;      // the empty value, as JSON
        bool listed;           // the resource lists by RQL
        const char* inserted;  // the column after a create without it (SQLite's quote())
    };
    const Kind kinds[] = {
        {"/api/conta_obs", "Conta_Obs", "IdCtaObs", "dt_modificacao", "Dt_modificacao", "historico", "Historico",
         "\"2024-05-06T07:08:09\"", "\"1899-12-30T00:00:00\"", true, "'1899-12-30 00:00:00.000'"},
        {"/api/conta_obs", "Conta_Obs", "IdCtaObs", "codectao", "CodeCTAO", "historico", "Historico", "\"C-7\"", "\"\"",
         true, "''"},
        {"/api/conta_obs", "Conta_Obs", "IdCtaObs", "ativo", "Ativo", "historico", "Historico", "true", "false", true, "0"},
        {"/api/conta_obs", "Conta_Obs", "IdCtaObs", "rgctao", "RgCTAO", "historico", "Historico",
         "\"{0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9}\"", "\"{00000000-0000-0000-0000-000000000000}\"", true,
         "'00000000-0000-0000-0000-000000000000'"},
        {"/api/ccusto", "CCusto", "IdCCusto", "sgrupo", "SGrupo", "centro", "Centro", "7", "0", true, "0"},
        {"/api/ccusto", "CCusto", "IdCCusto", "ordemcc", "OrdemCC", "centro", "Centro", "-7", "0", true, "0"},
        {"/api/ccusto", "CCusto", "IdCCusto", "taxah", "TaxaH", "centro", "Centro", "1.5", "0", true, "0.0"},
        {"/api/bancos", "Bancos", "IdBanco", "diasposvcto", "DiasPosVcto", "nomebanco", "NomeBanco", "30", "0", true, "0"},
        {"/api/moedas", "Moedas", "IdMoeda", "ufator", "UFator", "moeda", "Moeda", "5.25", "0", true, "0.0"},
        {"/api/contaspr", "ContasPR", "IdContasPR", "valor", "Valor", "dcto", "Dcto", "12.34", "0", false, "0.0"},
    };
    for (const auto road : {DemoCopy::Road::embedded, DemoCopy::Road::odbc}) {
        const bool embedded = road == DemoCopy::Road::embedded;
        SCOPED_TRACE(embedded ? "embedded" : "through the ODBC driver");
        ZonedServer server(road, "UTC");
        for (const Kind& k : kinds) {
            SCOPED_TRACE(k.column);
            const std::string id = server.sql(std::string("SELECT MIN(") + k.key + ") FROM " + k.table);
            ASSERT_FALSE(id.empty());
            const std::string where = std::string(" FROM ") + k.table + " WHERE " + k.key + " = " + id;
            const auto is_null = [&] { return server.sql(std::string("SELECT ") + k.column + " IS NULL" + where); };
            const std::string target = std::string(k.mount) + "/" + id;
            std::string key_property = k.key;
            for (char& c : key_property) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            server.exec(std::string("UPDATE ") + k.table + " SET " + k.column + " = NULL WHERE " + k.key + " = " + id);
            const auto read = [&] { return data_object(server.request("GET", target)); };
            const auto put = [&](const boost::json::object& body) {
                HttpReply reply = server.request("PUT", target, boost::json::serialize(body));
                EXPECT_EQ(reply.status, 200) << reply.body;
                return reply;
            };
            const boost::json::object first = read();
            ASSERT_TRUE(first.contains(k.property)) << boost::json::serialize(first);
            const boost::json::value& null_reads_as = first.at(k.property);

            put(first);
            EXPECT_EQ(is_null(), "1") << "written back unchanged";
            EXPECT_EQ(read().at(k.property), null_reads_as);
            boost::json::object other = first;
            other[k.other] = "changed by the test";
            put(other);
            EXPECT_EQ(is_null(), "1") << "another property changed";
            EXPECT_EQ(server.sql(std::string("SELECT ") + k.other_column + where), "changed by the test");
            EXPECT_EQ(read().at(k.property), null_reads_as);
            if (embedded && k.listed) {
                const HttpReply list = server.request("GET", std::string(k.mount) + "?rql=eq(" + k.property + ",null)");
                ASSERT_EQ(list.status, 200) << list.body;
                bool found = false;
                for (const auto& row : data_rows(list))
                    found = found || integer(row.at(key_property)) == std::stoll(id);
                EXPECT_TRUE(found) << list.body.substr(0, 300);
            }

            boost::json::object valued = first;
            valued[k.property] = boost::json::parse(k.sent);
            const boost::json::value written = parse(put(valued)).at(k.property);
            EXPECT_EQ(is_null(), "0") << "a value sent";
            EXPECT_EQ(read().at(k.property), written);
            EXPECT_NE(written, null_reads_as);
            valued[k.property] = boost::json::parse(k.zero);
            put(valued);
            EXPECT_EQ(is_null(), "0") << "a zero sent over a value";
            EXPECT_EQ(read().at(k.property), null_reads_as);

            if (embedded) {
                const HttpReply created = server.request("POST", k.mount, "{}");
                ASSERT_EQ(created.status, 200) << created.body;
                const std::string new_id = std::to_string(parse(created).at(key_property).as_int64());
                EXPECT_EQ(server.sql(std::string("SELECT quote(") + k.column + ") FROM " + k.table + " WHERE " + k.key +
                                     " = " + new_id),
                          k.inserted);
            }
        }

        // Stored by other means, out of the member's range: refused on read, never cut.
        const std::string centre = server.sql("SELECT MIN(IdCCusto) FROM CCusto");
        server.exec("UPDATE CCusto SET SGrupo = 300 WHERE IdCCusto = " + centre);
        const HttpReply refused = server.request("GET", "/api/ccusto/" + centre);
        EXPECT_EQ(refused.status, 500) << refused.body;
        EXPECT_EQ(error_message(refused), "Invalid class typecast: column SGrupo into fSGrupo (Byte)");
        const std::string bank = server.sql("SELECT MIN(IdBanco) FROM Bancos");
        server.exec("UPDATE Bancos SET DiasPosVcto = 4294967297 WHERE IdBanco = " + bank);
        EXPECT_EQ(error_message(server.request("GET", "/api/bancos/" + bank)),
                  "Invalid class typecast: column DiasPosVcto into fDiasPosVcto (Integer)");
    }
}

// Rows 1 to 3 of every resource with an update, read and written back unchanged, keep
// every column of their row as it was: NULLs, texts, numbers and dates alike.
TEST(ClientNulls, EveryResourceWrittenBackUnchangedKeepsItsRows) {
    int rows_written = 0;
    for (const auto& entry : controllers::resource_table()) {
        if (!(entry.standard & controllers::action_update)) continue;
        SCOPED_TRACE(entry.resource);
        const std::string name(entry.resource);
        const model::ModelClass* found = model::find_class("Model." + name + ".T" + name);
        ASSERT_NE(found, nullptr);
        const persistence::EntityClass& cls = found->entity_class();
        std::string table = cls.table(), key;
        table.erase(std::remove_if(table.begin(), table.end(), [](char c) { return c == '[' || c == ']'; }), table.end());
        for (const auto& m : cls.members())
            if (m.options & persistence::foPrimaryKey) key = m.column;
        // Every stored column of the row as SQLite quotes it: NULL, a text, an integer or a real.
        const std::string quoted = sql(
            "SELECT group_concat('quote([' || name || '])', '||''|''||') FROM pragma_table_info('" + table + "')");
        ASSERT_FALSE(quoted.empty()) << table;
        for (int id = 1; id <= 3; ++id) {
            SCOPED_TRACE(id);
            const std::string target = std::string(entry.mount) + "/" + std::to_string(id);
            const std::string row_sql = "SELECT " + quoted + " FROM [" + table + "] WHERE [" + key +
                                        "] = " + std::to_string(id);
            const std::string before = sql(row_sql);
            const HttpReply read = server().get(target);
            if (before.empty()) {
                EXPECT_EQ(read.status, 404);
                continue;
            }
            ASSERT_EQ(read.status, 200) << read.body.substr(0, 300);
            const HttpReply written = server().put(target, boost::json::serialize(parse(read).at("data")));
            EXPECT_EQ(written.status, 200) << written.body.substr(0, 300);
            EXPECT_EQ(sql(row_sql), before);
            ++rows_written;
        }
    }
    EXPECT_GT(rows_written, 100);
}

// --- long filters --------------------------------------------------------------------

TEST(LongFilters, AnOrOfFiveThousandChildrenAnswersItsRows) {
    for (int ae : {-7, -8, -9}) sql("INSERT INTO Grupos (Sigla, AE) VALUES ('or-test', " + std::to_string(ae) + ")");
    std::string rql = "or(";
    for (int i = 0; i < 5000; ++i)
        rql += (i ? ",eq(ae," : "eq(ae,") + std::to_string(i < 3 ? -7 - i : -10 - i % 90) + ")";
    rql += ")";
    const auto rows = get_rows("/api/grupos?rql=" + rql);
    std::string keys;
    for (const auto& row : rows) keys += (keys.empty() ? "" : ",") + std::to_string(row.at("idgrupo").as_int64());
    EXPECT_EQ(keys, sql("SELECT group_concat(IdGrupo, ',') FROM (SELECT IdGrupo FROM Grupos WHERE AE BETWEEN -99 AND -7 "
                        "ORDER BY IdGrupo)"));
    EXPECT_GE(rows.size(), 3u);
}

// --- whole error texts ---------------------------------------------------------------------

TEST(ErrorTexts, KeepCharactersAfterANul) {
    auto reply = server().get("/api/bancos/%00");
    EXPECT_EQ(reply.status, 400);
    EXPECT_EQ(error_message(reply), std::string("Invalid Integer value for param [ID] - [CLASS: EConvertError][MSG: '") +
                                        '\0' + "' is not a valid integer value]");
    reply = server().post("/api/carga/zap_carga", R"({"idudv":"1\u0000x"})");
    EXPECT_EQ(reply.status, 500);
    EXPECT_EQ(error_message(reply),
              std::string("Conversion failed when converting the nvarchar value '1") + '\0' + "x' to data type int.");
}

}  // namespace
