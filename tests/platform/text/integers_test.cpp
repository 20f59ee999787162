/*
 * Checks the conversion of text to 32-bit and 64-bit integers: the forms accepted, the values they
 * give and the forms refused. parse_integer answers a refusal with an empty optional, while
 * to_integer throws EConvertError with the text in its message. A syntax argument sets the leading
 * blanks and whether hexadecimal is read.
 */
#include <gtest/gtest.h>

#include "platform/base/errors.hpp"
#include "platform/text/integers.hpp"

using namespace tovrel;
using text::decimal_or_hex;
using text::parse_integer;

// Hexadecimal digits fill the bit pattern of the type, so $FFFFFFFF is -1, and a minus sign then
// negates that: -$FFFFFFFF is 1. Decimal digits must fit the signed range.
TEST(StrToInt, AcceptedForms) {
    const std::pair<const char*, std::int32_t> cases[] = {
        {"0", 0},
        {"7", 7},
        {"-7", -7},
        {"+7", 7},
        {"  42", 42},
        {"$1F", 31},
        {"0x1f", 31},
        {"0X10", 16},
        {"-$10", -16},
        {"2147483647", 2147483647},
        {"-2147483648", -2147483647 - 1},
        {"$FFFFFFFF", -1},
        {"007", 7},
        {"-$FFFFFFFF", 1},
        {"$80000000", -2147483647 - 1},
    };
    for (auto [text, value] : cases) {
        auto v = parse_integer<std::int32_t>(text, decimal_or_hex);
        ASSERT_TRUE(v.has_value()) << text;
        EXPECT_EQ(*v, value) << text;
    }
}

TEST(StrToInt, RefusedForms) {
    // "-$80000000" is refused because the pattern already means -2147483648, and its negation,
    // 2147483648, does not fit. Blanks may lead but not trail.
    for (const char* text : {"", " ", "abc", "1a", "7 ", "2147483648", "-2147483649", "$", "0x", "$100000000", "1.5",
                             "--1", "+", "1e3", "\t1", "-$80000000"}) {
        EXPECT_FALSE(parse_integer<std::int32_t>(text, decimal_or_hex).has_value()) << '"' << text << '"';
    }
    try {
        text::to_integer<std::int32_t>("abc", decimal_or_hex);
        FAIL();
    } catch (const base::EConvertError& e) {
        EXPECT_STREQ(e.what(), "'abc' is not a valid integer value");
        EXPECT_STREQ(e.ClassName(), "EConvertError");
    }
}

TEST(StrToInt64, Range) {
    EXPECT_EQ(parse_integer<std::int64_t>("9223372036854775807", decimal_or_hex), INT64_MAX);
    // One past the maximum is refused, yet the same digits pass with a minus sign, as the negative
    // range reaches one further.
    EXPECT_FALSE(parse_integer<std::int64_t>("9223372036854775808", decimal_or_hex));
    EXPECT_EQ(parse_integer<std::int64_t>("-9223372036854775808", decimal_or_hex), INT64_MIN);
    EXPECT_EQ(parse_integer<std::int64_t>("$FFFFFFFFFFFFFFFF", decimal_or_hex), -1);
}

// The other syntaxes: which blanks lead, and whether "$" and "0x" mean hexadecimal.
TEST(ParseInteger, SyntaxDecidesBlanksAndHexadecimal) {
    struct Case {
        const char* text;
        text::IntegerSyntax syntax;
        std::optional<std::int32_t> value;
    };
    const text::IntegerSyntax decimal{}, tabs{.leading_blanks = " \t"}, none{.leading_blanks = ""};
    // A value of nullopt means the text must be refused. "\t5" fails under the default syntax,
    // while "\t 5" passes once tab is among the leading blanks.
    const Case cases[] = {
        {"\t 5", tabs, 5},
        {"\t5", decimal, std::nullopt},
        {" 5", none, std::nullopt},
        {"-5", none, -5},
        {"$10", decimal, std::nullopt},
        {"0x10", decimal, std::nullopt},
        {"+-5", none, std::nullopt},
        {"12", decimal, 12},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_integer<std::int32_t>(c.text, c.syntax), c.value) << c.text;
}
