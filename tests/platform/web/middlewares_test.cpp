#include <gtest/gtest.h>

#include "engine_fixture.hpp"
#include "platform/web/middlewares.hpp"
#include "support/http_client.hpp"

using namespace tovrel;
using namespace tovrel::web;
using namespace tovrel::web::test;

TEST(Compression, ChoiceByTheFirstExactItem) {
    const std::pair<const char*, Compression> cases[] = {
        {"gzip", Compression::gzip},
        {"deflate", Compression::deflate},
        {" Deflate , gzip", Compression::deflate},
        {"gzip, deflate", Compression::gzip},
        {"br, GZIP", Compression::gzip},
        {"gzip;q=1.0, deflate", Compression::deflate},  // an item with parameters does not count
        {"gzip;q=0", Compression::none},
        {"identity, br", Compression::none},
        {"", Compression::none},
        {"x-gzip", Compression::none},
    };
    for (auto [header, expected] : cases) EXPECT_EQ(choose_compression(header), expected) << header;
}

TEST(Compression, AboveTheThresholdOnly) {
    auto engine = make_engine({std::make_shared<TMVCCORSMiddleware>(), std::make_shared<TMVCCompressionMiddleware>(1024)});
    struct Case {
        int size;
        const char* accept_encoding;
        const char* encoding;  // nullptr: not compressed
        int window_bits;
    };
    const Case cases[] = {
        {1024, "gzip", nullptr, 0}, {1025, "gzip", "gzip", 31}, {5000, "deflate", "deflate", -15},
        {5000, "", nullptr, 0},     {5000, "br", nullptr, 0},   {3 << 20, "gzip", "gzip", 31},
    };
    for (const auto& c : cases) {
        auto r = run(*engine, make_request("POST", "/api/items/big?n=" + std::to_string(c.size),
                                           {{"Accept-Encoding", c.accept_encoding}}));
        ASSERT_EQ(r.status, 200);
        const std::string plain(static_cast<std::size_t>(c.size), 'x');
        if (!c.encoding) {
            EXPECT_FALSE(r.has_header("Content-Encoding"));
            EXPECT_EQ(r.body, plain);
            continue;
        }
        EXPECT_EQ(r.header("Content-Encoding"), c.encoding);
        EXPECT_LT(r.body.size(), plain.size());
        EXPECT_EQ(tovrel::testing::inflate(r.body, c.window_bits), plain);
    }
}
