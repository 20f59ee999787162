// Controller of the resource Estrutura10, mounted on "/api/estrutura10": the multi-level
// bill of materials, one row per path from a top product down its links, and its page
// counter. It has no standard action.
#include <array>

#include "controllers/controller_classes.hpp"
#include "controllers/standard_actions.hpp"
#include "model/estrutura10.hpp"

namespace Controller::Estrutura10 {

using namespace tovrel::controllers;

namespace {

// The levels a row shows: level n is the product P_n, reached through the link Elo_(n-1).
// Its columns are named after the level ("IdFilho", "GFilho", "UsoFilho"); gross weight
// and unit, shown down to level 7, are numbered instead ("PB1", "Und1").
struct Level {
    std::string_view name;
    std::string_view number;
};
constexpr std::array<Level, 10> levels{{
    {"Pai", "Pai"},
    {"Filho", "1"},
    {"Neto", "2"},
    {"Bis", "3"},
    {"Tata", "4"},
    {"Tata01", "5"},
    {"Tata02", "6"},
    {"Tata03", ""},
    {"Tata04", ""},
    {"Tata05", ""},
}};
constexpr int weighed_levels = 7;  // levels with gross weight and unit

// How a statement joins the levels.
struct Source {
    int depth;                    // products joined; those below the shown levels only order and multiply rows
    std::string_view schema;      // prefix of the table names
    std::string_view first_join;  // top product to its links
    bool product_first;           // operand order of the join conditions
};
// The list: only products with components, thirteen levels deep.
constexpr Source list_source{13, "dbo.", "INNER JOIN", false};
// The counter: shallower, and a product without components counts as one path.
constexpr Source counter_source{9, "", "LEFT OUTER JOIN", true};

std::string product(int n) { return "P_" + std::to_string(n); }
std::string link(int n) { return "Elo_" + std::to_string(n); }

std::string select_list() {
    std::string out = "P_1.IdMain";
    const auto add = [&](const std::string& column, std::string_view prefix, std::string_view suffix) {
        out += ", " + column + " AS " + std::string(prefix) + std::string(suffix);
    };
    struct Column {
        std::string_view name, alias_prefix;
    };
    for (auto [name, prefix] : {Column{"IdProd", "Id"}, Column{"Produto", ""}, Column{"Gestão", "G"},
                                Column{"Estoque", "Est"}, Column{"DESCR", "D"}})
        for (int n = 1; n <= static_cast<int>(levels.size()); ++n)
            add(product(n) + "." + std::string(name), prefix, levels[n - 1].name);
    for (auto [name, prefix] : {Column{"[Peso Bruto]", "PB"}, Column{"Und", "Und"}})
        for (int n = 1; n <= weighed_levels; ++n)
            add(product(n) + "." + std::string(name), prefix, levels[n - 1].number);
    // The link that leads to level n + 1 is Elo_n.
    for (auto [name, prefix] : {Column{"Qtd", "Uso"}, Column{"IdElo", "IdElo"}, Column{"Opcional", "Opc"}})
        for (int n = 1; n < static_cast<int>(levels.size()); ++n)
            add(link(n) + "." + std::string(name), prefix, levels[n].name);
    return out;
}

// Top product, its links and their components, then each deeper level: a link hanging
// below the link one number lower, paired with its component product (INNER JOIN: a
// missing component ends the path there), the pair attached with LEFT OUTER JOIN so that
// every deeper level is optional. (Nesting the same chain from the deepest level up with
// RIGHT OUTER JOINs gives the same rows, but the embedded database then builds every
// path below every link before it filters: seconds per call instead of milliseconds.)
std::string source(const Source& shape) {
    const std::string elo = std::string(shape.schema) + "Elo", produtos = std::string(shape.schema) + "Produtos";
    const auto equal = [&](const std::string& a, const std::string& b) {
        return shape.product_first ? b + " = " + a : a + " = " + b;
    };
    std::string out = produtos + " AS P_1 " + std::string(shape.first_join) + " " + elo +
                      " AS Elo_1 ON P_1.IdProd = Elo_1.IdProd LEFT OUTER JOIN " + produtos +
                      " AS P_2 ON Elo_1.IdEle = P_2.IdProd";
    for (int n = 2; n < shape.depth; ++n)
        out += " LEFT OUTER JOIN (" + elo + " AS " + link(n) + " INNER JOIN " + produtos + " AS " + product(n + 1) +
               " ON " + equal(link(n) + ".IdEle", product(n + 1) + ".IdProd") + ") ON " +
               equal(link(n - 1) + ".IdEle", link(n) + ".IdProd");
    return out;
}

std::string order() {
    std::string out = "P_1.Produto";
    for (int n = 2; n <= list_source.depth; ++n) out += ", " + product(n) + ".Gestão, " + product(n) + ".Produto";
    return out;
}

// The statement texts are built once; the profiles view them.
const ListProfile& structure_list() {
    static const std::string columns = select_list(), from = source(list_source), by = order();
    static const ListProfile profile{.row = table_of<Model::Estrutura10::TEstrutura10>(),
                                     .default_offset = 0,
                                     .default_size = 500,
                                     .maximum = 500,
                                     .fallback = 500,
                                     .keys = {{"idpai", "P_1.IdProd"}},
                                     .default_column = "P_1.IdProd",
                                     .select = columns,
                                     .source = from,
                                     .order = by};
    return profile;
}

// The counter counts over its own, shallower source.
const ListProfile& structure_pages() {
    static const std::string from = source(counter_source);
    static const ListProfile profile = [] {
        ListProfile counter = page_counter(structure_list(), table_of<Model::Estrutura10::TEstrutura10_NPages>(), 500,
                                           500, 500);
        counter.source = from;
        return counter;
    }();
    return profile;
}

}  // namespace

ControllerDecl TEstrutura10Controller::Declare() {
    const auto& entry = resource_entry("Estrutura10");
    ControllerDecl c = controller_of(entry.resource, entry.mount);
    c.add(get_action("", "GetEstrutura10", [](const ActionRequest& q) { return list_answer(structure_list(), q); }));
    c.add(get_action("/npages", "GetEstrutura10NPages",
                     [](const ActionRequest& q) { return list_answer(structure_pages(), q); }));
    return c;
}

}  // namespace Controller::Estrutura10
