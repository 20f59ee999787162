// Controller of the resource Pedidos, mounted on "/api/pedidos": the orders, and the
// receiving of purchased goods against a purchase order or a supplier's invoice (NF-e).
// A supplier's invoices are received against the order named by its PessoaFJ.IdPedF.
#include <optional>
#include <span>
#include <string>
#include <utility>

#include "controllers/command.hpp"
#include "controllers/controller_classes.hpp"
#include "controllers/data_module.hpp"
#include "controllers/standard_actions.hpp"
#include "model/pedidos.hpp"

namespace {
using namespace tovrel::controllers;
using namespace Model::Pedidos;

// --- the order list and its page counter --------------------------------------------

// A key whose exact value adds a fixed condition; any other value adds nothing, and the
// condition comes from this table, never from the request.
struct Choice {
    std::string_view key, value, condition;
};
constexpr Choice order_choices[] = {
    {"gestao", "0", "Pedidos.GestaoP = 0"},
    {"gestao", "9", "Pedidos.GestaoP = 9"},
    {"status", "0", "Pedidos.EstadoPD > 0"},
    {"status", "1", "Pedidos.EstadoPD = 0"},
};

// The profile with the conditions that the query's choices add after its fixed ones.
ListProfile with_chosen(ListProfile profile, std::span<const Choice> choices, const QueryParameters& query) {
    for (const auto& choice : choices)
        if (query.get(choice.key) == choice.value) profile.fixed_conditions.push_back(choice.condition);
    return profile;
}

// The later key wins; without either every order matches "%".
const std::vector<SearchKey> order_search{{"idpess", "idpess"}, {"num_pedido", "num_pedido"}};

// Its default offset is 10: without "offset" the list starts at its eleventh row.
// The order screens expect nothing at all when the list fails.
const ListProfile order_list{.row = table_of<TPedidos>(),
                             .default_offset = 10,
                             .keys = order_search,
                             .default_column = "Pedidos.IdPedido",
                             .source = "Pedidos",
                             .order = "Pedidos.IdPedido DESC",
                             .on_failure = FailureAnswer::empty_body};

const ListProfile order_pages{.row = table_of<TPedidos_NPages>(),
                              .paging = Paging::page_count,
                              .keys = order_search,
                              .default_column = "Pedidos.IdPedido",
                              .source = "Pedidos"};

Answer orders(const ListProfile& profile, const ActionRequest& request) {
    return list_answer(with_chosen(profile, order_choices, request.query), request);
}

// --- the purchase order behind a supplier's invoice ------------------------------------

constexpr std::string_view purchase_order_columns =
    "Pedidos.AnoP, Pedidos.IdPedido, Pedidos.Num_Pedido, Pedidos.GestaoP, Pedidos.TipoP, "
    "Empresas.MARCA AS FantasiaP, Empresas.Razao AS RazaoP, "
    "FormaPgto.CodigoPgto, FormaPgto.Data1, FormaPgto.Data2, FormaPgto.Data3, "
    "PessoaFJ.IdPess, PessoaFJ.NFe_RegimeFiscal, PessoaFJ.MARCA AS FantasiaF, PessoaFJ.Razao AS RazaoF, "
    "PessoaFJ.CNPJ, PessoaFJ.ESTADO, PessoaFJ.Endereço AS ENDFOR, "
    "Pedidos.Cancelado, Pedidos.DataPedido, Pedidos.Documento, Pedidos.CancelouPD, Pedidos.OperaPD, "
    "Pedidos.DataPD, 'Ativo' AS Origem, Pedidos.IdEmp, ";
constexpr std::string_view company_and_payment =
    " LEFT OUTER JOIN PessoaFJ AS Empresas ON Pedidos.IdEmp = Empresas.IdPess"
    " LEFT OUTER JOIN FormaPgto ON Pedidos.IdForma = FormaPgto.IdForma";

struct PurchaseOrderForm {
    std::string select, source;
    std::string_view order;
};
const PurchaseOrderForm invoice_form{
    std::string(purchase_order_columns) + "NFs.Serie AS NFSerie, NFs.Emissao AS NF_Emissao, NFs.IdNF, NFs.NF",
    "NFs INNER JOIN PessoaFJ ON NFs.IdPess = PessoaFJ.IdPess LEFT OUTER JOIN Pedidos"
    " ON PessoaFJ.IdPess = Pedidos.IdPess AND PessoaFJ.IdPedF = Pedidos.IdPedido" +
        std::string(company_and_payment),
    "NFs.Emissao DESC"};
const PurchaseOrderForm order_form{
    std::string(purchase_order_columns) + "PessoaFJ.NFSerie, NULL AS NF_Emissao, 0 AS IdNF, 0 AS NF",
    "Pedidos INNER JOIN PessoaFJ ON Pedidos.IdPess = PessoaFJ.IdPess" + std::string(company_and_payment),
    "Pedidos.AnoP DESC"};

ListProfile purchase_order_list(const PurchaseOrderForm& form, std::vector<SearchKey> keys,
                                std::vector<std::string_view> fixed = {}) {
    return {.row = table_of<TPedCompra>(),
            .keys = std::move(keys),
            .combination = Combination::all_and,
            .fixed_conditions = std::move(fixed),
            .select = form.select,
            .source = form.source,
            .order = form.order};
}

const ListProfile by_invoice_key = purchase_order_list(invoice_form, {{"nfe_chave", "NFs.NFe_chave", Match::equal_text}});
const ListProfile by_invoice_number = purchase_order_list(invoice_form, {{"num_nfe", "NFs.NF", Match::equal_int}});
const ListProfile by_order_number = purchase_order_list(order_form,
                                                        {{"num_pedido", "Pedidos.Num_Pedido", Match::equal_int}});
const ListProfile every_invoice = purchase_order_list(invoice_form, {}, {"NFs.NF > 0"});

// Of the keys given, the order number decides over the invoice number, and that over the
// invoice's access key.
const ListProfile& purchase_order_profile(const QueryParameters& query) {
    if (query.given("num_pedido")) return by_order_number;
    if (query.given("num_nfe")) return by_invoice_number;
    if (query.given("nfe_chave")) return by_invoice_key;
    return every_invoice;
}

// Gives each item of the invoices numbered :NF the price row of the supplier's purchase
// order whose external code pattern the item's product code matches.
constexpr std::string_view match_invoice_items =
    "UPDATE NFs_Itens SET IdPeça = Peças.IdPeça FROM NFs_Itens"
    " INNER JOIN NFs ON NFs_Itens.IdNF = NFs.IdNF"
    " INNER JOIN PessoaFJ ON NFs.IdPess = PessoaFJ.IdPess"
    " INNER JOIN [Itens Pedido] AS ITP ON PessoaFJ.IdPedF = ITP.IdPedido"
    " INNER JOIN Peças ON ITP.PecaId = Peças.IdPeça"
    " WHERE NFs.NF = :NF AND NFs_Itens.cProd LIKE Peças.Externo";

// With "num_nfe" the invoice's items are matched to the order's price rows first, on the
// data module's own connection and committed before the read.
Answer purchase_order(const ActionRequest& request) {
    const ListProfile& profile = purchase_order_profile(request.query);
    return list_answer(profile.on_failure, profile.row, request, [&](SqlStatement& sql) {
        std::optional<std::int32_t> invoice_number;
        if (const auto text = request.query.get("num_nfe")) {
            invoice_number = parse_int32(*text);
            if (!invoice_number) throw ListFailure(not_an_integer(*text));
        }
        // Every value is read before anything is written.
        assemble(profile, request.query, sql);
        if (!invoice_number) return;
        try {
            in_transaction(main_data_module(), [&](CommandConnection& db) {
                db.execute(match_invoice_items, {{"NF", std::int64_t{*invoice_number}}});
            });
        } catch (...) {
            sql.clear();  // the read never ran: the failure shows no statement
            throw;
        }
    });
}

// --- the items to receive ---------------------------------------------------------------

// How many units a purchase unit holds: ITP.Contem when above 0, else 1.
constexpr std::string_view units_per_pack = "(CASE WHEN ITP.Contem > 0 THEN ITP.Contem ELSE 1 END)";

// The product's stock figures, and the same in metres through its kilogram-per-metre
// factor. A product without that factor gives no metre figures rather than a division
// by zero that would fail the whole list.
std::string stock_columns(std::string_view factor) {
    std::string columns =
        "Produtos.Estoque, Produtos.Reserva, Produtos.Disponivel, Produtos.SPedidos, "
        "CASE WHEN ITP.idProd > 0 THEN Produtos.Und ELSE ITP.UN END AS Und_estoque, ";
    for (const auto& [figure, alias] :
         {std::pair{"Estoque", "EstMTS"}, {"Reserva", "ResMTS"}, {"Disponivel", "DispMTS"}, {"SPedidos", "SPedMTS"}})
        columns += "Produtos." + std::string(figure) + " / NULLIF(" + std::string(factor) + ", 0) AS " + alias + ", ";
    return columns;
}

const std::string order_items_select =
    "ITP.IdItemP, Produtos.IdProd AS IdAll, Peças.IdPeca, ITP.QtdeNF, ITP.num_LoteNF, ITP.datav_LoteNF, "
    "ITP.Preco AS DIF_Preco, ITP.Preco, ITP.Preço AS Preco_PEDIDO, ITP.PrecoNF, "
    "ITP.Preco AS tPrecoMENOR, ITP.Preco AS tPrecoMAIOR, ITP.Preco AS tValorTOTAL, "
    "ITP.ContemNF, Produtos.Gestao, ITP.Descricao, "
    "CASE WHEN ITP.idProd > 0 THEN Produtos.Produto ELSE 'Digitado' END AS Material, "
    "Produtos.Produto AS Code, Produtos.Desenho AS DESENHO, ITP.Qtde, 0 AS IdItemNF, ITP.Debito, "
    "ITP.DataItem, ITP.UN AS Und_compra, ITP.IPI, ITP.Preço * ITP.Qtde AS Total, "
    "ITP.Preço * ITP.Qtde * ITP.IPI / 100 AS VIpi, ITP.Canc_IP, ITP.OperaCIP, ITP.PE_AICms, " +
    stock_columns("KG_Metro") + "Peças.FaseP, Produtos.HFase, '' AS xCFOP, 0 AS Ctrl_DeTerceiros";

const ListProfile order_items{.row = table_of<TRecebe_Itens>(),
                              .keys = {{"idpedido", "ITP.IdPedido", Match::equal_int}},
                              .combination = Combination::all_and,
                              .fixed_conditions = {"ITP.Canc_IP <= 8"},
                              .select = order_items_select,
                              // Every item of the order, with its price row where there is one. Written from the
                              // item's side: the same rows as a right join from the price rows, but one that the
                              // embedded database can drive from the order's items instead of every price row.
                              .source =
                                  "[Itens Pedido] AS ITP LEFT OUTER JOIN Peças ON Peças.IdPeca = ITP.PecaId"
                                  " LEFT OUTER JOIN Produtos ON ITP.IdProd = Produtos.IdProd"
                                  " LEFT OUTER JOIN CategFISC ON Produtos.IdCatFISC = CategFISC.IdCatFISC",
                              .order = "Produtos.Produto, ITP.DataItem"};

// The debit filter applies to the order's items only.
constexpr Choice debit_filter[] = {{"sitens", "0", "ITP.Debito > 0"}, {"sitens", "2", "ITP.Qtde <> ITP.Debito"}};

// An invoice item is "priced" when it was matched to a price row of the supplier's
// purchase order (Peças.IdPeca > 0).
const std::string invoice_items_select =
    "ITP.IdItemP, Produtos.IdProd AS IdAll, Peças.IdPeca, NFs_Itens.qCom AS QtdeNF, '' AS num_LoteNF, "
    "ITP.datav_LoteNF, NFs_Itens.vUnCom / " +
    std::string(units_per_pack) + " - ITP.Preco / " + std::string(units_per_pack) +
    " AS DIF_Preco, "
    "NFs_Itens.vUnCom AS Preco, ITP.Preco AS Preco_PEDIDO, NFs_Itens.vUnCom AS PrecoNF, "
    "Peças.tPrecoMENOR, Peças.tPrecoMAIOR, Peças.tValorTOTAL, "
    "CASE WHEN Peças.IdPeca > 0 THEN ITP.ContemNF ELSE 1 END AS ContemNF, "
    "CASE WHEN Peças.IdPeca > 0 THEN Produtos.Gestao ELSE 1 END AS Gestao, "
    "CASE WHEN Peças.IdPeca > 0 THEN Peças.DescrNF ELSE NFs_Itens.XProd END AS Descricao, "
    "CASE WHEN ITP.idProd > 0 THEN Produtos.Produto ELSE 'NFe' END AS Material, "
    "Produtos.Produto AS Code, NFs_Itens.cProd AS DESENHO, NFs_Itens.qCom AS Qtde, NFs_Itens.IdItemNF, "
    "CASE WHEN Recebimento.IdRec > 0 THEN 0 WHEN ITP.idProd > 0 THEN NFs_Itens.qCom * ITP.ContemNF "
    "ELSE NFs_Itens.qCom END AS Debito, "
    "NFs.Emissao AS DataItem, NFs_Itens.uCom AS Und_compra, NFs_Itens.pIPI AS IPI, "
    "NFs_Itens.vProd AS Total, NFs_Itens.vlIpi AS VIpi, ITP.Canc_IP, '' AS OperaCIP, "
    "NFs_Itens.pICMS AS PE_AICms, " +
    stock_columns("Produtos.KG_Metro") + "Peças.FaseP, Produtos.HFase, NFs_Itens.xCFOP, NatFiscal.Ctrl_DeTerceiros";

const ListProfile invoice_items{.row = table_of<TRecebe_Itens>(),
                                .keys = {{"idnf", "NFs.IdNF", Match::equal_int}},
                                .combination = Combination::all_and,
                                .select = invoice_items_select,
                                .source =
                                    "NFs_Itens INNER JOIN NFs ON NFs_Itens.IdNF = NFs.IdNF"
                                    " INNER JOIN PessoaFJ ON NFs.IdPess = PessoaFJ.IdPess"
                                    " LEFT OUTER JOIN ([Itens Pedido] AS ITP INNER JOIN Peças ON ITP.PecaId = Peças.IdPeca"
                                    " INNER JOIN Produtos ON Produtos.IdProd = Peças.IdConjunto)"
                                    " ON NFs_Itens.IdPeça = Peças.IdPeca AND PessoaFJ.IdPedF = ITP.IdPedido"
                                    " LEFT OUTER JOIN Recebimento ON NFs_Itens.IdNF = Recebimento.IdNF"
                                    " AND NFs_Itens.IdItemNF = Recebimento.IdItemNFx"
                                    " LEFT OUTER JOIN NatFiscal ON NFs_Itens.IdNat = NatFiscal.CodNatF",
                                .order = "Code, NFs.Emissao"};

// The invoice replaces the order when both are given; without either there is nothing to read.
Answer items_to_receive(const ActionRequest& request) {
    if (request.query.given("idnf")) return list_answer(invoice_items, request);
    if (request.query.given("idpedido"))
        return list_answer(with_chosen(order_items, debit_filter, request.query), request);
    return list_answer(FailureAnswer::statement_text, order_items.row, request,
                       [](SqlStatement&) { throw ListFailure("neither an order nor an invoice was given"); });
}

// --- the receipts already booked ---------------------------------------------------------

ListProfile receipts(std::vector<SearchKey> keys, std::vector<std::string_view> fixed) {
    return {.row = table_of<TRecebeu>(),
            .keys = std::move(keys),
            .combination = Combination::all_and,
            .fixed_conditions = std::move(fixed),
            .select =
                "Pedidos.[Nº Pedido] AS Pedido, ITP.IdItemP, Produtos.IdProd, Produtos.Produto AS Material, "
                "Produtos.DESCR, Produtos.cnsld_DATA, Produtos.NGY, RCB.IdRec, RCB.QTDrc AS Entrada, RCB.QTDap, "
                "RCB.QTDrj, RCB.DataR, RCB.Documento, RCB.Lote, RCB.No_de_CC, ITP.UN, RCB.Operador, "
                "RCB.Lote_fornecedor, RCB.Lote_datav, RCB.Lote_Fabricante, RCB.PrecoR, RCB.PaR, ITP.PrecoNF, "
                "RCB.Conteudo, RCB.DataEM, RCB.VLIpi, RCB.DataM, RCB.HideR, ALM.Almoxarifado, Kardex.IdKardex, "
                "LARM.LocalCode, Peças.VOLTAG AS Qtd_por_CX, GETDATE() AS Agora",
            .source =
                "[Itens Pedido] AS ITP INNER JOIN Pedidos ON ITP.IdPedido = Pedidos.IdPedido"
                " INNER JOIN Recebimento AS RCB ON ITP.IdItemP = RCB.IdItemP"
                " INNER JOIN PessoaFJ ON Pedidos.IdEmp = PessoaFJ.IdPess"
                " LEFT OUTER JOIN Peças ON Peças.IdPeça = ITP.PecaId"
                " LEFT OUTER JOIN Produtos ON Produtos.IdProd = ITP.IdProd"
                " LEFT OUTER JOIN Kardex_Local AS LARM ON LARM.IdKLC = Produtos.NGY"
                " LEFT OUTER JOIN Almoxarifados AS ALM ON Produtos.Num_almox = ALM.Num_almox"
                " LEFT OUTER JOIN Kardex ON RCB.IdRec = Kardex.IdRec",
            .order = "RCB.IdRec DESC"};
}

const ListProfile receipts_of_item = receipts({{"iditemp", "RCB.IdItemP", Match::equal_int}}, {"RCB.IdRec > 0"});
const ListProfile receipts_of_invoice = receipts({{"idnf", "RCB.IdNF", Match::equal_int}}, {});
const ListProfile every_receipt = receipts({}, {"RCB.IdRec > 0"});

// The invoice decides over the order item.
const ListProfile& receipts_profile(const QueryParameters& query) {
    if (query.given("idnf")) return receipts_of_invoice;
    if (query.given("iditemp")) return receipts_of_item;
    return every_receipt;
}

// --- the command ------------------------------------------------------------------------

const KeyListCommand delete_receipts{
    .keys = {{"idrec"}}, .list = {"IdRec", "idrec"}, .statement_head = "DELETE FROM Recebimento WHERE IdRec IN "};

}  // namespace

ControllerDecl Controller::Pedidos::TPedidosController::Declare() {
    return standard_controller(resource_entry("Pedidos"), table_of<TPedidos>())
        .add(get_action("", "GetPedidos", [](const ActionRequest& request) { return orders(order_list, request); }))
        .add(get_action("/npages", "GetPedidosNPages",
                        [](const ActionRequest& request) { return orders(order_pages, request); }))
        .add(get_action("/pedcompra", "GetPedCompra", purchase_order))
        .add(get_action("/recebe_Itens", "GetRecebe_Itens", items_to_receive))
        .add(get_action(
            "/recebeu", "GetRecebeu",
            [](const ActionRequest& request) { return list_answer(receipts_profile(request.query), request); }))
        .add(post_action("/zap_recebimento", "ZapRecebimento", [](const ActionRequest& request) {
            run_key_list_command(request.body, delete_receipts, main_data_module());
            return Answer{};
        }));
}
