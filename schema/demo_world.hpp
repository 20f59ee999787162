#pragma once
// The demo ERP as pure functions of a fixed seed: how many rows each table holds
// and which row points at which. Every table's generator asks the same functions,
// so a shipping unit's product is the product of its price row, a sub-lot's
// receipt is a stock-card line, and the joins of the service's statements find
// their rows. Nothing here depends on generation order.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace tovrel::schema {

enum class DemoSize { small, medium, large };

// Row counts of the tables that grow with the size; master tables have fixed sizes.
struct DemoCounts {
    std::int64_t partners, products, prices, users, locations, volumes, uds_per_volume, loose_uds, receipts,
        sublots_per_receipt, issues, orders, items_per_order, invoices, items_per_invoice, notas, items_per_nota,
        projects, reservations_per_project, steps_per_assembly, links, inventory_lines, postal_codes, municipalities,
        districts, patients, ncm_codes, contacts;
    std::int64_t uds() const { return volumes * uds_per_volume + loose_uds; }
    std::int64_t sublots() const { return receipts * sublots_per_receipt; }
    std::int64_t kardex() const { return receipts + issues; }
    std::int64_t order_items() const { return orders * items_per_order; }
    std::int64_t invoice_items() const { return invoices * items_per_invoice; }
    std::int64_t nota_items() const { return notas * items_per_nota; }
    std::int64_t reservations() const { return projects * reservations_per_project; }
};

const DemoCounts& counts_for(DemoSize size);

// Deterministic pseudo-random numbers (splitmix64): the same seed gives the same
// sequence on every platform and compiler, unlike the standard distributions.
class Rng {
public:
    explicit Rng(std::uint64_t seed) : state_(seed) {}
    std::uint64_t next();
    std::int64_t between(std::int64_t low, std::int64_t high);  // inclusive
    double real(double low, double high);
    bool chance(double p) { return real(0.0, 1.0) < p; }
    template <class Array>
    const auto& pick(const Array& a) {
        return a[static_cast<std::size_t>(between(0, std::size(a) - 1))];
    }

private:
    std::uint64_t state_;
};

// A stream of its own for each (table, row): rows can be generated in any order.
Rng row_rng(std::string_view table, std::int64_t id);
std::uint64_t hash_of(std::string_view tag, std::int64_t id);

// Dates are days after the demo's first day (2023-01-02), written in the stored
// form of the embedded database: 'YYYY-MM-DD HH:MM:SS.SSS'.
std::string demo_datetime(std::int64_t day, int seconds_of_day = 0);

class DemoStructure;

// Relations between the tables, each a pure function of keys.
class DemoWorld {
public:
    explicit DemoWorld(const DemoCounts& counts);
    const DemoCounts& n;
    const DemoStructure& structure() const { return *structure_; }

    std::int64_t plant_count() const { return 3; }  // partners 1..3 are the company's own plants
    std::int64_t product_of_price(std::int64_t price) const;
    std::int64_t partner_of_price(std::int64_t price) const;
    std::int64_t price_of_ud(std::int64_t ud) const;
    std::int64_t volume_of_ud(std::int64_t ud) const;   // 0: in no volume
    std::int64_t project_of_ud(std::int64_t ud) const;  // 0: not from a work order
    // A work order makes an assembly with at least as many components as it reserves.
    std::int64_t price_of_project(std::int64_t project) const;
    std::int64_t link_of_reservation(std::int64_t reservation) const;  // the component it reserves
    std::int64_t product_of_project(std::int64_t project) const { return product_of_price(price_of_project(project)); }
    std::int64_t project_number(std::int64_t project) const { return 24000 + project; }
    std::int64_t receipt_of_sublot(std::int64_t sublot) const { return (sublot - 1) / n.sublots_per_receipt + 1; }
    std::int64_t sublot_of_issue(std::int64_t issue) const { return (issue - 1) % n.sublots() + 1; }
    double sublot_quantity(std::int64_t sublot) const;
    double issue_quantity(std::int64_t issue) const;
    double sublot_balance(std::int64_t sublot) const;
    std::int64_t location_of_sublot(std::int64_t sublot) const;  // -1: nowhere
    std::int64_t order_item_of_receipt(std::int64_t receipt) const;
    std::int64_t product_of_receipt(std::int64_t receipt) const {
        return product_of_price(price_of_order_item(order_item_of_receipt(receipt)));
    }
    std::int64_t product_of_ud(std::int64_t ud) const { return product_of_price(price_of_ud(ud)); }
    std::int64_t customers() const { return n.partners - plant_count(); }
    std::int64_t contact_of_partner(std::int64_t partner) const {
        return partner > plant_count() && partner - plant_count() <= n.contacts ? partner - plant_count() : 0;
    }
    std::int64_t purchase_order_of_partner(std::int64_t partner) const {
        return partner > plant_count() && partner - plant_count() <= n.orders ? partner - plant_count() : 0;
    }
    std::int64_t invoice_of_receipt(std::int64_t receipt) const;
    std::int64_t invoice_item_of_receipt(std::int64_t receipt) const;
    std::int64_t order_of_item(std::int64_t item) const { return (item - 1) / n.items_per_order + 1; }
    std::int64_t partner_of_order(std::int64_t order) const;
    std::int64_t price_of_order_item(std::int64_t item) const;
    std::int64_t supplier_of_invoice(std::int64_t invoice) const;
    std::int64_t invoice_of_item(std::int64_t item) const { return (item - 1) / n.items_per_invoice + 1; }
    std::int64_t price_of_invoice_item(std::int64_t item) const;
    std::int64_t nota_item_of_ud(std::int64_t ud) const;
    std::int64_t product_gestao(std::int64_t product) const;
    std::int64_t location_count() const { return n.locations; }
    bool location_blocked(std::int64_t location) const { return location % 10 == 0; }
    std::int64_t user_of(std::string_view tag, std::int64_t id) const;
    std::int64_t ncm_of_product(std::int64_t product) const;
    std::string operator_text(std::int64_t user) const;  // Registro + "/" + Nome
    std::string product_code(std::int64_t product) const;
    std::string product_description(std::int64_t product) const;
    std::string product_unit(std::int64_t product) const;
    std::string partner_trade_name(std::int64_t partner) const;
    std::string partner_legal_name(std::int64_t partner) const;
    std::string partner_cnpj(std::int64_t partner) const;
    std::string user_name(std::int64_t user) const;
    std::string user_registration(std::int64_t user) const;
    std::string price_external_code(std::int64_t price) const;
    std::string location_code(std::int64_t location) const;

private:
    std::shared_ptr<const DemoStructure> structure_;
};

}  // namespace tovrel::schema
