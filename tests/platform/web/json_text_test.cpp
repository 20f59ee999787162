#include <gtest/gtest.h>

#include "platform/web/json_text.hpp"

using tovrel::web::json_string;

TEST(JsonText, Escapes) {
    EXPECT_EQ(json_string("a\"b\\c"), R"("a\"b\\c")");
    EXPECT_EQ(json_string("\n\t\x01"), R"("\n\t\u0001")");
    EXPECT_EQ(json_string("Serviço"), "\"Serviço\"");
    EXPECT_EQ(json_string("\xC3"), "\"\xEF\xBF\xBD\"");          // truncated sequence
    EXPECT_EQ(json_string("\xED\xA0\x80"), "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\"");  // surrogate
}
