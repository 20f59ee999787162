/*
 * Decodes UTF-8 into code points and builds on them the case mapping, name comparison, collation
 * and LIKE matching of the T-SQL layer. Text passes through next_code_point, which turns a byte it
 * cannot decode into a marker in 0xDC00..0xDCFF; the case functions leave markers alone and
 * append_decoded writes the original byte back. Collation and LIKE compare fold() values, so case
 * and Latin accents do not count, while same_name ignores case only. A LikePattern is compiled
 * once into items plus a shared range table, then matched against folded text. Process-wide
 * counters record the compilation work.
 */
#include "platform/data/tsql/text.hpp"

#include <algorithm>
#include <atomic>
#include <vector>

#include "platform/text/ascii.hpp"
#include "platform/text/unicode_case.hpp"
#include "platform/text/utf8.hpp"

namespace tovrel::tsql {
namespace {

// Base letters of U+00C0..U+017F ('\0' = no base letter, the character folds to its lower case).
using namespace std::string_view_literals;
// The sv suffix matters: built from a plain char pointer, the view would end at the first embedded
// '\0'.
constexpr std::string_view latin1_bases = "aaaaaa\0ceeeeiiii\0nooooo\0ouuuuy\0\0aaaaaa\0ceeeeiiii\0nooooo\0ouuuuy\0y"sv;
constexpr std::string_view latin_ext_a_bases =
    "aaaaaaccccccccddddeeeeeeeeeegggggggghhhhiiiiiiiiii\0\0jjkkkllllllllllnnnnnnnnnoooooo\0\0rrrrrrssssssss"
    "ttttttuuuuuuuuuuuuwwyyyzzzzzzs"sv;
static_assert(latin1_bases.size() == 0x40 && latin_ext_a_bases.size() == 0x80);

}  // namespace

// Needs i < s.size() and moves i forward by at least one, so the loops that call it end. Byte
// 0xFF, for example, comes back as 0xDCFF, a surrogate value that well-formed UTF-8 cannot encode.
char32_t next_code_point(std::string_view s, std::size_t& i) {
    const text::DecodedCodePoint cp = text::decode_utf8(s, i);
    // A refused byte stands alone: it keeps its identity without being a valid character.
    if (cp.length == 0) return 0xDC00 | static_cast<unsigned char>(s[i++]);
    i += cp.length;
    return cp.value;
}

void append_decoded(std::string& out, char32_t cp) {
    if ((cp & 0xFFFFFF00) == 0xDC00) {
        out += static_cast<char>(cp & 0xFF);
        return;
    }
    ::tovrel::text::append_utf8(out, cp);
}

char32_t to_lower(char32_t cp) { return (cp & 0xFFFFFF00) == 0xDC00 ? cp : text::lower_code_point(cp); }

char32_t to_upper(char32_t cp) { return (cp & 0xFFFFFF00) == 0xDC00 ? cp : text::upper_code_point(cp); }

// Maps through the base letter tables first and falls back to lower case: U+00C9 has index 9 and
// gives 'e', while U+00C6 has '\0' at index 6 and is only lowered. It works on single code points,
// so a separate combining accent is not removed.
char32_t fold(char32_t cp) {
    if (cp < 0x80) return static_cast<char32_t>(text::lower_ascii(static_cast<char>(cp)));
    if (cp >= 0xC0 && cp < 0x100 && latin1_bases[cp - 0xC0]) return static_cast<unsigned char>(latin1_bases[cp - 0xC0]);
    if (cp >= 0x100 && cp < 0x180 && latin_ext_a_bases[cp - 0x100])
        return static_cast<unsigned char>(latin_ext_a_bases[cp - 0x100]);
    return to_lower(cp);
}

namespace {
template <class F>
std::string map_utf8(std::string_view s, F f) {
    std::string out;
    // Only an estimate, since a mapped character may take a different number of bytes: folding
    // U+00C9 shrinks two bytes to one.
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        if (static_cast<unsigned char>(s[i]) < 0x80) {
            out += static_cast<char>(f(static_cast<unsigned char>(s[i++])));
            continue;
        }
        append_decoded(out, f(next_code_point(s, i)));
    }
    return out;
}

std::string_view trim_trailing_blanks(std::string_view s) {
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    return s;
}
}  // namespace

