/*
 * Checks how request text turns into parameters. Query strings are split into ordered pairs and
 * percent-decoded, and malformed UTF-8 is replaced on the way. A TWebContext then looks names up
 * in the path, form body, query and cookies, in that order.
 */
#include <gtest/gtest.h>

#include "platform/web/config.hpp"
#include "platform/web/context.hpp"

using namespace tovrel;
using namespace tovrel::web;

TEST(QueryString, DecodingAndOrder) {
    auto q = parse_query_string("a=1&b=&c&d=x%20y+z&&e=%zz&a=2");
    // The empty piece in "&&" is dropped, while "c" without "=" stays as a name. Both "a" pairs
    // are kept, which makes six.
    ASSERT_EQ(q.size(), 6u);
    EXPECT_EQ(q[0], (std::pair<std::string, std::string>{"a", "1"}));
    EXPECT_EQ(q[1].second, "");
    EXPECT_EQ(q[2].first, "c");
    EXPECT_EQ(q[3].second, "x y z");
    // An escape without two hexadecimal digits stays as written, and so does a lone "%" at the
    // end.
    EXPECT_EQ(q[4].second, "%zz");
    EXPECT_EQ(url_decode("a+b%2Fc%", false), "a+b/c%");
}

// Request text leaves percent-decoding as valid UTF-8, whether it was escaped or sent raw.
TEST(Context, DecodedTextIsValidUtf8WithEachInvalidByteReplaced) {
    // U+FFFD in UTF-8. One stands for each bad byte, so "%C0%A7" gives two.
    const std::string r = "\xEF\xBF\xBD";
    struct Case {
        std::string raw, decoded;
    };
    const Case cases[] = {
        {"%C0%A7)%20OR%201=1%20--", r + r + ") OR 1=1 --"},
        {"\xC0\xA7) OR 1=1 --", r + r + ") OR 1=1 --"},  // raw bytes, nothing to unescape
        {"a+%E0%80%A7", "a " + r + r + r},
        {"1%F8%80%80x", "1" + r + r + r + "x"},
        {"%ED%A0%80\xED\xA0\x80", r + r + r + r + r + r},
        {"Servi%C3%A7o+%E2%82%AC", "Servi\xC3\xA7o \xE2\x82\xAC"},  // valid text is unchanged
        {"Servi\xC3\xA7o", "Servi\xC3\xA7o"},
    };
    for (const Case& c : cases) EXPECT_EQ(url_decode(c.raw, true), c.decoded) << c.raw;
    const auto q = parse_query_string("rql=eq(banco,%22%C0%A7%22)&%FF=1");
    ASSERT_EQ(q.size(), 2u);
    EXPECT_EQ(q[0].second, "eq(banco,\"" + r + r + "\")");
    // Names are decoded and repaired just as values are.
    EXPECT_EQ(q[1].first, r);
}

TEST(Context, QueryLookupsIgnoreCaseAndTakeTheFirst) {
    http::Request r;
    r.method = "GET";
    r.path = "/api/x";
    // "FETCH" and "fetch" count as one name, and the first, 10, wins.
    r.query = "FETCH=10&fetch=20&empty=&rql=";
    http::Response resp;
    TMVCConfig config;
    TWebContext ctx(r, resp, config);
    EXPECT_EQ(ctx.QueryParam("fetch"), "10");
    EXPECT_TRUE(ctx.QueryStringParamExists("Fetch"));
    // A name that is present with an empty value counts as not existing.
    EXPECT_FALSE(ctx.QueryStringParamExists("empty"));
    EXPECT_FALSE(ctx.QueryStringParamExists("missing"));
    EXPECT_EQ(ctx.Params("fetch"), "10");
}

TEST(Context, ParamsPrefersPathThenFormThenQueryThenCookie) {
    http::Request r;
    r.method = "POST";
    r.path = "/x";
    // "k" is also in the form and the path, to show which source wins. "c" and "z" are empty here
    // but filled in the cookie.
    r.query = "k=query&q=query&c=&z=";
    r.body = "k=form&f=form&fb=%C0%A7";
    r.headers = {{"Content-Type", "application/x-www-form-urlencoded; charset=utf-8"},
                 {"Cookie", "c=cookie; z=zc; bad=\xC0\xA7x"}};
    http::Response resp;
    TMVCConfig config;
    TWebContext ctx(r, resp, config);
    ctx.PathParams() = {{"k", "path"}, {"e", ""}};
    EXPECT_EQ(ctx.Params("k"), "path");
    EXPECT_EQ(ctx.Params("f"), "form");
    EXPECT_EQ(ctx.Params("fb"), "\xEF\xBF\xBD\xEF\xBF\xBD");
    EXPECT_EQ(ctx.Params("q"), "query");
    // The empty value in the query does not end the search, so the cookie supplies the result.
    EXPECT_EQ(ctx.Params("c"), "cookie");
    EXPECT_EQ(ctx.Params("bad"), "\xEF\xBF\xBD\xEF\xBF\xBDx");  // request text is valid UTF-8 wherever it comes from
    EXPECT_EQ(ctx.Params("none"), "");
    // The charset parameter is cut off, leaving the bare media type.
    EXPECT_EQ(ctx.RequestContentType(), "application/x-www-form-urlencoded");
}
