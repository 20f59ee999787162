#include <gtest/gtest.h>

#include "platform/web/json_text.hpp"

using tovrel::web::json_string;

TEST(JsonText, Escapes) {
    EXPECT_EQ(json_string("a\"b\\c"), R"("a\"b\\c")");
    EXPECT_EQ(json_string("\n\t\x01"), R"("\n\t\u0001")");
    EXPECT_EQ(json_string("Serviço"), "\"Serviço\"");
    EXPECT_EQ(json_string("\xC3"), "\"\xEF\xBF\xBD\"");                                  // truncated sequence
    EXPECT_EQ(json_string("\xED\xA0\x80"), "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\"");  // surrogate
}

// Only C2-DF, E0-EF and F0-F4 start a character; every other byte from 80 up, and each
// byte of a sequence refused, is U+FFFD, so an answer is always valid UTF-8.
TEST(JsonText, BytesThatStartNoCharacterBecomeTheReplacementCharacter) {
    const std::string r = "\xEF\xBF\xBD";
    const std::pair<std::string, std::string> cases[] = {
        {"1\xF8\x80\x80x", "\"1" + r + r + r + "x\""},
        {"\xF5\x80\x80\x80", "\"" + r + r + r + r + "\""},
        {"\xFF\xFE", "\"" + r + r + "\""},
        {"\xC0\xA7", "\"" + r + r + "\""},
        {"\xE0\x80\xA7", "\"" + r + r + r + "\""},
        {"\xF4\x90\x80\x80", "\"" + r + r + r + r + "\""},
        {"\xF0\x9F\x98\x80", "\"\xF0\x9F\x98\x80\""},
    };
    for (const auto& [text, json] : cases) EXPECT_EQ(json_string(text), json) << text;
}
