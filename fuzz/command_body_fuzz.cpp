// Command bodies and hand-built list queries from arbitrary bytes: never a crash, and
// every failure is one of the errors the actions answer with.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "controllers/command_body.hpp"
#include "controllers/hand_built_list.hpp"

namespace {
using namespace tovrel::controllers;

TOVREL_ENTITY(TFuzzRow, "Model.Fuzz", "[Fuzz]",
    key("IdRow"),
    col("Name", text),
    col("Rate", float64));

// "name" and "any" lead to the same column, the second with no match rule given, so both ways of
// declaring a key are reached.
const ListProfile profile{.row = table_of<TFuzzRow>(),
                          .keys = {{"idrow", "IdRow", Match::compare_int},
                                   {"name", "Name", Match::compare_text},
                                   {"rate", "Rate", Match::equal_float},
                                   {"any", "Name"}},
                          .default_column = "IdRow",
                          .source = "Fuzz"};

// "a=1&b=2" without decoding: enough to reach every reading rule.
QueryParameters split_query(std::string_view text) {
    std::vector<std::pair<std::string, std::string>> pairs;
    // "a=1&b" gives (a,1) and (b, empty), and "a=b=c" splits at the first '=' into (a, b=c). An
    // empty part between two '&' becomes a pair of empty strings, while a trailing '&' adds
    // nothing.
    while (!text.empty()) {
        const auto amp = text.find('&');
        const auto part = text.substr(0, amp);
        const auto eq = part.find('=');
        pairs.emplace_back(std::string(part.substr(0, eq)),
                           eq == std::string_view::npos ? std::string() : std::string(part.substr(eq + 1)));
        // This must come before remove_prefix: npos + 1 wraps to 0, nothing would be removed and
        // the loop would never end.
        if (amp == std::string_view::npos) break;
        text.remove_prefix(amp + 1);
    }
    return QueryParameters(std::move(pairs));
}
}  // namespace

// The same bytes serve as a command body and then as a query string. An exception not caught here
// ends the run as a finding.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    try {
        auto body = CommandBody::parse(input);
        // The inner try lets the remaining keys be read after one value refuses the cast to
        // string.
        for (const auto key : body.keys()) {
            try {
                (void)body.get_string(key);
            } catch (const EJsonCastException&) {}
        }
    } catch (const InvalidCommandBody&) {}
    const std::string answer = run_list(
        profile, split_query(input), ActionRoute{"Controller.Fuzz", "GetFuzz"},
        [](const EntityClass&, const SqlStatement& sql) {
            if (sql.text().find(":p") == std::string::npos) __builtin_trap();
            return EntityList{};
        },
        [](const EntityList&) { return std::string("{\"data\":[]}"); });
    // rfind from position 0 is a starts-with test: the answer is the renderer's text or begins
    // with the failure prefix.
    if (answer != "{\"data\":[]}" && answer.rfind(failure_prefix, 0) != 0) __builtin_trap();
    return 0;
}
