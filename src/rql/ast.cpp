/*
 * Fills the sort node's two parallel lists and searches a tree's top level by token.
 */
#include "rql/ast.hpp"

#include "rql/errors.hpp"

namespace tovrel::rql {

void TRQLSort::Add(std::string_view sign, std::string_view field_name) {
    // Checked before either list grows, so both keep the same length.
    if (sign != "+" && sign != "-") throw Exception("Invalid Sign: " + std::string(sign));
    fFields.emplace_back(field_name);
    fSigns.emplace_back(sign);
}

TRQLCustom* TRQLAbstractSyntaxTree::TreeContainsToken(TRQLToken aToken) const {
    for (const auto& node : *this)
        if (node->Token == aToken) return node.get();
    return nullptr;
}

}  // namespace tovrel::rql
