/*
 * Checks the rules that generate the demo rows, without building a database. DemoWorld is
 * constructed from the counts of a size and answers by number which row belongs to which; its
 * DemoStructure holds the product links. The tests walk those numbers from 1 upwards and recompute
 * what the answers should be by independent, simpler means. Inside long loops they mostly use
 * ASSERT, so a broken rule stops the test at its first row.
 */
#include "schema/demo_world.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "schema/demo_structure.hpp"

namespace tovrel::schema {
namespace {

std::string digits_of(const std::string& s) {
    std::string d;
    for (char c : s)
        if (c >= '0' && c <= '9') d += c;
    return d;
}

// Recomputes both check digits of a Brazilian company number from the digits before them. The
// second calculation includes the first check digit, so both have to be right.
bool valid_cnpj(const std::string& formatted) {
    const std::string d = digits_of(formatted);
    // The length must be settled before d[12] and d[13] are read below.
    if (d.size() != 14) return false;
    auto check = [&](int length) {
        // The first weight is 5 for 12 digits and 6 for 13. Weights fall by one and go from 2 back
        // to 9, so that the last digit always gets weight 2.
        int sum = 0, weight = length - 7;
        for (int i = 0; i < length; ++i) {
            sum += (d[i] - '0') * weight;
            weight = weight == 2 ? 9 : weight - 1;
        }
        // A sum of 102 leaves 3 and gives 8. Remainders 0 and 1 would give 11 and 10, which are
        // not single digits, so they become 0.
        return sum % 11 < 2 ? 0 : 11 - sum % 11;
    };
    return check(12) == d[12] - '0' && check(13) == d[13] - '0';
}

TEST(DemoWorld, PartnersHaveValidCnpjsAndThePlantsShareOneCompany) {
    const DemoWorld w(counts_for(DemoSize::small));
    for (std::int64_t p = 1; p <= w.n.partners; ++p) EXPECT_TRUE(valid_cnpj(w.partner_cnpj(p))) << w.partner_cnpj(p);
    // The first ten characters of the formatted number are the company's part with its dots; after
    // the slash, four digits from position 11 number the branch.
    EXPECT_EQ(w.partner_cnpj(1).substr(0, 10), w.partner_cnpj(2).substr(0, 10));
    EXPECT_EQ(w.partner_cnpj(1).substr(11, 4), "0001");
    EXPECT_EQ(w.partner_cnpj(2).substr(11, 4), "0002");
}

TEST(DemoWorld, RelationsPointAtRowsThatExist) {
    for (DemoSize size : {DemoSize::small, DemoSize::medium}) {
        const DemoWorld w(counts_for(size));
        for (std::int64_t item = 1; item <= w.n.order_items(); ++item) {
            const auto price = w.price_of_order_item(item);
            ASSERT_GE(price, 1);
            ASSERT_LE(price, w.n.prices);
            // An order item's price belongs to the order's customer.
            ASSERT_EQ(w.partner_of_price(price), w.partner_of_order(w.order_of_item(item)));
        }
        // Every invoice's supplier must have a purchase order of its own, since the joins from
        // invoices to order items go through the partner's order.
        for (std::int64_t invoice = 1; invoice <= w.n.invoices; ++invoice) {
            const auto supplier = w.supplier_of_invoice(invoice);
            const auto order = w.purchase_order_of_partner(supplier);
            ASSERT_GT(order, 0) << invoice;
            ASSERT_EQ(w.partner_of_order(order), supplier);
        }
        for (std::int64_t ud = 1; ud <= w.n.uds(); ++ud) {
            // Only upper limits are tested for units.
            ASSERT_LE(w.volume_of_ud(ud), w.n.volumes);
            ASSERT_LE(w.price_of_ud(ud), w.n.prices);
            ASSERT_LE(w.nota_item_of_ud(ud), w.n.nota_items());
        }
        // The last sub-lot must come from the last receipt, so the numbering of the two ends
        // together.
        EXPECT_EQ(w.receipt_of_sublot(w.n.sublots()), w.n.receipts);
    }
}

TEST(DemoWorld, SublotBalanceFollowsTheIssuesAndLeavesTheLocationWhenUsedUp) {
    const DemoWorld w(counts_for(DemoSize::small));
    int used_up = 0;
    for (std::int64_t s = 1; s <= w.n.sublots(); ++s) {
        // Works out the balance the slow way, by going through all issues for every sub-lot. With
        // 10 received and issues of 4 and 7 the result is -1, which must be reported as 0.
        double expected = w.sublot_quantity(s);
        for (std::int64_t i = 1; i <= w.n.issues; ++i)
            if (w.sublot_of_issue(i) == s) expected -= w.issue_quantity(i);
        EXPECT_DOUBLE_EQ(w.sublot_balance(s), expected < 0 ? 0 : expected);
        if (w.sublot_balance(s) <= 0.02) {
            ++used_up;
            EXPECT_EQ(w.location_of_sublot(s), -1);
        } else {
            EXPECT_GE(w.location_of_sublot(s), 1);
        }
    }
    // Used-up sub-lots must stay below half, so that enough stock is left with a location.
    EXPECT_LT(used_up, w.n.sublots() / 2);
}

TEST(DemoWorld, DatesUseTheStoredForm) {
    // Day 0 is 2 January 2023 and the optional second argument is in seconds: 3600 + 61 gives
    // 01:01:01. Day 365 is 2 January 2024, and 58 days later is the leap day. Negative days count
    // back into 2022.
    EXPECT_EQ(demo_datetime(0), "2023-01-02 00:00:00.000");
    EXPECT_EQ(demo_datetime(59, 3600 + 61), "2023-03-02 01:01:01.000");
    EXPECT_EQ(demo_datetime(365 + 58), "2024-02-29 00:00:00.000");
    EXPECT_EQ(demo_datetime(-2), "2022-12-31 00:00:00.000");
}

TEST(DemoWorld, RandomStreamsAreDeterministic) {
    // The table name and row number choose the stream, so a row's values do not depend on how many
    // numbers other rows have drawn.
    Rng a = row_rng("Produtos", 7), b = row_rng("Produtos", 7), c = row_rng("Produtos", 8);
    const auto first = a.next();
    EXPECT_EQ(first, b.next());
    EXPECT_NE(first, c.next());
    // Both ends of the range are allowed results.
    for (int i = 0; i < 1000; ++i) {
        const auto v = a.between(-3, 3);
        ASSERT_GE(v, -3);
        ASSERT_LE(v, 3);
    }
}

// The structure a factory has: finished products on top, components always of a deeper
// level, a handful per assembly, some shared, no path longer than seven products.
TEST(DemoStructure, ShapedLikeAFactorysStructure) {
    for (DemoSize size : {DemoSize::small, DemoSize::medium, DemoSize::large}) {
        const DemoWorld w(counts_for(size));
        const DemoStructure& s = w.structure();
        // Collected from the links alone, so the answers of DemoStructure can be compared with
        // them further down.
        std::map<std::int64_t, std::vector<std::int64_t>> components;
        std::map<std::int64_t, int> uses;
        for (std::int64_t id = 1; id <= s.links(); ++id) {
            const auto link = s.link(id);
            ASSERT_GE(link.component, 1) << id;
            ASSERT_LE(link.component, w.n.products) << id;
            ASSERT_TRUE(DemoStructure::is_assembly(link.parent)) << id;
            ASSERT_GE(link.quantity, 1.0);
            components[link.parent].push_back(link.component);
            ++uses[link.component];
        }
        // Links stay near the count the size asks for.
        EXPECT_NEAR(static_cast<double>(s.links()), static_cast<double>(w.n.links), 0.15 * static_cast<double>(w.n.links));
        // Every assembly has its components, each once, and nothing else has any.
        EXPECT_EQ(static_cast<std::int64_t>(components.size()), s.assemblies());
        std::size_t widest = 0;
        for (auto& [parent, list] : components) {
            ASSERT_EQ(static_cast<std::int64_t>(list.size()), s.components_of(parent)) << parent;
            ASSERT_GE(list.size(), static_cast<std::size_t>(DemoStructure::fewest_components)) << parent;
            widest = std::max(widest, list.size());
            // Sorting brings equal components next to each other, the only place where
            // adjacent_find notices them.
            std::sort(list.begin(), list.end());
            ASSERT_EQ(std::adjacent_find(list.begin(), list.end()), list.end()) << "a component twice in " << parent;
        }
        EXPECT_LE(widest, 20u);
        EXPECT_GT(std::count_if(uses.begin(), uses.end(), [](const auto& u) { return u.second > 1; }), 0)
            << "no component is shared";
        // Depth by a walk that would meet a cycle: the longest path, in products.
        std::map<std::int64_t, int> depth;  // 0 while the walk is below the product
        // Depth-first walk that remembers each finished result, so shared components are measured
        // once. In a chain of three products the last gets 1, the middle 2 and the top 3.
        std::function<int(std::int64_t)> longest = [&](std::int64_t p) {
            if (auto it = depth.find(p); it != depth.end()) {
                if (it->second == 0) ADD_FAILURE() << "a cycle through " << p;
                return it->second;
            }
            // Set before going down, so that meeting this product again on the same path finds 0
            // and reports a cycle without endless recursion.
            depth[p] = 0;
            int deepest = 1;
            // The lookup adds an empty list for a product without components, even while the loop
            // below is going through the map. Iterators of std::map survive insertion, but the
            // comparison of the map's size with assemblies() has to come before this walk.
            for (auto c : components[p]) deepest = std::max(deepest, 1 + longest(c));
            return depth[p] = deepest;
        };
        int overall = 0, finished_depths = 0;
        for (const auto& [parent, list] : components) {
            const int d = longest(parent);
            overall = std::max(overall, d);
            // Each depth sets its own bit, so depth 4 adds 16. Removing the bit of the deepest
            // level below must leave something, which means that some finished product has a
            // shorter structure.
            if (DemoStructure::kind_of(parent) == ProductKind::finished) finished_depths |= 1 << d;
        }
        EXPECT_EQ(overall, DemoStructure::deepest_level);
        EXPECT_GT(finished_depths & ~(1 << DemoStructure::deepest_level), 0) << "every finished product equally deep";
    }
}

// Work orders make assemblies and reserve their components; routing steps belong to the
// products made here.
TEST(DemoStructure, WorkOrdersAndTheirMaterialsFollowTheStructure) {
    const DemoWorld w(counts_for(DemoSize::medium));
    const DemoStructure& s = w.structure();
    for (std::int64_t project = 1; project <= w.n.projects; ++project) {
        const auto product = w.product_of_project(project);
        // A product needs at least as many components as its project has reservations, or there
        // would not be a separate link for each.
        ASSERT_GE(s.components_of(product), w.n.reservations_per_project) << project;
    }
    for (std::int64_t reservation = 1; reservation <= w.n.reservations(); ++reservation) {
        const auto link = s.link(w.link_of_reservation(reservation));
        // Reservations are numbered through, project after project. With 3 per project, numbers 1
        // to 3 give project 1, and number 4 gives (4 - 1) / 3 + 1 = 2.
        ASSERT_EQ(link.parent, w.product_of_project((reservation - 1) / w.n.reservations_per_project + 1));
    }
    for (std::int64_t index = 1; index <= s.assemblies(); ++index)
        ASSERT_TRUE(DemoStructure::is_assembly(s.assembly(index)));
}

}  // namespace
}  // namespace tovrel::schema
