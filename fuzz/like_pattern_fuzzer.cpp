// Arbitrary LIKE patterns: compiled in steps linear in their length, matched against a
// text without a crash, and a pattern of ordinary characters matches its own text.
// Input: the pattern, a NUL, the text; an odd first byte makes '!' the escape character.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/data/tsql/text.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tovrel::tsql;
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::size_t nul = input.find('\0');
    const std::string_view pattern = input.substr(0, nul);
    const std::string_view text = nul == std::string_view::npos ? std::string_view{} : input.substr(nul + 1);
    const char32_t escape = size > 0 && (data[0] & 1) ? U'!' : 0;

    const LikeCompileWork before = like_compile_work();
    const LikePattern compiled(pattern, escape);
    const LikeCompileWork after = like_compile_work();
    if (after.steps - before.steps > 3 * pattern.size()) std::abort();
    (void)compiled.matches(text);

    if (pattern.find_first_of("%_[!") == std::string_view::npos && !compiled.matches(pattern)) std::abort();
    return 0;
}
