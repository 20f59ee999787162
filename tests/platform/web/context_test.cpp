#include <gtest/gtest.h>

#include "platform/web/config.hpp"
#include "platform/web/context.hpp"

using namespace tovrel;
using namespace tovrel::web;

TEST(QueryString, DecodingAndOrder) {
    auto q = parse_query_string("a=1&b=&c&d=x%20y+z&&e=%zz&a=2");
    ASSERT_EQ(q.size(), 6u);
    EXPECT_EQ(q[0], (std::pair<std::string, std::string>{"a", "1"}));
    EXPECT_EQ(q[1].second, "");
    EXPECT_EQ(q[2].first, "c");
    EXPECT_EQ(q[3].second, "x y z");
    EXPECT_EQ(q[4].second, "%zz");
    EXPECT_EQ(url_decode("a+b%2Fc%", false), "a+b/c%");
}

TEST(Context, QueryLookupsIgnoreCaseAndTakeTheFirst) {
    http::Request r;
    r.method = "GET";
    r.path = "/api/x";
    r.query = "FETCH=10&fetch=20&empty=&rql=";
    http::Response resp;
    TMVCConfig config;
    TWebContext ctx(r, resp, config);
    EXPECT_EQ(ctx.QueryParam("fetch"), "10");
    EXPECT_TRUE(ctx.QueryStringParamExists("Fetch"));
    EXPECT_FALSE(ctx.QueryStringParamExists("empty"));
    EXPECT_FALSE(ctx.QueryStringParamExists("missing"));
    EXPECT_EQ(ctx.Params("fetch"), "10");
}

TEST(Context, ParamsPrefersPathThenFormThenQueryThenCookie) {
    http::Request r;
    r.method = "POST";
    r.path = "/x";
    r.query = "k=query&q=query&c=&z=";
    r.body = "k=form&f=form";
    r.headers = {{"Content-Type", "application/x-www-form-urlencoded; charset=utf-8"}, {"Cookie", "c=cookie; z=zc"}};
    http::Response resp;
    TMVCConfig config;
    TWebContext ctx(r, resp, config);
    ctx.PathParams() = {{"k", "path"}, {"e", ""}};
    EXPECT_EQ(ctx.Params("k"), "path");
    EXPECT_EQ(ctx.Params("f"), "form");
    EXPECT_EQ(ctx.Params("q"), "query");
    EXPECT_EQ(ctx.Params("c"), "cookie");
    EXPECT_EQ(ctx.Params("none"), "");
    EXPECT_EQ(ctx.RequestContentType(), "application/x-www-form-urlencoded");
}
