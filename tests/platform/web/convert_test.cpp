/*
 * Pins which texts the integer conversions take: leading spaces, one sign, then decimal digits or
 * hexadecimal ones after $, 0x or 0X. The optional-returning functions are driven by tables, the
 * throwing one by its message and class name.
 */
#include <gtest/gtest.h>

#include "platform/web/convert.hpp"
#include "platform/web/exceptions.hpp"

using namespace tovrel::web;

TEST(StrToInt, AcceptedForms) {
    // Hexadecimal text may fill all 32 bits, so $FFFFFFFF reads as -1, while decimal 2147483648 is
    // refused below.
    const std::pair<const char*, std::int32_t> cases[] = {
        {"0", 0},          {"7", 7},         {"-7", -7},           {"+7", 7},
        {"  42", 42},      {"$1F", 31},      {"0x1f", 31},         {"0X10", 16},
        {"-$10", -16},     {"2147483647", 2147483647},             {"-2147483648", -2147483647 - 1},
        {"$FFFFFFFF", -1}, {"007", 7},
    };
    for (auto [text, value] : cases) {
        auto v = try_str_to_int(text);
        // An ASSERT, since the next line dereferences the optional.
        ASSERT_TRUE(v.has_value()) << text;
        EXPECT_EQ(*v, value) << text;
    }
}

TEST(StrToInt, RefusedForms) {
    for (const char* text : {"", " ", "abc", "1a", "7 ", "2147483648", "-2147483649", "$", "0x", "$100000000",
                             "1.5", "--1", "+", "1e3", "\t1"}) {
        EXPECT_FALSE(try_str_to_int(text).has_value()) << '"' << text << '"';
    }
    try {
        str_to_int("abc");
        FAIL();
    } catch (const EConvertError& e) {
        EXPECT_STREQ(e.what(), "'abc' is not a valid integer value");
        EXPECT_STREQ(e.ClassName(), "EConvertError");
    }
}

TEST(StrToInt64, Range) {
    EXPECT_EQ(try_str_to_int64("9223372036854775807"), INT64_MAX);
    EXPECT_FALSE(try_str_to_int64("9223372036854775808"));
    EXPECT_EQ(try_str_to_int64("-9223372036854775808"), INT64_MIN);
}
