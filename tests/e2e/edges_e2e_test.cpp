// What callers see at the edges, against the real server on the demo database: bodies in
// the charset their Content-Type names, text lengths held as SQL Server holds them, filters
// of thousands of alternatives, and error texts that keep every character.
#include <gtest/gtest.h>

#include <boost/json.hpp>

#include <string>
#include <string_view>

#include "e2e/controllers_server.hpp"
#include "e2e/e2e_json.hpp"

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
