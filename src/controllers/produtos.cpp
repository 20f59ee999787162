// Controller of the resource Produtos, mounted on "/api/produtos": the product search
// with its page counter, the product list with work orders, the look-ups (cards of a
// shipping volume, fiscal categories, product look-up), the product commands and a
// delete of its own.
#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include "controllers/command.hpp"
#include "controllers/controller_classes.hpp"
#include "controllers/data_module.hpp"
#include "controllers/standard_actions.hpp"
#include "controllers/store.hpp"
#include "model/produtos.hpp"

namespace Controller::Produtos {

using namespace tovrel::controllers;
using Model::Produtos::TLK_CategFISC;
using Model::Produtos::TLST_Produtos_001;
using Model::Produtos::TProd_Cards;
using Model::Produtos::TProd_Look;
using Model::Produtos::TProdutos;
using Model::Produtos::TProdutos_NPages;

namespace {

// --- product search and its page counter -------------------------------------------

// Each given key adds its condition, and the search is ordered by the column of the last
// key given in this order ("idprod" without any). "respcad" adds no condition: it only
// names the order.
struct ProductSearchKey {
    SearchKey key;
    bool adds_condition = true;
};
const ProductSearchKey product_search_keys[] = {
    {{"curso", "curso", Match::compare_float}},
    {{"idmain", "idmain", Match::compare_int}},
    {{"gestao", "gestao", Match::compare_int}},
    {{"estoque", "Estoque", Match::compare_float}},
    {{"produto", "Produto"}},
    {{"descr", "Produtos.DESCR"}},
    {{"desenho", "DESENHO"}},
    {{"und", "Und"}},
    {{"respcad", "RespCAD"}, false},
    {{"idprod", "idprod", Match::compare_int}},
};

const ListProfile product_search = [] {
    ListProfile profile{.row = table_of<TProdutos>(),
                        .combination = Combination::all_and,
                        .fixed_conditions = {"Produtos.IdProd > 0"},
                        .source = "Produtos"};
    for (const auto& [key, adds_condition] : product_search_keys)
        if (adds_condition) profile.keys.push_back(key);
    return profile;
}();

Answer search_products(const ActionRequest& request) {
    ListProfile ordered = product_search;
    ordered.order = "idprod";
    for (const auto& [key, adds_condition] : product_search_keys)
        if (request.query.given(key.name)) ordered.order = key.column;
    return list_answer(ordered, request);
}

// The counter has keys of its own and one search column, the last given key deciding.
// It matches that column with LIKE, unless "curso" or "idmain" is given: then the value
// of whichever key decides carries its own comparison, read for its column's type.
struct CountKey {
    std::string_view name, column;
    Match compared;
};
constexpr CountKey count_keys[] = {
    {"curso", "curso", Match::compare_float},         {"idmain", "idmain", Match::compare_int},
    {"gestao", "gestao", Match::compare_int},         {"produto", "Produto", Match::compare_text},
    {"descr", "Produtos.DESCR", Match::compare_text}, {"und", "Und", Match::compare_text},
    {"respcad", "RespCAD", Match::compare_text},      {"idprod", "idprod", Match::compare_int}};

ListProfile product_counter(bool compared) {
    ListProfile counter{
        .row = table_of<TProdutos_NPages>(), .paging = Paging::page_count, .default_column = "idprod", .source = "Produtos"};
    for (const auto& k : count_keys) counter.keys.push_back({k.name, k.column, compared ? k.compared : Match::like});
    return counter;
}
const ListProfile counter_by_like = product_counter(false);
const ListProfile counter_by_comparison = product_counter(true);

Answer count_pages(const ActionRequest& request) {
    const bool compared = request.query.given("curso") || request.query.given("idmain");
    return list_answer(compared ? counter_by_comparison : counter_by_like, request);
}

// --- products with their work orders -----------------------------------------------

// The keys that decide the main criterion, in test order (the last given wins). A
// search by code or description reads the products alone, without orders or projects,
// and keeps doing so when a later key decides.
struct Criterion {
    SearchKey key;
    std::string_view order;
    bool products_alone;
};
const Criterion order_list_criteria[] = {
    {{"conjunto", "Produto"}, "Produto", true},
    {{"descr", "Produtos.DESCR"}, "DESCR", true},
    {{"idordem", "OFs_New.IdOrdem", Match::equal_int}, "Produtos.IdProd", false},
    {{"projeto", "Projetos.Projeto", Match::equal_int}, "Projetos.Projeto", false},
};
const SearchKey by_gestao{"gestao", "Produtos.Gestao", Match::equal_int};

constexpr std::string_view order_list_columns =
    "SELECT Produtos.IdProd, Produto, DESENHO, DESCR, Gestao, ProdEAN13, PMPp, Estoque, Lancou, Curso, "
    "Estoque_minimo, Estoque_seguro, Und, IdCatFISC, IdCatFAM, Origem, StatusP, ALTTEC, HFase, LEPA, ";
constexpr std::string_view with_orders =
    "Projetos.Projeto, OFs_New.IdPRJ FROM Projetos INNER JOIN OFs_New ON Projetos.IdPRJ = OFs_New.IdPRJ "
    "AND Projetos.IdProdP = OFs_New.IdProd RIGHT OUTER JOIN Produtos ON OFs_New.IdProd = Produtos.IdProd";
constexpr std::string_view products_alone = "0 AS Projeto, 0 AS IdPRJ FROM Produtos";

void assemble_order_list(const QueryParameters& query, SqlStatement& sql) {
    const std::int64_t offset = row_offset(query, 0);
    const std::int32_t size = page_size(query, 10, 100, 100);
    std::vector<KeyCondition> conditions{{"Produtos.idprod", "LIKE", std::string("%")}};
    std::string_view order = "Produtos.IdProd";
    bool alone = false;
    for (const auto& c : order_list_criteria) {
        const auto value = query.get(c.key.name);
        if (!value) continue;
        conditions.front() = read_key(c.key, *value);
        order = c.order;
        alone = alone || c.products_alone;
    }
    if (const auto gestao = query.get(by_gestao.name)) conditions.push_back(read_key(by_gestao, *gestao));

    sql << order_list_columns << (alone ? products_alone : with_orders);
    write_where(sql, {}, conditions);
    sql << " ORDER BY " << order;
    write_paging_tail(sql, offset, size);
}

// --- product look-up ---------------------------------------------------------------

// One search column, the last key given deciding, and "gestao" beside it when given.
// With "gestao" alone the search falls back to every product code ("idprod" LIKE "%").
const ListProfile product_look_search{
    .keys = {{"produto", "Produto"}, {"descr", "Produtos.DESCR"}, {"und", "Und"}, {"respcad", "RespCAD"}, {"idprod", "idprod"}},
    .default_column = "idprod"};

Answer look_up_products(const ActionRequest& request) {
    return list_answer(FailureAnswer::statement_text, table_of<TProd_Look>(), request, [&](SqlStatement& sql) {
        const auto offset = row_offset(request.query, 0);
        const auto size = page_size(request.query, 10, 100, 100);
        SearchConditions search = read_search(product_look_search, request.query);
        if (const auto gestao = request.query.get(by_gestao.name))
            search.conditions.push_back(read_key(by_gestao, *gestao));
        sql << "SELECT Produtos.IdProd, IPI.NCM, Especificações.Especificacao, Kardex_Local.LocalCode "
               "FROM Produtos LEFT OUTER JOIN Kardex_Local ON Produtos.NGY = Kardex_Local.IdKLC "
               "LEFT OUTER JOIN Especificações ON Produtos.Chave = Especificações.Chave "
               "LEFT OUTER JOIN IPI ON Produtos.IdIPIp = IPI.IdIPI";
        write_where(sql, {}, search.conditions);
        sql << " ORDER BY " << search.order_column;
        write_paging_tail(sql, offset, size);
    });
}

// --- cards of a shipping volume -------------------------------------------------------

// One row per unit of the volume, or one per product carrying its unit count; the
// first 500 either way.
struct CardsLook {
    std::string_view first_column;
    std::string_view tail;  // grouping and order
};
constexpr std::string_view card_columns =
    ", Produtos.IdProd, Produtos.Produto, Produtos.Gestão AS Gestao, Produtos.DESCR, Produtos.DESENHO, "
    "Produtos.Gestão, Produtos.ProdEAN13, Produtos.Estoque, Produtos.Lancou, Produtos.Curso, Produtos.Und "
    "FROM Produtos INNER JOIN ItensNF_UDs ON Produtos.IdProd = ItensNF_UDs.IdProd";
constexpr CardsLook unit_cards{"ItensNF_UDs.IdUD", " ORDER BY Produtos.Produto, ItensNF_UDs.IdUD"};
constexpr CardsLook product_cards{
    "COUNT(ItensNF_UDs.IdUD) AS IdUD",
    " GROUP BY Produtos.IdProd, Produtos.Produto, Produtos.Gestão, Produtos.DESCR, Produtos.DESENHO, "
    "Produtos.ProdEAN13, Produtos.Estoque, Produtos.Lancou, Produtos.Curso, Produtos.Und "
    "ORDER BY MIN(ItensNF_UDs.IdUD) DESC"};
const SearchKey by_volume{"idudv", "ItensNF_UDs.IdUdV", Match::equal_int};

Answer cards(const CardsLook& look, const ActionRequest& request) {
    return list_answer(FailureAnswer::statement_text, table_of<TProd_Cards>(), request, [&](SqlStatement& sql) {
        // Without "idudv": the units that belong to no volume.
        const auto volume = request.query.get(by_volume.name);
        const KeyCondition in_volume = volume ? read_key(by_volume, *volume)
                                              : KeyCondition{by_volume.column, "=", std::int64_t{0}};
        sql << "SELECT TOP (500) " << look.first_column << card_columns;
        write_where(sql, {}, {in_volume});
        sql << look.tail;
    });
}

// --- fiscal categories -----------------------------------------------------------------

constexpr std::string_view fiscal_categories = "SELECT TOP (500) IdCatFISC, CodeCF, CategoriaF FROM CategFISC ORDER BY CategoriaF";

// --- commands ------------------------------------------------------------------------

// Sets idmain of every product; without "idmain" nothing runs.
Answer set_idmain_of_all(const ActionRequest& request) {
    const auto text = request.query.get("idmain");
    if (!text) return {};
    const std::int64_t idmain = to_integer(*text);
    in_transaction(main_data_module(), [&](CommandConnection& db) {
        db.execute("UPDATE Produtos SET idmain = :IdMain", {{"IdMain", idmain}});
    });
    return {};
}

// A key or count read back from Produtos; a backend may hand a whole number as a double.
std::int64_t integer_column(const tovrel::persistence::TParamValue& value) {
    if (const auto* i = std::get_if<std::int64_t>(&value)) return *i;
    if (const auto* d = std::get_if<double>(&value); d && std::abs(*d) < 9.0e18 && std::trunc(*d) == *d)
        return static_cast<std::int64_t>(*d);
    throw std::runtime_error("an integer column of Produtos holds no integer");
}

// The card rack: the rack is freed, then each product with an IdMain above 0, in code
// order, takes that many free positions with the smallest IdRegua. Only integers read
// from Produtos or counted here enter the statements.
const CommandDecl rack_rebuild{.keys = {{"iduser"}}, .statements = {{"UPDATE Regua SET IdProd = 0 FROM Regua", {}}}};

void place_cards(CommandConnection& db) {
    struct Placement {
        std::int64_t product, positions;
    };
    std::vector<Placement> placements;
    db.open("SELECT TOP (500) IdMain, IdProd, Produto FROM Produtos WHERE (IdMain > 0) ORDER BY Produto", {},
            [&](const std::vector<tovrel::persistence::TParamValue>& row) {
                placements.push_back({integer_column(row.at(1)), integer_column(row.at(0))});
            });
    db.execute("UPDATE Regua SET TxT2 = " + std::to_string(placements.size()) + " FROM Regua", {});
    for (const auto& p : placements)
        db.execute("UPDATE Regua SET IdProd = " + std::to_string(p.product) + " FROM (SELECT TOP (" +
                       std::to_string(p.positions) +
                       ") IdProd, IdRegua FROM Regua WHERE (IdProd = 0) ORDER BY IdRegua) AS b1 "
                       "WHERE Regua.IdRegua =  b1.IdRegua",
                   {});
}

const ActionHandler rebuild_rack = command_action(
    rack_rebuild, {.prepare = {}, .after_statements = [](CommandContext& context) { place_cards(context.db()); }});

// A product is inserted only when its code is new and the user exists; the answer is
// every product with that code. The test holds the code's key range (UPDLOCK, HOLDLOCK on
// SQL Server) until the insert commits, so that two calls with one new code insert once.
const CommandDecl new_product{
    .keys = {{"produto", ""}, {"desenho", ""}, {"descr", ""}, {"und", ""}, {"iduser"}},
    .statements = {
        {"if not exists (SELECT Produtos.IdProd FROM Produtos WITH (UPDLOCK, HOLDLOCK) WHERE (Produtos.Produto = :Produto)) "
         "INSERT INTO Produtos (Produto, Desenho, Descr, Und, DATACAD, RespCAD) SELECT :Produto AS "
         "Produto, :Desenho AS Desenho, :Descr AS Descr, :Und AS Und, GetDate() AS DATACAD, "
         "Registro + '/' + Nome AS RegNome FROM Usuarios WHERE (Usuarios.IdUser = :IdUser)",
         {{"Produto", "produto"}, {"Desenho", "desenho"}, {"Descr", "descr"}, {"Und", "und"}, {"IdUser", "iduser"}}}}};

Answer create_product(const ActionRequest& request) {
    const std::string code = run_command(request.body, new_product, main_data_module()).get_string("produto");
    return list_answer(FailureAnswer::statement_text, table_of<TProd_Cards>(), request, [&](SqlStatement& sql) {
        sql << "SELECT IdProd, Produto, DESENHO, DESCR, Gestão AS Gestao, ProdEAN13, Estoque, Lancou, Curso, Und, "
               "0 AS IdUd FROM Produtos WHERE (Produto = ";
        sql.bind(code) << ")";
    });
}

// --- delete ---------------------------------------------------------------------------

// A missing key is 404 as usual; a delete the database refuses answers 405 with a
// plain text, and a deleted product renders nothing.
Answer delete_product(const ActionRequest& request) {
    const auto product = store::get_by_pk(TProdutos::Class(), request.id);
    try {
        store::remove(*product);
    } catch (...) {
        log_answered_failure(request.route);
        return {405, "Erro desconhecido", {}};
    }
    return {};
}

}  // namespace

// --- routes ---------------------------------------------------------------------------

ControllerDecl TProdutosController::Declare() {
    ControllerDecl c = standard_controller(resource_entry("Produtos"), table_of<TProdutos>());
    c.add(get_action("", "GetProdutos", search_products));
    c.add(get_action("/npages", "GetProdutosNPages", count_pages));
    c.add(action(tovrel::web::httpPOST, "/zidmain", "GetProdutosZIdMain", set_idmain_of_all, takes_rql));
    c.add(get_action("/lst_produtos_001", "GetLST_Produtos_001", [](const ActionRequest& q) {
        return list_answer(FailureAnswer::statement_text, table_of<TLST_Produtos_001>(), q,
                           [&](SqlStatement& sql) { assemble_order_list(q.query, sql); });
    }));
    c.add(get_action("/prod_cards", "GetProd_Cards", [](const ActionRequest& q) { return cards(unit_cards, q); }));
    c.add(get_action("/prod_gcards", "GetProd_GCards", [](const ActionRequest& q) { return cards(product_cards, q); }));
    c.add(get_action("/lk_categfisc", "GetLK_CategFISC", [](const ActionRequest& q) {
        return fixed_list_answer(table_of<TLK_CategFISC>(), fiscal_categories, q);
    }));
    c.add(get_action("/look", "GetProdLook", look_up_products));
    c.add(action(tovrel::web::httpDELETE, "/deletar/($ID)", "DeleteProdutos", delete_product, takes_id));
    c.add(post_action("/upcards", "UPCards", rebuild_rack));
    c.add(post_action("/novo_produto", "NovoProduto", create_product));
    return c.arrange({"GetProdutos", "GetProdutosNPages", "GetProdutosZIdMain", "GetLST_Produtos_001", "GetProd_Cards",
                      "GetProd_GCards", "GetLK_CategFISC", "GetProdLook", "GetProdutosByID", "UpdateProdutosByID",
                      "DeleteProdutos", "CreateProdutos", "BulkCreateProdutos", "UPCards", "NovoProduto"});
}

}  // namespace Controller::Produtos
