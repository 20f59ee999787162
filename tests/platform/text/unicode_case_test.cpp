#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "platform/text/unicode_case.hpp"

namespace tovrel::text {
namespace {

TEST(UnicodeCase, LowersAndUppersBeyondAscii) {
    struct Case {
        char32_t upper, lower;
    };
    // Latin-1, Latin Extended-A, Greek and Cyrillic letters, and a character outside the BMP.
    for (const Case c :
         {Case{U'A', U'a'}, {U'Ç', U'ç'}, {U'É', U'é'}, {U'Ő', U'ő'}, {U'Σ', U'σ'}, {U'Ж', U'ж'}, {U'\U00010400', U'\U00010428'}}) {
        EXPECT_EQ(lower_code_point(c.upper), c.lower) << static_cast<unsigned>(c.upper);
        EXPECT_EQ(upper_code_point(c.lower), c.upper) << static_cast<unsigned>(c.lower);
    }
    // Characters without a case map to themselves.
    for (const char32_t cp : {U'1', U'ß', U'€', U'中'}) EXPECT_EQ(lower_code_point(cp), cp);
}

TEST(UnicodeCase, LowerUtf8KeepsBytesThatAreNotText) {
    struct Case {
        std::string_view in, out;
    };
    using namespace std::string_view_literals;
    for (const Case c : {
             Case{"Peça ÁGUA Ñandú", "peça água ñandú"},
             {"\xFF"
              "AB\x80",
              "\xFF"
              "ab\x80"},  // stray bytes stay
             {"\xC3"
              "A",
              "\xC3"
              "a"},                               // a sequence cut short
             {"\xED\xA0\x80X", "\xED\xA0\x80x"},  // an encoded surrogate is not text
             {"\xC0\x80", "\xC0\x80"},            // overlong NUL
             {"A\0B"sv, "a\0b"sv},
         })
        EXPECT_EQ(lower_utf8(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace tovrel::text
