/*
 * Runs parse_authorization and base64_decode over literal inputs, with no server involved. Both
 * report refusal as an empty result, so the tests can tell "refused" from "accepted, but with
 * empty text".
 */
#include <gtest/gtest.h>

#include "platform/http/auth.hpp"

using namespace tovrel::http;

TEST(Authorization, SchemesAsTheServerTreatsThem) {
    struct Case {
        const char* header;
        bool accepted;
        const char* user;
        const char* password;
    };
    const Case cases[] = {
        {"", true, "", ""},
        {"Basic dXNlcjpwYXNz", true, "user", "pass"},       // user:pass
        {"basic dXNlcjpwOmFzcw==", true, "user", "p:ass"},  // the first colon splits
        {"Basic dXNlcg==", true, "user", ""},
        {"Bearer abc.def.ghi", true, "", ""},
        {"BEARER", true, "", ""},
        {"bEaReR whatever", true, "", ""},
        {"Digest username=x", false, "", ""},
        {"Negotiate abc", false, "", ""},
        {"Basic !!!", false, "", ""},
        {"Token", false, "", ""},
    };
    for (const auto& c : cases) {
        auto a = parse_authorization(c.header);
        ASSERT_EQ(a.has_value(), c.accepted) << c.header;
        // A refused header has no credentials to compare; the check above already confirmed that
        // refusal was expected.
        if (!a) continue;
        EXPECT_EQ(a->user, c.user) << c.header;
        EXPECT_EQ(a->password, c.password) << c.header;
    }
}

TEST(Base64, Decoding) {
    EXPECT_EQ(base64_decode("aGVsbG8="), "hello");
    // Padding may be left out: the last three characters carry 18 bits, enough for "lo".
    EXPECT_EQ(base64_decode("aGVsbG8"), "hello");
    EXPECT_EQ(base64_decode(""), "");
    // One character carries only 6 bits, less than a byte.
    EXPECT_FALSE(base64_decode("a"));
    EXPECT_FALSE(base64_decode("a*b="));
}