std::string upper_utf8(std::string_view s) { return map_utf8(s, to_upper); }
std::string fold_utf8(std::string_view s) { return map_utf8(s, fold); }

// Returns -1, 0 or 1 by the folded code points. Trailing spaces are dropped first, so "abc  "
// equals "ABC", and a string that is a prefix of the other sorts before it.
int collate_ci_ai(std::string_view a, std::string_view b) {
    a = trim_trailing_blanks(a);
    b = trim_trailing_blanks(b);
    std::size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        const char32_t x = fold(next_code_point(a, i));
        const char32_t y = fold(next_code_point(b, j));
        if (x != y) return x < y ? -1 : 1;
    }
    if (i < a.size()) return 1;
    if (j < b.size()) return -1;
    return 0;
}

// Accents and trailing spaces count here, unlike in collate_ci_ai.
bool same_name(std::string_view a, std::string_view b) {
    std::size_t k = 0;  // ASCII prefix compared byte by byte
    for (; k < a.size() && k < b.size(); ++k) {
        const auto x = static_cast<unsigned char>(a[k]), y = static_cast<unsigned char>(b[k]);
        if ((x | y) >= 0x80) break;
        if (to_lower(x) != to_lower(y)) return false;
    }
    // One name ended within the ASCII prefix, so any bytes left in the other are extra characters.
    if (k == a.size() || k == b.size()) return a.size() == b.size();
    // Everything before k was ASCII in both names, so k is a character boundary in each and
    // decoding can start there.
    std::size_t i = k, j = k;
    while (i < a.size() && j < b.size())
        if (to_lower(next_code_point(a, i)) != to_lower(next_code_point(b, j))) return false;
    return i == a.size() && j == b.size();
}

bool same_name_folded(std::string_view a, std::string_view b) {
    std::size_t i = 0, j = 0;
    while (i < a.size() && j < b.size())
        if (fold(next_code_point(a, i)) != fold(next_code_point(b, j))) return false;
    return i == a.size() && j == b.size();
}

namespace {

// Relaxed order is enough because these are plain tallies; no other data is published through
// them.
std::atomic<std::uint64_t> patterns_compiled{0}, pattern_steps{0};

}  // namespace

// Expects c already folded, as the literals and range bounds are. Range bounds are inclusive.
bool LikePattern::matches_one(const Item& item, char32_t c) const {
    switch (item.kind) {
        case Item::literal: return item.ch == c;
        case Item::any_one: return true;
        case Item::set: {
            bool in = false;
            for (std::uint32_t r = item.first; r < item.first + item.count; ++r)
                if (c >= ranges_[r].first && c <= ranges_[r].second) {
                    in = true;
                    break;
                }
            return in != item.negated;
        }
        case Item::any_many: return true;
    }
    return false;
}

