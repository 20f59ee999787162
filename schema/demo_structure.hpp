#pragma once
// The product structure of the demo ERP, shaped like a factory's: a product's place
// follows its kind (the fiscal category the demo gives it). Finished products stand
// on top, sub-assemblies on five levels below them, and purchased parts and raw
// materials are the leaves. An assembly takes one or two sub-assemblies of deeper
// levels and a handful of leaves, so no path holds more than seven products and
// no product is its own component. Like the rest of the demo world, every answer is
// a pure function of the keys; only the links' first keys are tabled.
#include <cstdint>
#include <vector>

#include "schema/demo_world.hpp"

namespace tovrel::schema {

enum class ProductKind { finished, subassembly, leaf };

class DemoStructure {
public:
    static constexpr int deepest_level = 7;  // the leaves of the longest paths
    static constexpr int fewest_components = 2;

    explicit DemoStructure(const DemoCounts& counts);

    static ProductKind kind_of(std::int64_t product);
    // 1 for finished products, 2 to 6 for sub-assemblies; the leaves can sit on any
    // level below their assembly, and answer deepest_level.
    static int level_of(std::int64_t product);
    static bool is_assembly(std::int64_t product) { return kind_of(product) != ProductKind::leaf; }

    std::int64_t links() const { return first_link_.back() - 1; }
    std::int64_t assemblies() const { return static_cast<std::int64_t>(first_link_.size()) - 1; }
    std::int64_t assembly(std::int64_t index) const;                           // 1-based, in key order
    std::int64_t components_of(std::int64_t product) const;                    // 0 for a leaf
    std::int64_t link_of(std::int64_t assembly, std::int64_t position) const;  // position from 0

    struct Link {
        std::int64_t parent, component;
        double quantity;
    };
    Link link(std::int64_t id) const;

private:
    std::int64_t index_of(std::int64_t assembly) const;
    std::int64_t subassemblies_of(std::int64_t assembly) const;
    std::int64_t component(std::int64_t assembly, std::int64_t position) const;
    std::int64_t subassembly_on(int level, std::uint64_t pick) const;
    std::int64_t leaf(std::int64_t index) const;

    std::int64_t products_;
    std::int64_t leaves_;
    std::int64_t widest_;                   // most components of one assembly
    std::vector<std::int64_t> first_link_;  // per assembly, then one past the last link
};

}  // namespace tovrel::schema
