#pragma once
// The shape of a SQL Server text as its parser sees it: string literals are cut out
// ('' inside one stands for a quote), the rest is kept. Tests compare shapes to
// prove that no value can end its literal or add SQL of its own.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovrel::rql::testing {

struct SqlShape {
    std::string skeleton;               // the text with every literal replaced by '?'
    std::vector<std::string> literals;  // the literals' values, quotes undoubled
};

// Nothing when a literal is left open at the end of the text.
inline std::optional<SqlShape> sql_shape(std::string_view sql) {
    SqlShape shape;
    for (std::size_t i = 0; i < sql.size(); ++i) {
        if (sql[i] != '\'') {
            shape.skeleton += sql[i];
            continue;
        }
        std::string value;
        for (++i;; ++i) {
            if (i >= sql.size()) return std::nullopt;
            if (sql[i] == '\'') {
                if (i + 1 < sql.size() && sql[i + 1] == '\'') {
                    value += '\'';
                    ++i;
                    continue;
                }
                break;
            }
            value += sql[i];
        }
        shape.skeleton += '?';
        shape.literals.push_back(std::move(value));
    }
    return shape;
}

// True when the text outside literals holds no statement separator and no comment
// other than the compiler's own markers.
inline bool skeleton_is_inert(std::string_view skeleton) {
    std::string rest(skeleton);
    for (std::string_view marker : {std::string_view("/*sort*/"), std::string_view("/*limit*/")})
        for (auto at = rest.find(marker); at != std::string::npos; at = rest.find(marker))
            rest.erase(at, marker.size());
    for (std::string_view bad : {";", "--", "/*", "*/"})
        if (rest.find(bad) != std::string::npos) return false;
    return true;
}

}  // namespace tovrel::rql::testing