LikePattern::LikePattern(std::string_view pattern, char32_t escape) : escape_(escape) {
    std::vector<char32_t> cps;
    cps.reserve(pattern.size());
    for (std::size_t i = 0; i < pattern.size();) cps.push_back(next_code_point(pattern, i));
    // A class runs from '[' to the next ']'. Past the last ']' no class can close, so a
    // '[' there is an ordinary character at once; any other '[' finds its ']' and the
    // class takes the characters it looked at. Each character is thus looked at once or
    // twice, however many '[' the pattern has.
    const auto last_close = std::find(cps.rbegin(), cps.rend(), U']');
    // One past the index of the last ']', or 0 if there is none: "a]b" gives 2.
    const std::size_t closes_until = last_close == cps.rend() ? 0 : cps.size() - (last_close - cps.rbegin());
    std::uint64_t steps = 0;
    items_.reserve(cps.size());
    for (std::size_t k = 0; k < cps.size(); ++k) {
        ++steps;
        const char32_t c = cps[k];
        if (escape && c == escape && k + 1 < cps.size()) {
            items_.push_back({.kind = Item::literal, .ch = fold(cps[++k])});
        } else if (c == '%') {
            // A run of '%' becomes one item, as a second one would match nothing more.
            if (items_.empty() || items_.back().kind != Item::any_many) items_.push_back({.kind = Item::any_many});
        } else if (c == '_') {
            items_.push_back({.kind = Item::any_one});
        } else if (c == '[') {
            std::size_t close = k + 1;
            if (close < cps.size() && cps[close] == '^') ++close;
            if (close < cps.size() && cps[close] == ']') ++close;  // "[]..]" keeps a leading ']'
            if (close >= closes_until) {
                items_.push_back({.kind = Item::literal, .ch = U'['});
                continue;
            }
            // Needs no bounds check: close is below closes_until, so a ']' lies at or after it.
            for (; cps[close] != ']'; ++close) ++steps;
            Item item{.kind = Item::set};
            // The set refers to its ranges by index, which stays valid when ranges_ grows and
            // reallocates.
            item.first = static_cast<std::uint32_t>(ranges_.size());
            std::size_t m = k + 1;
            if (cps[m] == '^' && m + 1 < close) {
                item.negated = true;
                ++m;
            }
            for (; m < close; ++m) {
                ++steps;
                char32_t lo = fold(cps[m]);
                // A '-' makes a range only with a character after it inside the class: "[a-c]"
                // yields one range, "[a-]" the two single characters 'a' and '-'.
                if (m + 2 < close && cps[m + 1] == '-') {
                    char32_t hi = fold(cps[m + 2]);
                    ranges_.emplace_back(lo, hi);
                    m += 2;
                } else {
                    ranges_.emplace_back(lo, lo);
                }
            }
            item.count = static_cast<std::uint32_t>(ranges_.size()) - item.first;
            items_.push_back(item);
            k = close;
        } else {
            items_.push_back({.kind = Item::literal, .ch = fold(c)});
        }
    }
    patterns_compiled.fetch_add(1, std::memory_order_relaxed);
    pattern_steps.fetch_add(steps, std::memory_order_relaxed);
}

bool LikePattern::matches(std::string_view text) const {
    std::vector<char32_t> t;
    t.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) t.push_back(fold(next_code_point(text, i)));
    // Greedy matching with one backtrack point per '%': linear in practice, never exponential.
    std::size_t p = 0, s = 0, star_p = SIZE_MAX, star_s = 0;
    while (s < t.size()) {
        if (p < items_.size() && items_[p].kind == Item::any_many) {
            // A later '%' replaces the earlier backtrack point. That loses no match, because the
            // items between them matched at their earliest position and left the most text for the
            // rest.
            star_p = p++;
            star_s = s;
        } else if (p < items_.size() && matches_one(items_[p], t[s])) {
            ++p;
            ++s;
        } else if (star_p != SIZE_MAX) {
            // Lets the last '%' take one more character and retries the items after it. With "%ab"
            // on "aab", 'b' fails at index 1, star_s becomes 1, and "ab" then matches to the end.
            p = star_p + 1;
            s = ++star_s;
        } else {
            return false;
        }
    }
    while (p < items_.size() && items_[p].kind == Item::any_many) ++p;
    // The text is used up, so only '%' items could still match; anything else left means failure.
    return p == items_.size();
}

// Compiles the pattern on every call; for many texts, keep one LikePattern and call matches.
bool like_match(std::string_view pattern, std::string_view text, char32_t escape) {
    return LikePattern(pattern, escape).matches(text);
}

// The two loads are separate, so a pattern compiled meanwhile may appear in one figure and not the
// other.
LikeCompileWork like_compile_work() noexcept {
    return {patterns_compiled.load(std::memory_order_relaxed), pattern_steps.load(std::memory_order_relaxed)};
}

}  // namespace tovrel::tsql
