/*
 * Answers questions about the product structure by arithmetic and hashing on product keys, so the
 * same key gives the same answer and no tree is stored. The last digit of a key gives its kind,
 * and the digit before it the level of a sub-assembly. The constructor settles the range of
 * component counts and adds them up into first_link_, which then turns a link number into an
 * assembly and a position, and back. Sub-assemblies are drawn from deeper levels than their
 * assembly, which rules out cycles.
 */
#include "schema/demo_structure.hpp"

#include <algorithm>
#include <numeric>
#include <stdexcept>

namespace tovrel::schema {
namespace {

// Kinds by the last digit of the key, as the products' fiscal categories run:
// 1 finished product, 2 product in process (sub-assembly), the rest bought or raw.
constexpr std::int64_t kinds_cycle = 10;
constexpr int subassembly_levels = 5;  // levels 2 to 6
constexpr int first_subassembly_level = 2;
constexpr int last_subassembly_level = first_subassembly_level + subassembly_levels - 1;

std::int64_t draw(std::string_view tag, std::int64_t id, std::int64_t count) {
    return static_cast<std::int64_t>(hash_of(tag, id) % static_cast<std::uint64_t>(count));
}

// Sub-assemblies of one level: keys 10 * (5m + level - 2) + 2.
std::int64_t first_subassembly(int level) { return kinds_cycle * (level - first_subassembly_level) + 2; }
// Keys of one level lie 50 apart: with 120 products, level 3 holds 12, 62 and 112, and (120 - 12)
// / 50 + 1 = 3.
std::int64_t subassembly_count(std::int64_t products, int level) {
    const std::int64_t first = first_subassembly(level);
    return products < first ? 0 : (products - first) / (kinds_cycle * subassembly_levels) + 1;
}

}  // namespace

ProductKind DemoStructure::kind_of(std::int64_t product) {
    switch (product % kinds_cycle) {
        case 1: return ProductKind::finished;
        case 2: return ProductKind::subassembly;
        default: return ProductKind::leaf;
    }
}

int DemoStructure::level_of(std::int64_t product) {
    switch (kind_of(product)) {
        case ProductKind::finished: return 1;
        case ProductKind::subassembly:
            return first_subassembly_level + static_cast<int>(product / kinds_cycle % subassembly_levels);
        case ProductKind::leaf: break;
    }
    return deepest_level;
}

DemoStructure::DemoStructure(const DemoCounts& counts) : products_(counts.products) {
    leaves_ = 0;
    std::int64_t assemblies = 0;
    for (std::int64_t p = 1; p <= products_; ++p) (is_assembly(p) ? assemblies : leaves_) += 1;
    // The mean below divides by the assemblies, and component() draws its step modulo leaves_ - 1,
    // so one assembly and two leaves are the least that works.
    if (assemblies == 0 || leaves_ < 2) throw std::logic_error("demo structure: too few products");
    // Component counts spread evenly around the links the size asks for.
    const std::int64_t mean = std::max<std::int64_t>(fewest_components, (counts.links + assemblies / 2) / assemblies);
    // Counts run from 2 to widest_, with the mean in the middle: a mean of 5 gives 2 to 8. The cap
    // keeps the leaves of one assembly distinct. It must be set before the loop below, where
    // components_of() reads it.
    widest_ = std::min(2 * mean - fewest_components, leaves_);
    first_link_.reserve(static_cast<std::size_t>(assemblies) + 1);
    first_link_.push_back(1);
    for (std::int64_t i = 1; i <= assemblies; ++i)
        first_link_.push_back(first_link_.back() + components_of(assembly(i)));
}

// Indices 1 to 4 give the keys 1, 2, 11 and 12; index_of() is the inverse.
std::int64_t DemoStructure::assembly(std::int64_t index) const {
    return kinds_cycle * ((index - 1) / 2) + 1 + (index - 1) % 2;
}

std::int64_t DemoStructure::index_of(std::int64_t assembly) const {
    return assembly / kinds_cycle * 2 + assembly % kinds_cycle;
}

std::int64_t DemoStructure::components_of(std::int64_t product) const {
    if (!is_assembly(product) || product > products_) return 0;
    return fewest_components + draw("structure.components", product, widest_ - fewest_components + 1);
}

std::int64_t DemoStructure::subassemblies_of(std::int64_t assembly) const {
    const int level = level_of(assembly);
    if (level >= last_subassembly_level || subassembly_count(products_, level + 1) == 0) return 0;
    // The minus one leaves room for at least one leaf.
    return std::min<std::int64_t>(1 + draw("structure.subassemblies", assembly, 2), components_of(assembly) - 1);
}

std::int64_t DemoStructure::subassembly_on(int level, std::uint64_t pick) const {
    const auto count = static_cast<std::uint64_t>(subassembly_count(products_, level));
    if (count == 0) return 0;
    return first_subassembly(level) + kinds_cycle * subassembly_levels * static_cast<std::int64_t>(pick % count);
}

// Leaves in key order: 3 to 10, 13 to 20, ...
std::int64_t DemoStructure::leaf(std::int64_t index) const { return kinds_cycle * (index / 8) + 3 + index % 8; }

std::int64_t DemoStructure::component(std::int64_t assembly, std::int64_t position) const {
    const int level = level_of(assembly);
    const std::int64_t subassemblies = subassemblies_of(assembly);
    if (position == 0 && subassemblies > 0) {  // mostly the next level down, sometimes the one below it
        const int deeper = level + 1 +
                           (level + 2 <= last_subassembly_level && draw("structure.sub1.level", assembly, 4) == 0);
        // An empty level falls back to the next one down, which subassemblies_of() has found to be
        // filled.
        return subassembly_on(subassembly_count(products_, deeper) ? deeper : level + 1,
                              hash_of("structure.sub1", assembly));
    }
    if (position == 1 && subassemblies > 1) {
        int deeper = level + 1 + static_cast<int>(draw("structure.sub2.level", assembly, last_subassembly_level - level));
        if (subassembly_count(products_, deeper) == 0) deeper = level + 1;
        std::uint64_t pick = hash_of("structure.sub2", assembly);
        if (subassembly_on(deeper, pick) == component(assembly, 0)) ++pick;  // never the same one twice
        return subassembly_on(deeper, pick);
    }
    // Distinct leaves: a walk through all of them with a step prime to their count.
    const std::int64_t start = draw("structure.leaf", assembly, leaves_);
    // With 8 leaves, start 5 and step 3, the walk takes indices 5, 0, 3, 6, which are keys 8, 3,
    // 6, 9. The search below ends at step 1 at the latest, which is prime to any count.
    std::int64_t step = 1 + draw("structure.leaf.step", assembly, leaves_ - 1);
    while (std::gcd(step, leaves_) != 1) step = step % (leaves_ - 1) + 1;
    return leaf((start + (position - subassemblies) * step) % leaves_);
}

std::int64_t DemoStructure::link_of(std::int64_t assembly, std::int64_t position) const {
    return first_link_[static_cast<std::size_t>(index_of(assembly) - 1)] + position;
}

DemoStructure::Link DemoStructure::link(std::int64_t id) const {
    // With first_link_ {1, 4, 9}, link 5 finds the 9 at offset 2: assembly 2, position 5 - 4 = 1.
    // The id must lie in 1 to links().
    const auto after = std::upper_bound(first_link_.begin(), first_link_.end(), id);
    const auto index = after - first_link_.begin();  // 1-based index of the assembly
    const std::int64_t parent = assembly(index);
    const std::int64_t position = id - first_link_[static_cast<std::size_t>(index - 1)];
    return {parent, component(parent, position), static_cast<double>(1 + draw("structure.quantity", id, 8))};
}

}  // namespace tovrel::schema
