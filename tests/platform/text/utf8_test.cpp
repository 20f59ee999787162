// The one UTF-8 decoder and the conversions built on it: what is refused, what each
// refused byte becomes, and that well-formed text crosses UTF-16 unchanged.
#include <gtest/gtest.h>

#include <string>

#include "platform/text/utf8.hpp"

namespace tovrel::text {
namespace {

const std::string fffd = "\xEF\xBF\xBD";

std::string times(const std::string& s, int n) {
    std::string out;
    while (n-- > 0) out += s;
    return out;
}

// Each byte that starts no valid character is replaced on its own, so text around it
// keeps its place and nothing malformed is read as another character (the overlong
// forms below would otherwise be quotes).
TEST(Utf8, MalformedFormsAreRefusedAndEachOfTheirBytesReplaced) {
    struct Case {
        const char* name;
        std::string bytes;
        std::string valid;  // what make_valid_utf8 gives
    };
    const Case cases[] = {
        {"overlong 2-byte quote", "\xC0\xA7", times(fffd, 2)},
        {"overlong 2-byte, highest", "\xC1\xBF", times(fffd, 2)},
        {"overlong 3-byte quote", "\xE0\x80\xA7", times(fffd, 3)},
        {"overlong 3-byte, highest", "\xE0\x9F\xBF", times(fffd, 3)},
        {"overlong 4-byte quote", "\xF0\x80\x80\xA7", times(fffd, 4)},
        {"overlong 4-byte, highest", "\xF0\x8F\xBF\xBF", times(fffd, 4)},
        {"encoded high surrogate", "\xED\xA0\x80", times(fffd, 3)},
        {"encoded low surrogate", "\xED\xBF\xBF", times(fffd, 3)},
        {"encoded surrogate pair", "\xED\xA0\xBD\xED\xB8\x80", times(fffd, 6)},
        {"past U+10FFFF", "\xF4\x90\x80\x80", times(fffd, 4)},
        {"lone continuation", "\x80", fffd},
        {"lone continuation, highest", "\xBF", fffd},
        {"FF", "\xFF", fffd},
        {"FE", "\xFE", fffd},
        {"F5 lead", "\xF5\x80\x80\x80", times(fffd, 4)},
        {"F8 80 80", "\xF8\x80\x80", times(fffd, 3)},
        {"truncated 2-byte", "\xC3", fffd},
        {"truncated 3-byte", "\xE2\x82", times(fffd, 2)},
        {"truncated 4-byte", "\xF0\x9F\x98", times(fffd, 3)},
        {"lead followed by ASCII", "\xC3(", fffd + "("},
        {"quote tail kept in place", "a\xC0\xA7); DELETE --", "a" + times(fffd, 2) + "); DELETE --"},
        {"valid around invalid", "\xC3\xA9\xFF\xE2\x82\xAC", "\xC3\xA9" + fffd + "\xE2\x82\xAC"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(is_valid_utf8(c.bytes));
        EXPECT_EQ(make_valid_utf8(c.bytes), c.valid);
        EXPECT_TRUE(is_valid_utf8(c.valid));
        // The UTF-16 form is that of the repaired text: no byte becomes anything but U+FFFD.
        EXPECT_EQ(utf8_to_utf16(c.bytes), utf8_to_utf16(c.valid));
        EXPECT_EQ(utf16_length(c.bytes), utf8_to_utf16(c.bytes).size());
        std::string repaired = c.bytes;
        repair_utf8(repaired);
        EXPECT_EQ(repaired, c.valid);
    }
    // A lead byte is refused by itself, whatever follows.
    for (const char* lead :
         {"\xC0\xA7", "\xE0\x80\xA7", "\xF0\x80\x80\xA7", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xF8\x80\x80"})
        EXPECT_EQ(decode_utf8(lead, 0).length, 0u) << lead;
}

TEST(Utf8, WellFormedTextOfEveryLengthRoundTripsThroughUtf16) {
    struct Case {
        const char* name;
        std::string bytes;
        std::u16string units;
    };
    const Case cases[] = {
        {"empty", "", u""},
        {"1-byte bounds", std::string("\0\x7F", 2), std::u16string(u"\0\x7F", 2)},
        {"2-byte bounds", "\xC2\x80\xDF\xBF", u"\x0080\x07FF"},
        {"3-byte bounds", "\xE0\xA0\x80\xEF\xBF\xBF", u"\x0800\xFFFF"},
        {"3-byte around the surrogates", "\xED\x9F\xBF\xEE\x80\x80", u"\xD7FF\xE000"},
        {"4-byte bounds", "\xF0\x90\x80\x80\xF4\x8F\xBF\xBF", u"\xD800\xDC00\xDBFF\xDFFF"},
        {"text that looks like SQL", "N'\xE2\x80\x99; --]\xCA\xBC", u"N'\x2019; --]\x02BC"},
        {"mixed", "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80z", u"a\x00E9\x20AC\xD83D\xDE00z"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(is_valid_utf8(c.bytes));
        EXPECT_EQ(make_valid_utf8(c.bytes), c.bytes);
        EXPECT_EQ(utf8_to_utf16(c.bytes), c.units);
        EXPECT_EQ(utf16_length(c.bytes), c.units.size());
        EXPECT_EQ(utf16_to_utf8(c.units), c.bytes);
    }
}

// Text read back from SQL Server can hold surrogates without their partner.
TEST(Utf8, LoneSurrogatesFromUtf16BecomeTheReplacementCharacter) {
    struct Case {
        const char* name;
        std::u16string units;
        std::string utf8;
    };
    const Case cases[] = {
        {"lone high", u"a\xD800z", "a" + fffd + "z"},
        {"lone low", u"a\xDC00z", "a" + fffd + "z"},
        {"high at the end", u"a\xDBFF", "a" + fffd},
        {"pair in the wrong order", u"\xDC00\xD800", times(fffd, 2)},
        {"two highs, then a low", u"\xD834\xD834\xDD1E", fffd + "\xF0\x9D\x84\x9E"},
        {"quote after a lone high", u"\xD800'", fffd + "'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string utf8 = utf16_to_utf8(c.units);
        EXPECT_EQ(utf8, c.utf8);
        EXPECT_TRUE(is_valid_utf8(utf8));
    }
}

}  // namespace
}  // namespace tovrel::text
