#pragma once
// Text rules of the collation Latin1_General_CI_AI: case and accent folding of UTF-8 text.
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/text/unicode_case.hpp"

namespace tovrel::tsql {

// Decodes one code point at s[i] and advances i; a byte that is no valid UTF-8 reads as
// a stand-in code point (0xDC00 plus the byte) that no case mapping changes.
char32_t next_code_point(std::string_view s, std::size_t& i);
// Appends what next_code_point decoded: a code point as UTF-8, a stand-in as its byte.
void append_decoded(std::string& out, char32_t cp);

char32_t to_lower(char32_t cp);
char32_t to_upper(char32_t cp);
// Lower case without accents: the key by which the collation compares one character.
char32_t fold(char32_t cp);

using ::tovrel::text::lower_utf8;  // a byte that is no valid UTF-8 is kept as it is
std::string upper_utf8(std::string_view s);
// The whole text folded; equal keys mean equal under the collation (trailing blanks kept).
std::string fold_utf8(std::string_view s);

// Collation order: case- and accent-insensitive, trailing blanks ignored; <0, 0, >0.
int collate_ci_ai(std::string_view a, std::string_view b);

// Names compared without letter case (accents kept) and without letter case nor accents.
bool same_name(std::string_view a, std::string_view b);
bool same_name_folded(std::string_view a, std::string_view b);

// SQL Server LIKE under the collation: % _ [abc] [a-z] [^..] and an optional escape
// character. Compiled once in time linear in the pattern's length, then matched against
// any number of texts (a statement's rows).
class LikePattern {
public:
    explicit LikePattern(std::string_view pattern, char32_t escape = 0);
    bool matches(std::string_view text) const;
    char32_t escape() const noexcept { return escape_; }

private:
    // What one position of the text must be, under the collation's folding. Small and
    // flat: a long pattern is one allocation of items and one of ranges.
    struct Item {
        enum Kind : std::uint8_t { literal, any_one, any_many, set } kind;
        bool negated = false;                // set: matches what is outside its ranges
        char32_t ch = 0;                     // literal
        std::uint32_t first = 0, count = 0;  // set: its ranges in ranges_
    };
    bool matches_one(const Item& item, char32_t c) const;

    std::vector<Item> items_;
    std::vector<std::pair<char32_t, char32_t>> ranges_;
    char32_t escape_;
};

bool like_match(std::string_view pattern, std::string_view text, char32_t escape = 0);

// The LIKE compiler's work since the process began: patterns compiled and the steps
// taken over their characters. Never reset; tests bound the difference across a call.
struct LikeCompileWork {
    std::uint64_t patterns = 0, steps = 0;
};
LikeCompileWork like_compile_work() noexcept;

}  // namespace tovrel::tsql
