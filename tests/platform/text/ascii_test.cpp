#include <gtest/gtest.h>

#include <map>

#include "platform/text/ascii.hpp"

using namespace tovrel;

// Letter case folds in ASCII only: the bytes of a UTF-8 character compare as they are.
TEST(AsciiCase, FoldsAsciiLettersOnly) {
    struct Case {
        const char* a;
        const char* b;
        bool equal;
    };
    const Case cases[] = {
        {"Content-Length", "content-length", true},
        {"SQLite", "sqlite", true},
        {"", "", true},
        {"\xC3\x87", "\xC3\xA7", false},  // Ç and ç
        {"ab", "abc", false},
        {"[", "{", false},  // no fold beyond the letters
    };
    for (const auto& c : cases) EXPECT_EQ(text::iequals_ascii(c.a, c.b), c.equal) << c.a << " / " << c.b;
    EXPECT_EQ(text::to_lower_ascii("IdPe\xC3\x87"
                                   "A"),
              "idpe\xC3\x87"
              "a");
    EXPECT_TRUE(text::istarts_with_ascii("WHERE x", "where"));
    EXPECT_FALSE(text::istarts_with_ascii("WH", "where"));
}

// A map of names finds a key in any letter case and orders bytes above 0x7F after ASCII.
TEST(AsciiCase, MapKeysIgnoreCase) {
    std::map<std::string, int, text::ILessAscii> names{{"Database", 1}, {"b", 2}, {"\xC3\xA7", 3}};
    EXPECT_EQ(names.at("DATABASE"), 1);
    EXPECT_EQ(names.find("dataBase")->second, 1);
    EXPECT_EQ(names.size(), 3u);
    EXPECT_EQ(names.begin()->second, 2);   // "b" before "database"
    EXPECT_EQ(names.rbegin()->second, 3);  // the UTF-8 byte last
}

TEST(AsciiTrim, OnlyTheNamedBlanks) {
    EXPECT_EQ(text::trim(" \t x y \r", " \t"), "x y \r");
    EXPECT_EQ(text::trim("   ", " "), "");
    EXPECT_EQ(text::trim_controls("\x01\n x\x7F \x1F"), "x\x7F");
}
