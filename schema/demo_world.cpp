/*
 * Derives the values and cross-references of a demo database by arithmetic on row ids, so that
 * related rows agree without being stored or looked up. Foreign keys come either from a hash of a
 * text tag and the id, through hash_of and pick_index, or from dealing ids out in turn with a
 * modulo. Because these methods are const and depend on the counts, the ids and the fixed seed,
 * callers may ask in any order and get the same answers. Ids start at 1, and several methods
 * return 0 or -1 for "none". The shared DemoStructure supplies the component links that work
 * orders need.
 */
#include "schema/demo_world.hpp"

#include <array>
#include <cstdio>
#include <stdexcept>

#include "platform/base/calendar.hpp"
#include "schema/demo_structure.hpp"

namespace tovrel::schema {
namespace {

// Enters each hash_of result, so a new value reshuffles the hashed picks and row generators
// together, while the modulo-dealt references stay as they are.
constexpr std::uint64_t demo_seed = 0x7A0E1C2024ULL;

// The counts depend on each other: partners must exceed the plants, since the difference is used
// as a divisor, and prices must be at least the number of customers so that each one holds a
// price. With 3 plants, 60 partners leave 57 customers, and 600 prices give each of them 10 or 11.
constexpr DemoCounts small_counts{.partners = 60,
                                  .products = 300,
                                  .prices = 600,
                                  .users = 12,
                                  .locations = 40,
                                  .volumes = 40,
                                  .uds_per_volume = 8,
                                  .loose_uds = 160,
                                  .receipts = 400,
                                  .sublots_per_receipt = 2,
                                  .issues = 800,
                                  .orders = 120,
                                  .items_per_order = 3,
                                  .invoices = 50,
                                  .items_per_invoice = 3,
                                  .notas = 80,
                                  .items_per_nota = 3,
                                  .projects = 60,
                                  .reservations_per_project = 4,
                                  .steps_per_assembly = 10,
                                  .links = 400,
                                  .inventory_lines = 300,
                                  .postal_codes = 200,
                                  .municipalities = 60,
                                  .districts = 150,
                                  .patients = 100,
                                  .ncm_codes = 80,
                                  .contacts = 120};
// The same proportions hold here: 1497 customers share 16000 prices, again 10 or 11 each, and the
// 4000 orders are enough to reach every customer.
constexpr DemoCounts medium_counts{.partners = 1500,
                                   .products = 8000,
                                   .prices = 16000,
                                   .users = 40,
                                   .locations = 400,
                                   .volumes = 2000,
                                   .uds_per_volume = 10,
                                   .loose_uds = 8000,
                                   .receipts = 10000,
                                   .sublots_per_receipt = 2,
                                   .issues = 20000,
                                   .orders = 4000,
                                   .items_per_order = 4,
                                   .invoices = 1400,
                                   .items_per_invoice = 4,
                                   .notas = 2000,
                                   .items_per_nota = 4,
                                   .projects = 1500,
                                   .reservations_per_project = 4,
                                   .steps_per_assembly = 15,
                                   .links = 12000,
                                   .inventory_lines = 8000,
                                   .postal_codes = 5000,
                                   .municipalities = 600,
                                   .districts = 3000,
                                   .patients = 3000,
                                   .ncm_codes = 1500,
                                   .contacts = 3000};
// The biggest tables (Kardex, ItensNF_UDs) pass a million rows.
constexpr DemoCounts large_counts{.partners = 10000,
                                  .products = 60000,
                                  .prices = 200000,
                                  .users = 100,
                                  .locations = 2000,
                                  .volumes = 50000,
                                  .uds_per_volume = 16,
                                  .loose_uds = 200000,
                                  .receipts = 400000,
                                  .sublots_per_receipt = 2,
                                  .issues = 800000,
                                  .orders = 60000,
                                  .items_per_order = 5,
                                  .invoices = 9000,
                                  .items_per_invoice = 4,
                                  .notas = 50000,
                                  .items_per_nota = 4,
                                  .projects = 20000,
                                  .reservations_per_project = 5,
                                  .steps_per_assembly = 15,
                                  .links = 120000,
                                  .inventory_lines = 200000,
                                  .postal_codes = 100000,
                                  .municipalities = 5570,
                                  .districts = 50000,
                                  .patients = 50000,
                                  .ncm_codes = 10000,
                                  .contacts = 20000};

// The added constant keeps an input of 0 from staying 0 through the shifts and multiplications.
// Unsigned overflow wraps by definition, so the result is the same on every platform.
std::uint64_t splitmix(std::uint64_t x) {
    x += 0x9E3779B97F4A7C15ULL;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ULL;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBULL;
    return x ^ (x >> 31);
}

std::uint64_t text_hash(std::string_view s) {  // FNV-1a: stable across platforms
    std::uint64_t h = 0xCBF29CE484222325ULL;
    // Reading bytes as unsigned char matters: where char is signed, a byte above 127 would be
    // sign-extended and change the hash.
    for (unsigned char c : s) h = (h ^ c) * 0x100000001B3ULL;
    return h;
}

// Gives an index from 0 to count - 1; callers that need an id add 1. The count must be above 0
// because it is the divisor. Changing a count moves the picks made with it, even for ids that
// existed before.
std::int64_t pick_index(std::string_view tag, std::int64_t id, std::int64_t count) {
    return static_cast<std::int64_t>(hash_of(tag, id) % static_cast<std::uint64_t>(count));
}

// Entries of these tables are picked by hash modulo the table length, so adding, removing or
// reordering one changes the texts of existing demo rows.
constexpr std::array first_names{"Ana",      "Bruno",    "Carla",   "Diego",  "Eduarda",  "Fernando",
                                 "Gabriela", "Henrique", "Isabela", "João",   "Juliana",  "Lucas",
                                 "Mariana",  "Marcos",   "Natália", "Otávio", "Patrícia", "Rafael",
                                 "Sílvia",   "Thiago",   "Vanessa", "Wagner"};
constexpr std::array last_names{"Silva",    "Souza",     "Oliveira", "Santos",   "Pereira", "Lima",    "Carvalho",
                                "Ferreira", "Rodrigues", "Almeida",  "Costa",    "Gomes",   "Martins", "Araújo",
                                "Barbosa",  "Ribeiro",   "Rocha",    "Teixeira", "Moreira", "Cardoso"};
constexpr std::array trade_roots{"METAL", "AÇO",   "FORJA", "USI",  "TEC",   "PLAST", "ELETRO", "AUTO",
                                 "MEC",   "FERRO", "INOX",  "POLI", "TERMO", "HIDRO", "PNEU",   "BORR"};
constexpr std::array trade_tails{"SUL",    "NORTE", "BRAS", "MIX", "FORTE", "LINE",
                                 "CENTER", "PARTS", "MAQ",  "TEC", "FER",   "LUX"};
constexpr std::array legal_kinds{"Indústria e Comércio", "Metalúrgica", "Comércio de Peças", "Distribuidora",
                                 "Usinagem de Precisão", "Autopeças",   "Fundição",          "Transportes"};
constexpr std::array legal_forms{"Ltda.", "S.A.", "Ltda. EPP", "Eireli", "Ltda. ME"};
constexpr std::array part_kinds{
    "PARAFUSO SEXTAVADO", "PORCA AUTOTRAVANTE", "ARRUELA LISA",    "BUCHA DE BRONZE", "EIXO RETIFICADO", "CHAPA DE AÇO",
    "TUBO MECÂNICO",      "ROLAMENTO",          "MOLA HELICOIDAL", "SUPORTE SOLDADO", "FLANGE",          "ENGRENAGEM",
    "PINO ELÁSTICO",      "CONJUNTO MONTADO",   "TAMPA ESTAMPADA", "ANEL O-RING",     "CABO ELÉTRICO",   "CONECTOR"};
constexpr std::array materials{"SAE 1020", "SAE 1045", "INOX 304",      "LATÃO",       "ALUMÍNIO 6061",
                               "NYLON",    "ZINCADO",  "BICROMATIZADO", "FOSFATIZADO", "GALVANIZADO"};
// Repeated entries act as weights: PC fills three of the ten slots and so is expected for about
// 30% of products.
constexpr std::array units{"PC", "PC", "PC", "UN", "UN", "KG", "M", "CJ", "CX", "L"};
// Weighted by repetition like the units: 1 takes three of ten slots, 2 takes two, and the others
// one each.
constexpr std::array gestoes{1, 1, 1, 2, 2, 3, 70, 99, 40, 0};

}  // namespace

// Returns a reference to a constant with static lifetime, so callers may keep it.
const DemoCounts& counts_for(DemoSize size) {
    switch (size) {
        case DemoSize::small: return small_counts;
        case DemoSize::medium: return medium_counts;
        case DemoSize::large: return large_counts;
    }
    // Reached only when the value matches none of the enumerators above, for instance after a cast
    // from an integer.
    return small_counts;
}

// The state just steps by a constant and splitmix does the scrambling, so generators with equal
// seeds produce equal sequences.
std::uint64_t Rng::next() {
    state_ += 0x9E3779B97F4A7C15ULL;
    return splitmix(state_);
}

// Both bounds are included: between(1, 3) gives 1, 2 or 3. An empty or single-value range returns
// low without drawing, so the generator does not advance.
std::int64_t Rng::between(std::int64_t low, std::int64_t high) {
    if (high <= low) return low;
    return low + static_cast<std::int64_t>(next() % static_cast<std::uint64_t>(high - low + 1));
}

double Rng::real(double low, double high) {
    // Dropping 11 bits leaves 53, which a double holds exactly; scaling by 2 to the power -53
    // gives a fraction from 0 to just below 1.
    return low + (high - low) * (static_cast<double>(next() >> 11) * 0x1.0p-53);
}

// The tag separates the uses of one id: "user.first" and "user.last" give unrelated picks for the
// same user. The id is scrambled on its own first, so neighbouring ids do not give neighbouring
// hashes.
std::uint64_t hash_of(std::string_view tag, std::int64_t id) {
    return splitmix(demo_seed ^ text_hash(tag) ^ splitmix(static_cast<std::uint64_t>(id)));
}

// Seeds a generator from the table and id alone, so a row's draws do not depend on which rows were
// filled before it.
Rng row_rng(std::string_view table, std::int64_t id) { return Rng(hash_of(table, id)); }

std::string demo_datetime(std::int64_t day, int seconds_of_day) {
    constexpr std::int64_t first_day = calendar::days_from_civil(2023, 1, 2);  // day 0
    // The LL suffix makes the multiplication 64-bit, so the seconds cannot overflow an int when
    // scaled.
    return calendar::format_sql_date_time({first_day + day, seconds_of_day * 1000LL});
}

std::int64_t DemoWorld::product_of_price(std::int64_t price) const {
    return 1 + pick_index("price.product", price, n.products);
}

// Prices run through the customers in turn, so every customer holds prices and a
// customer's prices are easy to name (see price_of_order_item).
std::int64_t DemoWorld::partner_of_price(std::int64_t price) const {
    // With 3 plants and 57 customers, price 1 belongs to partner 4, price 57 to partner 60, and
    // price 58 to partner 4 again. price_of_order_item inverts this formula, so the two must
    // change together.
    return plant_count() + 1 + (price - 1) % (n.partners - plant_count());
}

std::int64_t DemoWorld::price_of_ud(std::int64_t ud) const {
    // A unit made for a work order must carry that order's price, so the project is checked first;
    // 0 means no project and falls through to the hashed pick.
    if (const auto project = project_of_ud(ud)) return price_of_project(project);
    return 1 + pick_index("ud.price", ud, n.prices);
}

std::int64_t DemoWorld::volume_of_ud(std::int64_t ud) const {
    // The lowest ids fill the volumes in order and the rest are loose, marked 0. With 40 volumes
    // of 8, units 1 to 8 are in volume 1, unit 320 is in volume 40 and unit 321 is loose.
    return ud <= n.volumes * n.uds_per_volume ? (ud - 1) / n.uds_per_volume + 1 : 0;
}

// Every seventh unit belongs to a work order, dealt in turn: with 60 projects, unit 7 goes to
// project 1, unit 420 to project 60 and unit 427 to project 1 again.
std::int64_t DemoWorld::project_of_ud(std::int64_t ud) const { return ud % 7 == 0 ? (ud / 7 - 1) % n.projects + 1 : 0; }

// The structure is held as a shared pointer to const, so copies of a world share one instance
// instead of rebuilding it.
DemoWorld::DemoWorld(const DemoCounts& counts) : n(counts), structure_(std::make_shared<const DemoStructure>(counts)) {}

// Draws prices until one belongs to a product with at least reservations_per_project components,
// so each reservation can name a different position. The generator is seeded by the project, so
// repeated calls retrace the same draws and return the same price.
std::int64_t DemoWorld::price_of_project(std::int64_t project) const {
    Rng draws = row_rng("project.price", project);
    for (int attempt = 0; attempt < 100000; ++attempt) {
        const std::int64_t price = draws.between(1, n.prices);
        if (structure_->components_of(product_of_price(price)) >= n.reservations_per_project) return price;
    }
    // The attempt limit turns counts that offer no suitable assembly into an error instead of an
    // endless loop.
    throw std::logic_error("demo world: no price of an assembly for a work order");
}

// Reservations are numbered consecutively within projects. At 4 per project, reservation 7 belongs
// to project 2 and takes position 2, counted from 0.
std::int64_t DemoWorld::link_of_reservation(std::int64_t reservation) const {
    const std::int64_t project = (reservation - 1) / n.reservations_per_project + 1;
    return structure_->link_of(product_of_project(project), (reservation - 1) % n.reservations_per_project);
}

double DemoWorld::sublot_quantity(std::int64_t sublot) const {
    // Whole quantities from 20 to 199.
    return static_cast<double>(20 + pick_index("sublot.qtd", sublot, 180));
}

double DemoWorld::issue_quantity(std::int64_t issue) const {
    // Whole quantities from 1 to 12, halved for every fifth issue. Halves are exact in binary, so
    // subtracting them in sublot_balance leaves no rounding residue.
    return static_cast<double>(1 + pick_index("issue.qtd", issue, 12)) / (issue % 5 == 0 ? 2.0 : 1.0);
}

// The balance as the service's own balancing computes it: the created quantity
// plus the issues that name the sub-lot, never below 0.
double DemoWorld::sublot_balance(std::int64_t sublot) const {
    double balance = sublot_quantity(sublot);
    // Issues are dealt to sub-lots in turn, so those of one sub-lot lie n.sublots() apart: with
    // 800 sub-lots, sub-lot 5 is drawn on by issues 5, 805, 1605 and so on. Code that assigns
    // issues to sub-lots must keep this stride or the balances stop matching.
    for (std::int64_t issue = sublot; issue <= n.issues; issue += n.sublots()) balance -= issue_quantity(issue);
    return balance < 0 ? 0 : balance;
}

std::int64_t DemoWorld::location_of_sublot(std::int64_t sublot) const {
    // An exhausted sub-lot has no location, shown by -1. Balances move in steps of 0.5, so the
    // threshold separates exactly 0 from everything else.
    if (sublot_balance(sublot) <= 0.02) return -1;
    return 1 + pick_index("sublot.location", sublot, n.locations);
}

std::int64_t DemoWorld::order_item_of_receipt(std::int64_t receipt) const {
    // Receipts run through the order items in turn and start over once each has had one.
    return 1 + (receipt - 1) % n.order_items();
}

std::int64_t DemoWorld::invoice_of_receipt(std::int64_t receipt) const { return 1 + (receipt - 1) % n.invoices; }

// Receipts of one invoice lie n.invoices apart, so the quotient counts the rounds and moves each
// round to the next item. With 50 invoices of 3 items, receipt 1 takes item 1, receipt 51 item 2,
// and receipt 151 returns to item 1.
std::int64_t DemoWorld::invoice_item_of_receipt(std::int64_t receipt) const {
    const std::int64_t invoice = invoice_of_receipt(receipt);
    return (invoice - 1) * n.items_per_invoice + 1 + (receipt - 1) / n.invoices % n.items_per_invoice;
}

std::int64_t DemoWorld::partner_of_order(std::int64_t order) const {
    // Follows the same rotation as partner_of_price, so while there are no more orders than
    // customers each order has its own partner.
    return plant_count() + 1 + (order - 1) % (n.partners - plant_count());
}

std::int64_t DemoWorld::price_of_order_item(std::int64_t item) const {
    const std::int64_t customers = n.partners - plant_count();
    const std::int64_t first = partner_of_order(order_of_item(item)) - plant_count();  // price index of the partner
    // Counts the prices this partner holds: first, first + customers, and so on up to n.prices.
    // With 600 prices and 57 customers, first = 1 has 599 / 57 + 1 = 11 of them, the last being
    // 571.
    const std::int64_t rounds = (n.prices - first) / customers + 1;
    return first + customers * pick_index("item.price", item, rounds);
}

// Supplier q's purchase order (IdPedF) is order q - 3, whose partner is q.
std::int64_t DemoWorld::supplier_of_invoice(std::int64_t invoice) const {
    // The smaller number is used so that each supplier chosen has an order of its own; with fewer
    // orders than customers, later partners would point to orders that do not exist.
    const std::int64_t suppliers = std::min(n.orders, n.partners - plant_count());
    return plant_count() + 1 + (invoice - 1) % suppliers;
}

std::int64_t DemoWorld::price_of_invoice_item(std::int64_t item) const {
    const std::int64_t order = supplier_of_invoice(invoice_of_item(item)) - plant_count();
    // The second modulo folds the position into the order's own items. If invoices had more items
    // than orders, it would otherwise run into the next order, which belongs to another partner.
    const std::int64_t position = (item - 1) % n.items_per_invoice % n.items_per_order;
    return price_of_order_item((order - 1) * n.items_per_order + 1 + position);
}

std::int64_t DemoWorld::nota_item_of_ud(std::int64_t ud) const { return 1 + (ud - 1) % n.nota_items(); }

std::int64_t DemoWorld::product_gestao(std::int64_t product) const {
    return gestoes[static_cast<std::size_t>(pick_index("product.gestao", product, gestoes.size()))];
}

// The tag names the role being filled, so one record can get different users for different roles.
std::int64_t DemoWorld::user_of(std::string_view tag, std::int64_t id) const {
    return 1 + pick_index(tag, id, n.users);
}

std::int64_t DemoWorld::ncm_of_product(std::int64_t product) const {
    return 1 + pick_index("product.ncm", product, n.ncm_codes);
}

std::string DemoWorld::user_name(std::int64_t user) const {
    const auto first = first_names[static_cast<std::size_t>(pick_index("user.first", user, first_names.size()))];
    const auto last = last_names[static_cast<std::size_t>(pick_index("user.last", user, last_names.size()))];
    return std::string(first) + " " + last;
}

std::string DemoWorld::user_registration(std::int64_t user) const {
    char text[32];
    // Pads to at least four digits: user 1 becomes 0101.
    std::snprintf(text, sizeof text, "%04lld", 100 + static_cast<long long>(user));
    return text;
}

std::string DemoWorld::operator_text(std::int64_t user) const {
    return user_registration(user) + "/" + user_name(user);
}

// The letters follow from the number and repeat, so the number alone makes the code unique:
// product 1 is BA-00001 and product 27 is BB-00027.
std::string DemoWorld::product_code(std::int64_t product) const {
    char text[24];
    std::snprintf(text, sizeof text, "%c%c-%05lld", static_cast<char>('A' + product % 26),
                  static_cast<char>('A' + (product / 26) % 26), static_cast<long long>(product));
    return text;
}

std::string DemoWorld::product_description(std::int64_t product) const {
    const auto kind = part_kinds[static_cast<std::size_t>(pick_index("product.kind", product, part_kinds.size()))];
    const auto material = materials[static_cast<std::size_t>(pick_index("product.mat", product, materials.size()))];
    char size[24];
    // Sizes run from M4 to M23 and from 10 to 105 in steps of 5. Different products may share a
    // description; the code is what tells them apart.
    std::snprintf(size, sizeof size, "M%lldX%lld", 4 + static_cast<long long>(pick_index("product.d", product, 20)),
                  10 + 5 * static_cast<long long>(pick_index("product.l", product, 20)));
    return std::string(kind) + " " + size + " " + material;
}

std::string DemoWorld::product_unit(std::int64_t product) const {
    return units[static_cast<std::size_t>(pick_index("product.unit", product, units.size()))];
}

// Partner 1 is named as the head office and partner 2 as FILIAL 1, hence the minus 1. For the
// others the id at the end keeps names distinct when root and tail repeat.
std::string DemoWorld::partner_trade_name(std::int64_t partner) const {
    if (partner <= plant_count())
        return "TOVREL " + std::string(partner == 1 ? "MATRIZ" : "FILIAL ") +
               (partner == 1 ? "" : std::to_string(partner - 1));
    const auto root = trade_roots[static_cast<std::size_t>(pick_index("partner.root", partner, trade_roots.size()))];
    const auto tail = trade_tails[static_cast<std::size_t>(pick_index("partner.tail", partner, trade_tails.size()))];
    return std::string(root) + tail + " " + std::to_string(partner);
}

std::string DemoWorld::partner_legal_name(std::int64_t partner) const {
    if (partner <= plant_count()) return "Tovrel Indústria Metalúrgica Ltda.";
    const auto kind = legal_kinds[static_cast<std::size_t>(pick_index("partner.kind", partner, legal_kinds.size()))];
    const auto last = last_names[static_cast<std::size_t>(pick_index("partner.last", partner, last_names.size()))];
    const auto form = legal_forms[static_cast<std::size_t>(pick_index("partner.form", partner, legal_forms.size()))];
    return std::string(kind) + " " + last + " " + form;
}

// A CNPJ with valid check digits: 8 digits of the company, 0001 for the head
// office (the plants are branches 0001, 0002, 0003 of one company).
std::string DemoWorld::partner_cnpj(std::int64_t partner) const {
    // The hashed range runs from 10000000 to 99999998, so the company part has eight digits
    // without a leading zero.
    const std::int64_t company = partner <= plant_count() ? 61234567
                                                          : 10000000 + pick_index("partner.cnpj", partner, 89999999);
    const std::int64_t branch = partner <= plant_count() ? partner : 1;
    int digits[14];
    std::int64_t base = company * 10000 + branch;
    // Splits the twelve-digit base from the right, leaving the last two places for the check
    // digits.
    for (int i = 11; i >= 0; --i, base /= 10) digits[i] = static_cast<int>(base % 10);
    auto check = [&](int length) {
        // Weights start at 5 for twelve digits and 6 for thirteen, fall to 2 and restart at 9, so
        // the last digit is always weighted by 2. For plant 1 the first sum is 208, the rest is 10
        // and the digit is 1.
        int sum = 0, weight = length - 7;
        for (int i = 0; i < length; ++i) {
            sum += digits[i] * weight;
            weight = weight == 2 ? 9 : weight - 1;
        }
        const int rest = sum % 11;
        return rest < 2 ? 0 : 11 - rest;
    };
    digits[12] = check(12);
    // Must follow the first check digit, because that digit is part of this sum.
    digits[13] = check(13);
    char text[24];
    std::snprintf(text, sizeof text, "%d%d.%d%d%d.%d%d%d/%d%d%d%d-%d%d", digits[0], digits[1], digits[2], digits[3],
                  digits[4], digits[5], digits[6], digits[7], digits[8], digits[9], digits[10], digits[11], digits[12],
                  digits[13]);
    return text;
}

std::string DemoWorld::price_external_code(std::int64_t price) const { return "EXT" + std::to_string(100000 + price); }

std::string DemoWorld::location_code(std::int64_t location) const {
    char text[24];
    // Letter, row and place come from the id in base 10: location 123 gives B03-03. Letters repeat
    // after 2600 locations, which the largest count of 2000 stays below. Blocked locations carry
    // the suffix -Q.
    std::snprintf(text, sizeof text, "%c%02lld-%02lld%s", static_cast<char>('A' + (location - 1) / 100 % 26),
                  static_cast<long long>((location - 1) / 10 % 10 + 1), static_cast<long long>((location - 1) % 10 + 1),
                  location_blocked(location) ? "-Q" : "");
    return text;
}

}  // namespace tovrel::schema
