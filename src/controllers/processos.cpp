// Controller of the resource Processos, mounted on "/api/processos": the routing steps
// (phases) of products, paged per product with a page counter, and the operation
// pick-list of a product.
#include "controllers/controller_classes.hpp"
#include "controllers/standard_actions.hpp"
#include "model/processos.hpp"

namespace Controller::Processos {

using namespace tovrel::controllers;
using Model::Processos::TProcessos;

namespace {

// Every column of a step, the key moved behind IdProd, Ficha, Fase and Amostra.
const std::string& step_columns() {
    static const std::string columns = [] {
        const auto& members = TProcessos::Class().members();
        std::string out;
        const auto add = [&](const std::string& column) { out += (out.empty() ? "" : ", ") + column; };
        for (std::size_t i = 1; i <= 4; ++i) add(members[i].column);
        add(members[0].column);
        for (std::size_t i = 5; i < members.size(); ++i) add(members[i].column);
        return out;
    }();
    return columns;
}

// Without "idprod" the steps of product 0 are asked for: as a rule none.
const SearchKey product_key{"idprod", "IdProd", Match::equal_int};
constexpr std::string_view product_zero = "IdProd = 0";

const ListProfile& steps_list() {
    static const ListProfile profile{.row = table_of<TProcessos>(),
                                     .default_offset = 0,
                                     .default_size = 10,
                                     .maximum = 100,
                                     .fallback = 100,
                                     .keys = {product_key},
                                     .combination = Combination::all_and,
                                     .no_key_condition = product_zero,
                                     .select = step_columns(),
                                     .source = "Processos",
                                     .order = "Fase"};
    return profile;
}

const ListProfile& steps_pages() {
    static const ListProfile profile = page_counter(steps_list(), table_of<Model::Processos::TProcessos_NPages>(), 10,
                                                    100, 100);
    return profile;
}

const SearchKey local_key{"local", "Recursos.Local", Match::equal_int};
constexpr std::string_view any_product = "IdProd > 0";

std::optional<KeyCondition> given_key(const SearchKey& key, const QueryParameters& query) {
    if (auto value = query.get(key.name)) return read_key(key, *value);
    return std::nullopt;
}

// " WHERE" with the product condition first, then `more`.
void where_product(SqlStatement& sql, const std::optional<KeyCondition>& product, std::vector<KeyCondition> more = {}) {
    if (product) more.insert(more.begin(), *product);
    write_where(sql, product ? std::vector<std::string_view>{} : std::vector<std::string_view>{any_product}, more);
}

// The product's steps on existing work centres (the first 500), then for every product
// that meets the product condition the two fixed rows the client offers beside them.
Answer operations(const ActionRequest& request) {
    return list_answer(
        FailureAnswer::statement_text, table_of<Model::Processos::Tlst_processos_001>(), request, [&](SqlStatement& sql) {
            const auto product = given_key(product_key, request.query);
            const auto local = given_key(local_key, request.query);
            sql << "SELECT TOP 500 IdProcesso, IdProd, Fase, Operacao FROM Processos "
                   "INNER JOIN Recursos ON Processos.CodeR = Recursos.CodeR";
            // "local" narrows the steps only, never the fixed rows.
            where_product(sql, product, local ? std::vector<KeyCondition>{*local} : std::vector<KeyCondition>{});
            sql << " UNION SELECT -1 AS IdProcesso, IdProd, 0 AS Fase, 'Sem processo' AS Operacao FROM Produtos";
            where_product(sql, product);
            sql << " UNION SELECT -9999 AS IdProcesso, IdProd, 9999 AS Fase, 'Processo temporário' AS Operacao "
                   "FROM Produtos";
            where_product(sql, product);
            sql << " ORDER BY Fase";
        });
}

}  // namespace

ControllerDecl TProcessosController::Declare() {
    ControllerDecl c = standard_controller(resource_entry("Processos"), table_of<TProcessos>());
    c.add(get_action("", "GetProcessos", [](const ActionRequest& q) { return list_answer(steps_list(), q); }));
    c.add(get_action("/npages", "GetProcessosNPages",
                     [](const ActionRequest& q) { return list_answer(steps_pages(), q); }));
    c.add(get_action("/lst_processos_001", "GetLST_Processos_001", operations));
    return c;
}

}  // namespace Controller::Processos
