// Controller of the resource LST_Pedidos_001, mounted on "/api/lst_pedidos_001": the order
// list of the order-management screens, with the name of each order's state, and the
// command that moves orders to another state.
#include "controllers/command.hpp"
#include "controllers/controller_classes.hpp"
#include "controllers/data_module.hpp"
#include "controllers/standard_actions.hpp"
#include "model/lst_pedidos_001.hpp"

namespace {
using namespace tovrel::controllers;
using Model::LST_Pedidos_001::TLST_Pedidos_001;
using Model::LST_Pedidos_001::TLST_Pedidos_001_NPages;

// Razão and CódigoPgto are read for the screens' sake but map to no property.
constexpr std::string_view order_list_select =
    "PD.IdPedido, PD.Num_Pedido, PD.DataPedido, PessoaFJ.MARCA, PessoaFJ.Razão, PessoaFJ.NFe_email00, "
    "ContatosFJ.NOME, ContatosFJ.TEL, ContatosFJ.FAX, ContatosFJ.EmailC, PD.IdOrigemP, PD.OperaPD, "
    "PD.DataPD, PD.SProdutos, PD.SPedido, PD.GestaoP, PD.Vctop1, PD.Vctop2, PD.Vctop3, PD.vParcela1, "
    "PD.vParcela2, PD.vParcela3, FormaPgto.CódigoPgto, Plantas.MARCA AS fPlanta, Plantas.Razão AS rPlanta, "
    "CASE PD.EstadoPD WHEN 0 THEN N'Preparação' WHEN 1 THEN N'Aceita' WHEN 2 THEN N'Passado' "
    "WHEN 3 THEN N'Lançado' WHEN 4 THEN N'Suspenso' WHEN 5 THEN N'Curso' WHEN 6 THEN N'Terminado' "
    "WHEN 9 THEN N'Cancelado' END AS DEstado";

constexpr std::string_view order_list_source =
    "Pedidos AS PD INNER JOIN PessoaFJ ON PD.IdPess = PessoaFJ.IdPess "
    "LEFT OUTER JOIN FormaPgto ON PD.IdForma = FormaPgto.IdForma "
    "LEFT OUTER JOIN ContatosFJ ON PD.IdCTTF = ContatosFJ.IdCTatoFJ "
    "LEFT OUTER JOIN PessoaFJ AS Plantas ON PD.IdEmp = Plantas.IdPess";

ListProfile order_list(std::vector<SearchKey> keys, std::string_view order) {
    return {.row = table_of<TLST_Pedidos_001>(),
            .keys = std::move(keys),
            .combination = Combination::all_and,
            .select = order_list_select,
            .source = order_list_source,
            .order = order};
}

// With "status" the orders of that state, newest year and number first; without it
// every order, newest key first.
const ListProfile orders_of_state = order_list({{"status", "PD.EstadoPD", Match::equal_int}},
                                               "PD.AnoP DESC, PD.Num_Pedido DESC");
const ListProfile every_order = order_list({}, "PD.IdPedido DESC");

// The counter reads the orders alone: orders without a customer row count too.
const ListProfile order_pages{.row = table_of<TLST_Pedidos_001_NPages>(),
                              .paging = Paging::page_count,
                              .keys = {{"status", "EstadoPD", Match::equal_int}},
                              .combination = Combination::all_and,
                              .source = "Pedidos"};

const KeyListCommand change_status{.keys = {{"idpedido", "0"}, {"status", "1"}},
                                   .list = {"IdPedido", "idpedido"},
                                   .integers = {{"Status", "status"}},
                                   .statement_head = "UPDATE Pedidos SET EstadoPD = :Status WHERE IdPedido IN "};

}  // namespace

ControllerDecl Controller::LST_Pedidos_001::TLST_Pedidos_001Controller::Declare() {
    return standard_controller(resource_entry("LST_Pedidos_001"), table_of<TLST_Pedidos_001>())
        .add(get_action("", "GetLST_Pedidos_001",
                        [](const ActionRequest& request) {
                            return list_answer(request.query.given("status") ? orders_of_state : every_order, request);
                        }))
        .add(get_action("/npages", "GetLST_Pedidos_001NPages",
                        [](const ActionRequest& request) { return list_answer(order_pages, request); }))
        .add(post_action("/change_status", "ChangeStatusPedido", [](const ActionRequest& request) {
            run_key_list_command(request.body, change_status, main_data_module());
            return Answer{};
        }));
}
