// Controller of the resource OFs_New, mounted on "/api/ofs_new": work orders, paged by
// order or product with a page counter, and the materials reserved for an order.
#include "controllers/controller_classes.hpp"
#include "controllers/standard_actions.hpp"
#include "model/ofs_new.hpp"

namespace Controller::OFs_New {

using namespace tovrel::controllers;
using Model::OFs_New::TOFs_New;

namespace {

// Every column of an order; Prazo and IdPRJ are qualified, as Projetos joins in.
const std::string& order_columns() {
    static const std::string columns = column_list(TOFs_New::Class(), "OFs_New", {"Prazo", "IdPRJ"});
    return columns;
}

// Orders whose project does not exist are not listed.
const ListProfile& orders_list() {
    static const ListProfile profile{.row = table_of<TOFs_New>(),
                                     .default_offset = 0,
                                     .default_size = 10,
                                     .maximum = 100,
                                     .fallback = 100,
                                     .keys = {{"idordem", "idordem"}, {"idprod", "idprod"}},
                                     .default_column = "idordem",
                                     .select = order_columns(),
                                     .source = "OFs_New INNER JOIN Projetos ON OFs_New.IdPRJ = Projetos.IdPRJ"};
    return profile;
}

// Counts over the orders alone, those without a project included.
const ListProfile& orders_pages() {
    static const ListProfile profile = [] {
        ListProfile counter = page_counter(orders_list(), table_of<Model::OFs_New::TOFs_New_NPages>(), 10, 100, 100);
        counter.source = "OFs_New";
        return counter;
    }();
    return profile;
}

// Materials of an order: each reservation for the order's project and product, with the
// material's product row. Materials managed under Gestão 0 or 40 are never listed; those
// conditions close the clause, after the keys.
const SearchKey material_keys[] = {{"idof", "OFs_New.IdOF", Match::equal_float},
                                   {"idordem", "OFs_New.IdOrdem", Match::equal_int}};

Answer materials_answer(const ActionRequest& request) {
    return list_answer(
        FailureAnswer::statement_text, table_of<Model::OFs_New::TMateriais>(), request, [&](SqlStatement& sql) {
            const auto offset = row_offset(request.query, 0);
            const auto size = page_size(request.query, 10, 100, 100);
            const auto conditions = read_given_keys(material_keys, request.query);
            sql << "SELECT OFs_New.IdOrdem, OFs_New.Estado, Reservas.IdRes, Reservas.IdMat, Produtos.Produto AS Material, "
                   "Produtos.DESCR, Produtos.Und, Produtos.Estoque, Produtos.Gestão AS Gestao, OFs_New.Qtd_Pedida, "
                   "Reservas.Uso, Reservas.Consumo, Reservas.Requisitou, Reservas.Reserva "
                   "FROM Reservas INNER JOIN Projetos ON Reservas.IdPRJ = Projetos.IdPRJ "
                   "INNER JOIN Produtos ON Reservas.IdMat = Produtos.IdProd "
                   "INNER JOIN OFs_New ON OFs_New.IdPRJ = Projetos.IdPRJ AND Reservas.IdPai = OFs_New.IdProd";
            write_where(sql, {}, conditions, {"Produtos.Gestão <> 40", "Produtos.Gestão <> 0"});
            sql << " ORDER BY Produtos.Gestão, Material";
            write_paging_tail(sql, offset, size);
        });
}

}  // namespace

ControllerDecl TOFs_NewController::Declare() {
    ControllerDecl c = standard_controller(resource_entry("OFs_New"), table_of<TOFs_New>());
    c.add(get_action("", "GetOFs_New", [](const ActionRequest& q) { return list_answer(orders_list(), q); }));
    c.add(get_action("/materiais", "GetMateriais", materials_answer));
    c.add(get_action("/npages", "GetOFs_NewNPages", [](const ActionRequest& q) { return list_answer(orders_pages(), q); }));
    return c;
}

}  // namespace Controller::OFs_New
