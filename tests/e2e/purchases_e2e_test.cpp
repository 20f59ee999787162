// Purchase orders, receiving and the order list over HTTP on the demo database: the
// order list and its counter, the purchase order behind an invoice (with the matching of
// the invoice's items), the items to receive, the receipts, the order state, and the two
// commands, on fixture rows of their own.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <boost/json.hpp>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "controllers/controller.hpp"
#include "e2e/controllers_server.hpp"
#include "e2e/e2e_json.hpp"

namespace {
using namespace tovrel;
using namespace e2e;
namespace json = boost::json;

// Keys and numbers go into SQL text, URLs and JSON bodies by concatenation, so they are turned
// into plain decimal text here first.
std::string str(long long n) { return std::to_string(n); }

// The same list as the database gives it for `select` (one column, in its order).
std::string expected(const std::string& select) { return sql("SELECT group_concat(k) FROM (" + select + ")"); }

// Scans in order and returns the first match by reference into `data`, so the array must outlive
// the use of the row. Calling it on a temporary works only when the result is read within the same
// full expression.
const json::object& row_where(const json::array& data, std::string_view key, long long value) {
    // A null cell is skipped before the conversion, because `to_number` throws on a value that is
    // not a number. Left joins give such nulls, for instance `iditemp` on an unmatched invoice
    // item.
    for (const auto& row : data)
        if (!row.at(key).is_null() && row.at(key).to_number<long long>() == value) return row.as_object();
    // `ADD_FAILURE` marks the test failed but does not leave the function, so something must still
    // be returned.
    ADD_FAILURE() << "no row with " << key << " = " << value;
    // Static, so that the returned reference stays valid after the call. The object has no
    // members, so a later `.at(...)` on it throws and ends the test, after the failure above has
    // already named the key and value.
    static const json::object none;
    return none;
}

// A command body that must be refused with status 500 and the error's message (when
// given), leaving the rows as they were.
struct Refused {
    // An empty `message` means that only the status and the rows are checked, not the error text.
    std::string body, message;
};
// Posts each body in turn and calls `rows_unchanged` after every one, not once at the end, so a
// body that did write something is the one named in the failure output. The callback reads the
// current rows itself, and the rows it looks at must exist before the call.
void expect_refused(const std::string& route, const std::vector<Refused>& cases,
                    const std::function<bool()>& rows_unchanged) {
    for (const auto& c : cases) {
        const auto reply = server().post(route, c.body);
        EXPECT_EQ(reply.status, 500) << c.body;
        // The received body is printed on a mismatch, since the expected text alone does not show
        // what the server said.
        if (!c.message.empty()) { EXPECT_EQ(error_message_unchecked(reply), c.message) << reply.body; }
        EXPECT_TRUE(rows_unchanged()) << c.body;
    }
}

// `RETURNING rowid` hands back the key of the new row in the same statement. The value is used
// afterwards as the table's own key (IdPess, IdPedido, IdRec), which holds where the key column is
// SQLite's rowid. `stoll` throws when the statement gives no number.
long long insert(const std::string& statement) { return std::stoll(sql(statement + " RETURNING rowid")); }

// --- fixture ------------------------------------------------------------------------------
//
// A supplier whose purchase order has four items (one owed, one settled, one typed by hand
// without a product, one cancelled); its invoice has one item whose product code matches
// the external code pattern of the owed item's price row and one that matches nothing;
// receipts of the owed and the settled items; a second supplier without a purchase order
// with an invoice of its own; an invoice without a number.
struct Purchases {
    long long company, supplier, supplier_without_order;
    // The two products differ in KG_Metro, 2 against 0, which separates a computed metre figure
    // from the case where there is nothing to divide by.
    long long product, product_without_factor, price, other_price;
    long long order, owed, settled, typed, cancelled;
    // `refused_invoice` holds two items whose codes both fit the price row's pattern. It is kept
    // for the failure cases, which expect both items to be still unmatched.
    long long invoice, matched_item, unmatched_item, invoice_without_order, refused_invoice;
    long long receipt_with_card, receipt_of_invoice;
};

// The rows are inserted once, on the first call, and shared by every later caller in the process.
// Tests must therefore leave them as they found them, or change them only in ways the others allow
// for, and must call this before reading anything that depends on them.
const Purchases& purchases() {
    static const Purchases p = [] {
        Purchases f{};
        f.company = insert("INSERT INTO PessoaFJ (MARCA, Razao) VALUES ('EMPRESA E2E', 'Empresa E2E Ltda')");
        // NFSerie is 3 here while the invoices below carry Serie 2, so a reply's `nfserie` shows
        // which of the two rows it was taken from.
        f.supplier = insert(
            "INSERT INTO PessoaFJ (MARCA, Razao, CNPJ, ESTADO, Endereco, NFSerie, NFe_RegimeFiscal) "
            "VALUES ('FORNECEDOR E2E', 'Fornecedor E2E S.A.', '11.111.111/0001-11', 'SP', 'Rua E2E, 1', 3, 2)");
        f.supplier_without_order = insert("INSERT INTO PessoaFJ (MARCA, Razao) VALUES ('AVULSO E2E', 'Avulso')");
        // Estoque 10 with KG_Metro 2 gives the metre figure 10 / 2 = 5 expected as `estmts` in the
        // items to receive. Gestao 3 differs from the 1 expected for an invoice item without a
        // product.
        f.product = insert(
            "INSERT INTO Produtos (Produto, DESENHO, Und, Estoque, Reserva, Disponivel, SPedidos, KG_Metro, "
            "Gestao, HFase) VALUES ('E2E-P1', 'D-P1', 'KG', 10, 4, 6, 2, 2, 3, 7)");
        f.product_without_factor = insert(
            "INSERT INTO Produtos (Produto, Und, Estoque, KG_Metro) VALUES ('E2E-P0', 'UN', 5, 0)");
        // Externo is a LIKE pattern: 'ABC-%' fits the invoice codes ABC-77, ABC-9 and ABC-REFUSE,
        // and does not fit QQQ.
        f.price = insert(
            "INSERT INTO Peças (IdConjunto, Externo, DescrNF, tPrecoMENOR, tPrecoMAIOR, tValorTOTAL, FaseP, VOLTAG) "
            "VALUES (" +
            str(f.product) + ", 'ABC-%', 'Descricao NF E2E', 9, 11, 100, 4, 12)");
        // 'XYZ-1' fits none of the invoice codes, so the settled and cancelled items that use this
        // price row never take part in a match.
        f.other_price = insert("INSERT INTO Peças (IdConjunto, Externo, DescrNF) VALUES (" +
                               str(f.product_without_factor) + ", 'XYZ-1', 'Outra')");
        // IdForma 1 refers to a payment form already in the demo database; its code is read back
        // from there when the reply is checked. The number 990001 is also used for an invoice, in
        // another table.
        f.order = insert(
            "INSERT INTO Pedidos (Num_Pedido, IdPess, IdEmp, IdForma, AnoP, EstadoPD, Documento, DataPedido) "
            "VALUES (990001, " +
            str(f.supplier) + ", " + str(f.company) +
            ", 1, 2031, 3, 'PC-E2E', "
            "'2031-01-01 10:00:00.000')");
        // The order refers to the supplier and the supplier refers back to the order, so this link
        // can be set only once both rows exist. The second supplier gets no such link, which is
        // why its invoice lists with empty order columns.
        sql("UPDATE PessoaFJ SET IdPedF = " + str(f.order) + " WHERE IdPess = " + str(f.supplier));
        // `values` must supply the columns from PecaId to DataItem, in that order, since IdPedido
        // is put in front of them. The two price columns are distinct: `Preco` comes first, then
        // `[Preço]`.
        const auto item = [&](const std::string& values) {
            return insert(
                "INSERT INTO [Itens Pedido] (IdPedido, PecaId, IdProd, Descricao, UN, Qtde, Debito, Contem, "
                "ContemNF, Preco, [Preço], IPI, Canc_IP, DataItem) VALUES (" +
                str(f.order) + ", " + values + ")");
        };
        // Debito 4 of Qtde 10 passes both debit filters: it is positive and it differs from the
        // quantity. Preco is 10 and [Preço] is 12, so the two can be told apart in a reply.
        f.owed = item(str(f.price) + ", " + str(f.product) +
                      ", 'Devido', 'CX', 10, 4, 2, 5, 10, 12, 10, 0, '2031-01-02 00:00:00.000'");
        // Debito 0 of Qtde 6 fails the positive-debit filter but passes the one for a debit that
        // differs from the quantity.
        f.settled = item(str(f.other_price) + ", " + str(f.product_without_factor) +
                         ", 'Quitado', 'UN', 6, 0, 0, 1, 3, 3, 0, 0, '2031-01-03 00:00:00.000'");
        // Debito equals Qtde, 3 and 3, the reverse of the settled item: it passes the
        // positive-debit filter and fails the other. The two zeros are its price row and product,
        // so there is no product name to sort by.
        f.typed = item("0, 0, 'Digitado a mao', 'PC', 3, 3, 0, 1, 7, 7, 0, 0, '2031-01-04 00:00:00.000'");
        // Canc_IP 9 marks the cancellation. Its debit of 1 is positive, so only the cancellation
        // can keep it out of the lists, and none of the expected lists contains it.
        f.cancelled = item(str(f.other_price) + ", " + str(f.product_without_factor) +
                           ", 'Cancelado', 'CX', 1, 1, 0, 1, 1, 1, 0, 9, '2031-01-05 00:00:00.000'");
        // Every invoice gets Serie 2. The caller picks the date, because the invoice list is
        // sorted by Emissao.
        const auto invoice = [&](long long number, long long supplier, const std::string& key, const std::string& date) {
            return insert("INSERT INTO NFs (NF, Serie, Emissao, IdPess, NFe_chave) VALUES (" + str(number) + ", 2, '" +
                          date + "', " + str(supplier) + ", '" + key + "')");
        };
        // Unit price 30 and total 240 are the same for every item, whatever `qty` is. They agree
        // with each other for the matched item, 8 times 30.
        const auto invoice_item = [&](long long nf, const std::string& code, const std::string& name, double qty) {
            return insert("INSERT INTO NFs_Itens (IdNF, cProd, XProd, uCom, qCom, vUnCom, vProd, xCFOP) VALUES (" + str(nf) +
                          ", '" + code + "', '" + name + "', 'UN', " + std::to_string(qty) + ", 30, 240, '5101')");
        };
        f.invoice = invoice(990001, f.supplier, "E2E-CHAVE-1", "2031-02-01 00:00:00.000");
        f.matched_item = invoice_item(f.invoice, "ABC-77", "Produto da nota", 8);
        f.unmatched_item = invoice_item(f.invoice, "QQQ", "Sem pedido", 2);
        f.invoice_without_order = invoice(990002, f.supplier_without_order, "E2E-CHAVE-2", "2031-03-01 00:00:00.000");
        // Number 0 with the latest date of all: it would head the newest-first list if invoices
        // without a number were not filtered out. No test needs its key, so the result is dropped.
        invoice(0, f.supplier, "E2E-SEM-NUMERO", "2032-01-01 00:00:00.000");
        f.refused_invoice = invoice(990003, f.supplier, "E2E-CHAVE-3", "2030-01-01 00:00:00.000");
        // The order of these two matters: the first can be matched and the second is the one a
        // trigger refuses, so an unmatched first item afterwards shows that its update was undone.
        invoice_item(f.refused_invoice, "ABC-9", "Casa", 1);
        invoice_item(f.refused_invoice, "ABC-REFUSE", "Recusado", 1);
        // IdNF 0 ties this receipt to no invoice, so it is found by its order item only and takes
        // nothing off what the invoice still owes.
        f.receipt_with_card = insert("INSERT INTO Recebimento (IdItemP, IdNF, QTDrc, Documento, Lote, DataR) VALUES (" +
                                     str(f.owed) + ", 0, 3, 'Avulso', 5001, '2031-02-02 00:00:00.000')");
        // The stock-card line exists for this receipt alone, giving one receipt with an `idkardex`
        // and one without.
        sql("INSERT INTO Kardex (IdRec, IdProd) VALUES (" + str(f.receipt_with_card) + ", " + str(f.product) + ")");
        // Inserted after the other receipt so that it has the highest key, which the newest-first
        // test relies on. It receives 2 of the unmatched invoice item's 2, which brings that
        // item's debit to 0.
        f.receipt_of_invoice = insert(
            "INSERT INTO Recebimento (IdItemP, IdNF, IdItemNFx, QTDrc, Documento, Lote) VALUES (" + str(f.settled) +
            ", " + str(f.invoice) + ", " + str(f.unmatched_item) + ", 2, 'NFe 990001', 5002)");
        return f;
    }();
    return p;
}

// --- routes ---------------------------------------------------------------------------------

TEST(Routes, DeclaredInTheOrderTheyAreTried) {
    struct Case {
        std::string controller;
        std::vector<std::string> routes;
    };
    // Each route is written as method, path and action name separated by single spaces, so an
    // empty path shows as two spaces. The fixed GET paths stand before `/($ID)`, which would
    // otherwise be tried first for an address such as `/npages`.
    const Case cases[] = {
        {"TPedidosController",
         {"GET  GetPedidos", "GET /npages GetPedidosNPages", "GET /pedcompra GetPedCompra",
          "GET /recebe_Itens GetRecebe_Itens", "GET /recebeu GetRecebeu", "GET /($ID) GetPedidosByID",
          "PUT /($ID) UpdatePedidosByID", "DELETE /deletar/($ID) DeletePedidos", "POST  CreatePedidos",
          "POST /_bulk BulkCreatePedidos", "POST /zap_recebimento ZapRecebimento"}},
        {"TLST_Pedidos_001Controller",
         {"GET  GetLST_Pedidos_001", "GET /npages GetLST_Pedidos_001NPages", "GET /($ID) GetLST_Pedidos_001ByID",
          "POST /change_status ChangeStatusPedido"}},
    };
    const auto& controllers = controllers::all_controllers();
    for (const auto& c : cases) {
        const auto it = std::find_if(controllers.begin(), controllers.end(),
                                     [&](const auto& d) { return d->class_name == c.controller; });
        // `ASSERT` leaves the test here when the controller is not registered, before the iterator
        // is dereferenced below.
        ASSERT_NE(it, controllers.end()) << c.controller;
        std::vector<std::string> routes;
        for (const auto& r : (*it)->actions)
            routes.push_back(std::string(web::http_method_name(r.method)) + " " + r.path + " " + r.name);
        // Comparing whole vectors checks the order and the exact set: an added, dropped or moved
        // route changes the result.
        EXPECT_EQ(routes, c.routes) << c.controller;
    }
}

// --- GET /api/pedidos and /npages -----------------------------------------------------------

TEST(OrderList, ConditionsPagingAndOrder) {
    const auto& f = purchases();
    // Orders of customer 12 and of customer 123 tell the pattern "12" from "12%".
    sql("INSERT INTO Pedidos (Num_Pedido, IdPess, EstadoPD, GestaoP) VALUES (990101, 12, 0, 9), (990102, 123, 2, 0)");
    // The defaults fit queries that send `offset=0&fetch=100`. Cases that send something else give
    // the effective offset and page size themselves.
    struct Case {
        std::string query, condition;
        long long offset = 0, fetch = 100;
    };
    // The state filter is turned round: `status=1` selects orders in state 0 and `status=0` those
    // above 0, while other values filter nothing. With both `idpess=12` and `num_pedido=990001`
    // only the number counts, as the fixture order does not belong to customer 12.
    const Case cases[] = {
        {"", "1 = 1", 10, 10},  // starts at the eleventh order
        {"offset=0", "1 = 1", 0, 10},
        {"offset=0&rql=eq(idpedido,1)", "1 = 1", 0, 10},  // "rql" changes nothing
        {"offset=0&fetch=100&status=1", "EstadoPD = 0"},
        {"offset=0&fetch=100&status=0", "EstadoPD > 0"},
        {"offset=0&fetch=100&status=5", "1 = 1"},
        {"offset=0&fetch=100&gestao=9", "GestaoP = 9"},
        {"offset=0&fetch=100&gestao=0&status=1", "GestaoP = 0 AND EstadoPD = 0"},
        {"offset=0&fetch=100&gestao=3", "1 = 1"},
        // Only the exact value picks a condition, whatever else the text holds.
        {"offset=0&fetch=100&gestao=%200", "1 = 1"},
        {"offset=0&fetch=100&status=0%20OR%201%3D1", "1 = 1"},
        {"offset=0&fetch=100&GESTAO=9", "GestaoP = 9"},
        {"offset=0&fetch=100&idpess=12", "IdPess = 12"},
        {"offset=0&fetch=100&idpess=12%25", "CAST(IdPess AS TEXT) LIKE '12%'"},
        {"offset=0&fetch=100&idpess=12&num_pedido=" + str(990001), "Num_Pedido = 990001"},
        {"offset=5&fetch=7&status=1&gestao=9", "EstadoPD = 0 AND GestaoP = 9", 5, 7},
    };
    // The expected keys come from the same table at the moment of the check, so the demo orders
    // and rows added by other tests do not have to be known in advance. Comparing joined keys
    // checks content and order together.
    for (const auto& c : cases) {
        const auto data = get_rows("/api/pedidos?" + c.query);
        EXPECT_EQ(joined_column(data, "idpedido"),
                  expected("SELECT IdPedido AS k FROM Pedidos WHERE " + c.condition + " ORDER BY IdPedido DESC LIMIT " +
                           str(c.fetch) + " OFFSET " + str(c.offset)))
            << c.query;
    }
    // Every mapped column comes back.
    const auto one = get_rows("/api/pedidos?num_pedido=990001&offset=0");
    ASSERT_EQ(one.size(), 1u);
    // The count is exact, so adding or dropping a mapped column means changing it here as well.
    EXPECT_EQ(one[0].as_object().size(), 77u);
    EXPECT_EQ(one[0].at("idpedido").as_int64(), f.order);
    EXPECT_EQ(one[0].at("documento").as_string(), "PC-E2E");
}

// This list answers a bad offset with status 200 and no text at all, unlike the purchase order,
// item and receipt lists, which answer with `failure_prefix`. The last value has twenty digits and
// exceeds a 64-bit integer, whose maximum has nineteen.
TEST(OrderList, FailuresAnswerAnEmptyBody) {
    for (const std::string query : {"offset=abc", "offset=-1", "offset=99999999999999999999"}) {
        const auto reply = server().get("/api/pedidos?" + query);
        EXPECT_EQ(reply.status, 200) << query;
        EXPECT_EQ(reply.body, "") << query;
    }
}

TEST(OrderList, PageCounter) {
    purchases();
    // `size` is the page size the counter divides by: 10 unless the query sends `fetch`.
    struct Case {
        std::string query, condition;
        long long size = 10;
    };
    // The counter takes no notice of `offset`, so `offset=abc` does no harm here although the list
    // fails on it. A `num_pedido` that is not a number counts no orders and gives 0 pages.
    const Case cases[] = {
        {"", "1 = 1"},
        {"status=1", "EstadoPD = 0"},
        {"status=0&gestao=9&fetch=7&offset=abc", "EstadoPD > 0 AND GestaoP = 9", 7},
        {"num_pedido=990001", "Num_Pedido = 990001"},
        {"num_pedido=nothing", "0 = 1"},
    };
    for (const auto& c : cases) {
        const auto reply = server().get("/api/pedidos/npages?" + c.query);
        const std::string count = sql("SELECT COUNT(*) FROM Pedidos WHERE " + c.condition);
        // Integer division rounded up: 21 orders at 10 per page give (21 + 9) / 10 = 3, 20 give 29
        // / 10 = 2, and none give 9 / 10 = 0.
        const long long pages = (std::stoll(count) + c.size - 1) / c.size;
        EXPECT_EQ(reply.body, R"({"data":[{"npages":)" + str(pages) + "}]}") << c.query;
    }
}

// --- GET /api/pedidos/pedcompra ---------------------------------------------------------------

TEST(PurchaseOrder, InvoiceAndOrderForms) {
    const auto& f = purchases();
    // By the invoice's access key: the invoice with its supplier's purchase order.
    auto data = get_rows("/api/pedidos/pedcompra?nfe_chave=E2E-CHAVE-1");
    ASSERT_EQ(data.size(), 1u);
    // This refers into `data`, so it must not be used after `data` is assigned again for the next
    // query.
    const auto& by_key = data[0];
    // `as_int64` throws unless the JSON value is stored as an integer, so these lines check the
    // type of the column as well as its value.
    EXPECT_EQ(by_key.at("idnf").as_int64(), f.invoice);
    EXPECT_EQ(by_key.at("nf").as_int64(), 990001);
    EXPECT_EQ(number(by_key.at("nfserie")), 2);
    // Only the date part is compared; the time format that follows is left open.
    EXPECT_EQ(std::string(by_key.at("nf_emissao").as_string()).substr(0, 10), "2031-02-01");
    EXPECT_EQ(by_key.at("idpedido").as_int64(), f.order);
    EXPECT_EQ(by_key.at("num_pedido").as_int64(), 990001);
    EXPECT_EQ(by_key.at("anop").as_int64(), 2031);
    EXPECT_EQ(by_key.at("fantasiap").as_string(), "EMPRESA E2E");
    EXPECT_EQ(by_key.at("razaop").as_string(), "Empresa E2E Ltda");
    EXPECT_EQ(by_key.at("fantasiaf").as_string(), "FORNECEDOR E2E");
    EXPECT_EQ(by_key.at("razaof").as_string(), "Fornecedor E2E S.A.");
    EXPECT_EQ(by_key.at("endfor").as_string(), "Rua E2E, 1");
    EXPECT_EQ(by_key.at("estado").as_string(), "SP");
    EXPECT_EQ(by_key.at("nfe_regimefiscal").as_int64(), 2);
    EXPECT_EQ(by_key.at("idpess").as_int64(), f.supplier);
    EXPECT_EQ(by_key.at("origem").as_string(), "Ativo");
    EXPECT_EQ(by_key.at("codigopgto").as_string(), sql("SELECT CodigoPgto FROM FormaPgto WHERE IdForma = 1"));

    // By the order's number: the order with its supplier, and no invoice.
    data = get_rows("/api/pedidos/pedcompra?num_pedido=990001");
    ASSERT_EQ(data.size(), 1u);
    EXPECT_EQ(data[0].at("idpedido").as_int64(), f.order);
    EXPECT_EQ(data[0].at("idnf").as_int64(), 0);
    EXPECT_EQ(data[0].at("nf").as_int64(), 0);
    EXPECT_TRUE(data[0].at("nf_emissao").is_null());
    EXPECT_EQ(number(data[0].at("nfserie")), 3);  // the supplier's series

    // The later key replaces the earlier: the access key gives way to the order number.
    data = get_rows("/api/pedidos/pedcompra?nfe_chave=E2E-CHAVE-1&num_pedido=990001");
    ASSERT_EQ(data.size(), 1u);
    // The invoice columns are zero as in the plain order form, although the access key on its own
    // found the invoice.
    EXPECT_EQ(data[0].at("idnf").as_int64(), 0);

    // Without keys: every numbered invoice, newest first; a supplier without a purchase
    // order gives empty order columns.
    data = get_rows("/api/pedidos/pedcompra?fetch=100");
    // The invoice numbered 0 is dated 2032, later than the other fixture invoices, so the
    // comparison also shows that the `NF > 0` condition is applied.
    EXPECT_EQ(joined_column(data, "idnf"),
              expected("SELECT IdNF AS k FROM NFs WHERE NF > 0 ORDER BY Emissao DESC LIMIT 100"));
    const auto& without_order = row_where(data, "idnf", f.invoice_without_order);
    // The empty order columns are not uniform: the key stays null, while the number becomes 0 and
    // the company name an empty text.
    EXPECT_TRUE(without_order.at("idpedido").is_null());
    EXPECT_EQ(without_order.at("num_pedido").as_int64(), 0);
    EXPECT_EQ(without_order.at("fantasiap").as_string(), "");
    EXPECT_EQ(without_order.at("fantasiaf").as_string(), "AVULSO E2E");
}

// Asking by `num_nfe` does more than read: it stores in each invoice item the price row whose
// pattern fits the item's code. 'ABC-77' fits 'ABC-%' and gets that row's key; 'QQQ' fits nothing
// and keeps 0.
TEST(PurchaseOrder, InvoiceNumberMatchesItemsToTheOrdersPriceRows) {
    const auto& f = purchases();
    // Reads the table directly, because the match is a stored change that the reply does not show.
    const auto price_of = [](long long item) {
        return sql("SELECT [IdPeça] FROM NFs_Itens WHERE IdItemNF = " + str(item));
    };
    const auto data = get_rows("/api/pedidos/pedcompra?num_nfe=990001");
    ASSERT_EQ(data.size(), 1u);
    EXPECT_EQ(data[0].at("idnf").as_int64(), f.invoice);
    EXPECT_EQ(price_of(f.matched_item), str(f.price));
    EXPECT_EQ(price_of(f.unmatched_item), "0");
}

TEST(PurchaseOrder, FailuresWriteNothing) {
    const auto& f = purchases();
    const std::string items_of_refused = "SELECT group_concat([IdPeça]) FROM NFs_Itens WHERE IdNF = " +
                                         str(f.refused_invoice);
    // Checks the starting point first; without it, "0,0" at the end could not be told from rows
    // that were never in that state.
    EXPECT_EQ(sql(items_of_refused), "0,0");
    // In the second and third queries the invoice number is valid and another key is not, so all
    // keys have to be converted before the matching writes anything.
    for (const std::string query : {"num_nfe=990003x", "num_nfe=990003&num_pedido=abc", "num_nfe=990003&offset=x"}) {
        const auto reply = server().get("/api/pedidos/pedcompra?" + query);
        EXPECT_EQ(reply.status, 200);
        // The prefix stands alone because no statement had been built when the conversion failed.
        EXPECT_EQ(reply.body, failure_prefix) << query;
    }
    EXPECT_EQ(sql(items_of_refused), "0,0");

    // A negative offset is refused with the statement, before the matching runs.
    auto reply = server().get("/api/pedidos/pedcompra?num_nfe=990003&offset=-1");
    // `rfind` with position 0 tests whether the body starts with the text. Here the prefix is
    // followed by the statement, since the keys were valid and it was the query that failed.
    EXPECT_EQ(reply.body.rfind(failure_prefix + "SELECT Pedidos.AnoP, ", 0), 0u) << reply.body;
    EXPECT_NE(reply.body.find(" WHERE (NFs.NF = :p1) ORDER BY NFs.Emissao DESC OFFSET -1 ROWS FETCH NEXT 10 ROWS ONLY"),
              std::string::npos)
        << reply.body;
    EXPECT_EQ(sql(items_of_refused), "0,0");

    // The database refuses the second item's match: neither item is matched, and the
    // answer shows no statement since the read never ran.
    sql("CREATE TRIGGER refuse_match BEFORE UPDATE ON NFs_Itens WHEN NEW.cProd = 'ABC-REFUSE' "
        "BEGIN SELECT RAISE(ABORT, 'refused by the test'); END");
    reply = server().get("/api/pedidos/pedcompra?num_nfe=990003");
    // Dropped before the checks, so that the trigger is gone whatever they find and cannot touch
    // the tests that follow.
    sql("DROP TRIGGER refuse_match");
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.body, failure_prefix);
    EXPECT_EQ(sql(items_of_refused), "0,0");
}

// --- GET /api/pedidos/recebe_Itens ------------------------------------------------------------

TEST(ItemsToReceive, OrderFormAndDebitFilters) {
    // The cancelled item appears in none of the expected lists, with or without a filter.
    const auto& f = purchases();
    const std::string order = "/api/pedidos/recebe_Itens?idpedido=" + str(f.order);
    struct Case {
        std::string filter;
        std::vector<long long> items;
    };
    // Ordered by product name: the typed item has none and comes first.
    const Case cases[] = {
        {"", {f.typed, f.settled, f.owed}},          {"&sitens=1", {f.typed, f.settled, f.owed}},
        {"&sitens=7", {f.typed, f.settled, f.owed}}, {"&sitens=0", {f.typed, f.owed}},  // a positive debit
        {"&sitens=2", {f.settled, f.owed}},                                             // debit differs from quantity
        {"&sitens=2&fetch=1&offset=1", {f.owed}},
    };
    for (const auto& c : cases) {
        std::string keys;
        // The expected keys are joined in the order written in the case, so the comparison covers
        // the sorting too: no product name first, then E2E-P0, then E2E-P1.
        for (auto k : c.items) keys += (keys.empty() ? "" : ",") + str(k);
        EXPECT_EQ(joined_column(get_rows(order + c.filter), "iditemp"), keys) << c.filter;
    }

    const auto data = get_rows(order);
    const auto& owed = row_where(data, "iditemp", f.owed);
    EXPECT_EQ(owed.at("material").as_string(), "E2E-P1");
    EXPECT_EQ(owed.at("code").as_string(), "E2E-P1");
    EXPECT_EQ(owed.at("idpeca").as_int64(), f.price);
    EXPECT_EQ(owed.at("idall").as_int64(), f.product);
    EXPECT_EQ(number(owed.at("preco_pedido")), 12);  // "Preço", not "Preco"
    EXPECT_EQ(number(owed.at("preco")), 10);
    // 10 ordered at 12 each make 120, and 10 percent IPI on that makes the 12 expected as `vipi`.
    // With the other price, 10, these would be 100 and 10.
    EXPECT_EQ(number(owed.at("total")), 120);
    EXPECT_EQ(number(owed.at("vipi")), 12);
    // The stock of 10 divided by the product's factor of 2.
    EXPECT_EQ(number(owed.at("estmts")), 5);
    EXPECT_EQ(owed.at("und_estoque").as_string(), "KG");
    // In the order form a row stands for an order item, so it carries no invoice item.
    EXPECT_EQ(owed.at("iditemnf").as_int64(), 0);
    const auto& typed = row_where(data, "iditemp", f.typed);
    EXPECT_EQ(typed.at("material").as_string(), "Digitado");
    // Without a product there is no stock unit, and the item's own unit PC is shown in its place.
    EXPECT_EQ(typed.at("und_estoque").as_string(), "PC");
    // A product without a kilogram-per-metre factor lists without metre figures.
    EXPECT_EQ(number(row_where(data, "iditemp", f.settled).at("estmts")), 0);
}

TEST(ItemsToReceive, InvoiceFormReplacesTheOrderForm) {
    const auto& f = purchases();
    get_rows("/api/pedidos/pedcompra?num_nfe=990001");  // matches the invoice's items first
    // `idnf` takes over from `idpedido`, and the debit filter goes with it: `sitens=0` would ask
    // for a positive debit, yet the item with debit 0 is still returned below.
    const auto data = get_rows("/api/pedidos/recebe_Itens?idpedido=" + str(f.order) + "&sitens=0&idnf=" + str(f.invoice));
    ASSERT_EQ(data.size(), 2u);
    // The unmatched item sorts by its absent product name, which comes first. The "NFe" shown as
    // its material is not the sort key, as that would place it after "E2E-P1".
    EXPECT_EQ(joined_column(data, "iditemnf"), str(f.unmatched_item) + "," + str(f.matched_item));  // by product name

    // The stored match leads from the invoice item to the price row and from there to the owed
    // order item, whose pack sizes and price enter the figures below.
    const auto& priced = row_where(data, "iditemnf", f.matched_item);
    EXPECT_EQ(priced.at("iditemp").as_int64(), f.owed);
    EXPECT_EQ(priced.at("descricao").as_string(), "Descricao NF E2E");
    EXPECT_EQ(priced.at("material").as_string(), "E2E-P1");
    // This is the code from the invoice, not the product's own drawing 'D-P1'.
    EXPECT_EQ(priced.at("desenho").as_string(), "ABC-77");
    EXPECT_EQ(number(priced.at("contemnf")), 5);
    // Nothing is taken off the 40: the owed item's receipt of 3 belongs to no invoice.
    EXPECT_EQ(number(priced.at("debito")), 40);     // 8 invoiced times 5 per pack
    EXPECT_EQ(number(priced.at("dif_preco")), 10);  // 30 / 2 - 10 / 2
    // The order form gives 12 for the same order item under this name; here it is 10.
    EXPECT_EQ(number(priced.at("preco_pedido")), 10);
    EXPECT_EQ(number(priced.at("tprecomaior")), 11);
    EXPECT_EQ(priced.at("xcfop").as_string(), "5101");
    EXPECT_EQ(priced.at("num_lotenf").as_string(), "");

    const auto& unpriced = row_where(data, "iditemnf", f.unmatched_item);
    EXPECT_TRUE(unpriced.at("iditemp").is_null());
    EXPECT_EQ(unpriced.at("descricao").as_string(), "Sem pedido");
    EXPECT_EQ(unpriced.at("material").as_string(), "NFe");
    EXPECT_EQ(unpriced.at("gestao").as_int64(), 1);
    EXPECT_EQ(number(unpriced.at("contemnf")), 1);
    // 2 invoiced times 1 per pack is 2, less the 2 of the fixture receipt that names this invoice
    // item.
    EXPECT_EQ(number(unpriced.at("debito")), 0);  // already received
}

TEST(ItemsToReceive, WithoutOrderOrInvoiceOrWithBadKeysTakesTheFailurePath) {
    purchases();
    // The first two queries name neither an order nor an invoice, which fails just as a key that
    // cannot be converted does. '1.5' is refused because keys must be whole numbers.
    for (const std::string query : {"", "?sitens=0", "?idpedido=abc", "?idnf=1.5", "?idpedido=1&offset=x"}) {
        const auto reply = server().get("/api/pedidos/recebe_Itens" + query);
        EXPECT_EQ(reply.status, 200);
        EXPECT_EQ(reply.body, failure_prefix) << query;
    }
}

// --- GET /api/pedidos/recebeu -----------------------------------------------------------------

TEST(Receipts, ByItemByInvoiceAndNewestFirst) {
    const auto& f = purchases();
    struct Case {
        std::string query;
        std::vector<long long> receipts;
    };
    // The last case sends both keys and the invoice wins. The owed item's receipt has IdNF 0, so
    // requiring both conditions would have found nothing.
    const Case cases[] = {
        {"iditemp=" + str(f.owed), {f.receipt_with_card}},
        {"iditemp=" + str(f.settled), {f.receipt_of_invoice}},
        {"idnf=" + str(f.invoice), {f.receipt_of_invoice}},
        {"iditemp=" + str(f.owed) + "&idnf=" + str(f.invoice), {f.receipt_of_invoice}},
    };
    for (const auto& c : cases) {
        std::string keys;
        for (auto k : c.receipts) keys += (keys.empty() ? "" : ",") + str(k);
        EXPECT_EQ(joined_column(get_rows("/api/pedidos/recebeu?" + c.query), "idrec"), keys) << c.query;
    }

    auto data = get_rows("/api/pedidos/recebeu?iditemp=" + str(f.owed));
    ASSERT_EQ(data.size(), 1u);
    EXPECT_EQ(data[0].at("pedido").as_int64(), 990001);
    EXPECT_EQ(data[0].at("material").as_string(), "E2E-P1");
    EXPECT_EQ(number(data[0].at("entrada")), 3);
    EXPECT_EQ(data[0].at("lote").as_int64(), 5001);
    EXPECT_EQ(data[0].at("un").as_string(), "CX");
    EXPECT_EQ(number(data[0].at("qtd_por_cx")), 12);
    EXPECT_FALSE(data[0].at("idkardex").is_null());
    EXPECT_FALSE(data[0].at("agora").is_null());
    data = get_rows("/api/pedidos/recebeu?idnf=" + str(f.invoice));
    ASSERT_EQ(data.size(), 1u);
    EXPECT_TRUE(data[0].at("idkardex").is_null());  // no stock-card line

    data = get_rows("/api/pedidos/recebeu");
    // Ten is the page size when no `fetch` is sent. The fixture adds only two receipts, so the
    // others must already be in the database.
    ASSERT_EQ(data.size(), 10u);
    for (std::size_t i = 1; i < data.size(); ++i)
        EXPECT_GT(data[i - 1].at("idrec").as_int64(), data[i].at("idrec").as_int64());
    // Holds as long as no later receipt exists, so this test has to run before those that add
    // receipts of their own, as the order in this file provides.
    EXPECT_EQ(data[0].at("idrec").as_int64(), f.receipt_of_invoice);

    const auto reply = server().get("/api/pedidos/recebeu?iditemp=x");
    EXPECT_EQ(reply.body, failure_prefix);
}

// --- POST /api/pedidos/zap_recebimento ---------------------------------------------------------

long long new_receipt(const std::string& document = "ZAP") {
    // IdItemP 0 keeps these rows away from the fixture's items. `document` is the mark by which a
    // trigger can single out one receipt.
    return insert("INSERT INTO Recebimento (IdItemP, Documento) VALUES (0, '" + document + "')");
}
bool receipt_exists(long long key) { return sql("SELECT COUNT(*) FROM Recebimento WHERE IdRec = " + str(key)) == "1"; }

TEST(DeleteReceipts, DeletesEveryListedReceipt) {
    (void)server();
    const long long a = new_receipt(), b = new_receipt(), c = new_receipt(), kept = new_receipt();
    // The keys travel as one text separated by commas, and the spaces around each key are ignored.
    auto reply = server().post("/api/pedidos/zap_recebimento",
                               R"({"idrec":" )" + str(a) + " , " + str(b) + "," + str(c) + R"( "})");
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.body, "");
    EXPECT_FALSE(receipt_exists(a) || receipt_exists(b) || receipt_exists(c));
    EXPECT_TRUE(receipt_exists(kept));

    // A JSON number names one receipt.
    reply = server().post("/api/pedidos/zap_recebimento", R"({"idrec":)" + str(kept) + "}");
    EXPECT_EQ(reply.status, 200);
    EXPECT_FALSE(receipt_exists(kept));

    // Without "idrec" the receipt with key 0 is the one deleted.
    sql("INSERT INTO Recebimento (IdRec, Documento) VALUES (0, 'ZERO')");
    // Shows that an empty body object removes the one receipt with key 0 and nothing else.
    const long long other = new_receipt();
    reply = server().post("/api/pedidos/zap_recebimento", "{}");
    EXPECT_EQ(reply.status, 200);
    EXPECT_FALSE(receipt_exists(0));
    EXPECT_TRUE(receipt_exists(other));
}

TEST(DeleteReceipts, BadInputOrRefusedStatementDeletesNothing) {
    (void)server();
    // The row to be refused is created second and listed second, so the deletion of `a` could
    // already have taken place when the refusal comes.
    const long long a = new_receipt(), refused = new_receipt("REFUSE");
    const std::string list = str(a) + "," + str(refused);
    // The first three lists begin with a valid key and fail at a later one, so the whole list must
    // be converted before the first deletion. Spaces are trimmed only at the ends of a key: in "5
    // 7" the inner space makes the entire piece invalid.
    const std::vector<Refused> cases{
        {R"({"idrec":")" + str(a) + R"(,abc"})", "'abc' is not a valid integer value"},
        {R"({"idrec":")" + str(a) + R"(,,1"})", "'' is not a valid integer value"},
        {R"({"idrec":")" + str(a) + R"( 7"})", "'" + str(a) + " 7' is not a valid integer value"},
        {R"({"idrec":null})", ""},
        {"[]", "Formato do JSON Inválido!"},
        {"", "Formato do JSON Inválido!"},
    };
    expect_refused("/api/pedidos/zap_recebimento", cases, [&] { return receipt_exists(a); });

    sql("CREATE TRIGGER refuse_receipt_delete BEFORE DELETE ON Recebimento WHEN OLD.Documento = 'REFUSE' "
        "BEGIN SELECT RAISE(ABORT, 'refused by the test'); END");
    const auto reply = server().post("/api/pedidos/zap_recebimento", R"({"idrec":")" + list + R"("})");
    sql("DROP TRIGGER refuse_receipt_delete");
    EXPECT_EQ(reply.status, 500);
    // Both receipts are still there, so the refusal of one undoes the whole command.
    EXPECT_TRUE(receipt_exists(a) && receipt_exists(refused));
}

// SQL Server takes at most 2,100 parameters in one request, one per listed key here. A
// longer list is refused with its message before the command begins a transaction: it
// answers at once even while another writer holds the database.
const std::string too_many_parameters =
    "The incoming request has too many parameters. The server supports a maximum of 2100 parameters. "
    "Reduce the number of parameters and resend the request.";

// `first` followed by keys that name nothing, `items` in all.
std::string key_list(long long first, int items) {
    std::string list = str(first);
    // The filler key repeats and still counts each time: 2,101 entries with only two different
    // values are refused. It also stays within a 32-bit integer, whose maximum is 2147483647, so
    // conversion does not fail first.
    for (int i = 1; i < items; ++i) list += ",2147483000";
    return list;
}

// Holds the embedded database's write lock while it lives.
class WriterHoldingTheDatabase {
public:
    // `BEGIN IMMEDIATE` takes the write lock at once, while a plain `BEGIN` would wait for the
    // first write. It uses a connection of its own, separate from the server's. If opening or
    // locking fails, `locked_` stays false, and the test has to check it.
    WriterHoldingTheDatabase() {
        sqlite3_open_v2(server().database().c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr);
        locked_ = sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK;
    }
    // Nothing is written while the lock is held, so the rollback only releases it. Closing then
    // frees the connection this object owns.
    ~WriterHoldingTheDatabase() {
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        sqlite3_close(db_);
    }
    bool locked() const { return locked_; }

private:
    sqlite3* db_ = nullptr;
    bool locked_ = false;
};

TEST(KeyListCommands, ListsUpToTheServersParameterLimitRunLongerOnesAreRefused) {
    const auto& f = purchases();
    const long long receipt = new_receipt(), kept_receipt = new_receipt();
    // Exactly 2,100 keys, the largest list that runs; the next call sends one more.
    auto reply = server().post("/api/pedidos/zap_recebimento", R"({"idrec":")" + key_list(receipt, 2100) + R"("})");
    EXPECT_EQ(reply.status, 200) << reply.body;
    EXPECT_FALSE(receipt_exists(receipt));
    expect_refused("/api/pedidos/zap_recebimento",
                   {{R"({"idrec":")" + key_list(kept_receipt, 2101) + R"("})", too_many_parameters}},
                   [&] { return receipt_exists(kept_receipt); });

    // The state is a parameter too.
    const long long order = insert("INSERT INTO Pedidos (Num_Pedido, IdPess, EstadoPD) VALUES (990601, " +
                                   str(f.supplier) + ", 2)");
    const auto state = [&] { return sql("SELECT EstadoPD FROM Pedidos WHERE IdPedido = " + str(order)); };
    // 2,099 keys and the state make 2,100 parameters, which is allowed. Below, 2,100 keys and the
    // state make 2,101.
    reply = server().post("/api/lst_pedidos_001/change_status",
                          R"({"idpedido":")" + key_list(order, 2099) + R"(","status":3})");
    EXPECT_EQ(reply.status, 200) << reply.body;
    EXPECT_EQ(state(), "3");
    expect_refused("/api/lst_pedidos_001/change_status",
                   {{R"({"idpedido":")" + key_list(order, 2100) + R"(","status":4})", too_many_parameters}},
                   [&] { return state() == "3"; });

    // Declared after all statements of this test that write, since they would be held up by the
    // lock. It is released when the test ends, even if a check fails.
    WriterHoldingTheDatabase writer;
    ASSERT_TRUE(writer.locked());
    // The text of the message is the proof here: a command that had tried to begin its transaction
    // would have met the lock and answered something else. The row check is therefore a constant.
    expect_refused("/api/pedidos/zap_recebimento",
                   {{R"({"idrec":")" + key_list(kept_receipt, 40000) + R"("})", too_many_parameters}},
                   [] { return true; });
}

// --- GET /api/lst_pedidos_001 and /npages ------------------------------------------------------

TEST(OrderStateList, EveryOrderWithACustomerNewestFirst) {
    purchases();
    // An order whose customer row is missing: left out of the list, counted by the counter.
    const long long orphan = insert("INSERT INTO Pedidos (Num_Pedido, IdPess, EstadoPD) VALUES (990201, 999999, 1)");
    // Mirrors the list's join as a condition, so the order without a customer row drops out of the
    // expected keys too.
    const std::string with_customer = "SELECT IdPedido AS k FROM Pedidos WHERE IdPess IN (SELECT IdPess FROM PessoaFJ)";
    auto data = get_rows("/api/lst_pedidos_001");
    EXPECT_EQ(joined_column(data, "idpedido"), expected(with_customer + " ORDER BY IdPedido DESC LIMIT 10"));
    EXPECT_EQ(joined_column(get_rows("/api/lst_pedidos_001?offset=3&fetch=4"), "idpedido"),
              expected(with_customer + " ORDER BY IdPedido DESC LIMIT 4 OFFSET 3"));
    // The array is a temporary, but it lives until the end of this statement, so the reference
    // returned by `row_where` is still valid when read.
    EXPECT_EQ(
        row_where(get_rows("/api/lst_pedidos_001?fetch=100"), "idpedido", purchases().order).at("rplanta").as_string(),
        "Empresa E2E Ltda");

    // Includes the order without a customer row, because the counter does not join the customers.
    // Adding 9 before dividing by 10 rounds up.
    const long long all = std::stoll(sql("SELECT COUNT(*) FROM Pedidos"));
    EXPECT_EQ(server().get("/api/lst_pedidos_001/npages").body, R"({"data":[{"npages":)" + str((all + 9) / 10) + "}]}");
    // Here `status` is the state itself, so 1 means EstadoPD = 1, whereas in the other order list
    // `status=1` selects state 0.
    const long long accepted = std::stoll(sql("SELECT COUNT(*) FROM Pedidos WHERE EstadoPD = 1"));
    // The counter ignores the offset, so 'zz' passes, and it divides by the `fetch` of 3, rounding
    // up by adding 2.
    EXPECT_EQ(server().get("/api/lst_pedidos_001/npages?status=1&fetch=3&offset=zz").body,
              R"({"data":[{"npages":)" + str((accepted + 2) / 3) + "}]}");
    // Removed so that later comparisons do not have to account for it.
    sql("DELETE FROM Pedidos WHERE IdPedido = " + str(orphan));
}

TEST(OrderStateList, StatesByNameNewestYearAndNumberFirst) {
    const auto& f = purchases();
    // All these orders have the year 2031, so within a state the number decides between them. The
    // fixture's own order in state 3 has the same year and the lower number 990001, and so comes
    // after both.
    const auto order_in = [&](int state, int number) {
        return insert("INSERT INTO Pedidos (Num_Pedido, IdPess, EstadoPD, AnoP) VALUES (" + str(number) + ", " +
                      str(f.supplier) + ", " + str(state) + ", 2031)");
    };
    struct Case {
        int state;
        std::string name;
    };
    // States 7 and 8 have no name and must give an empty text, not a null, since `as_string` would
    // throw on a null.
    const Case cases[] = {{0, "Preparação"}, {1, "Aceita"},    {2, "Passado"},   {3, "Lançado"}, {4, "Suspenso"},
                          {5, "Curso"},      {6, "Terminado"}, {9, "Cancelado"}, {7, ""},        {8, ""}};
    for (const auto& c : cases) {
        const long long older = order_in(c.state, 990301), newer = order_in(c.state, 990302);
        const auto data = get_rows("/api/lst_pedidos_001?fetch=100&status=" + str(c.state));
        // Guards the two indexed reads that follow.
        ASSERT_GE(data.size(), 2u) << c.state;
        EXPECT_EQ(data[0].at("idpedido").as_int64(), newer) << c.state;
        EXPECT_EQ(data[1].at("idpedido").as_int64(), older) << c.state;
        for (const auto& row : data) EXPECT_EQ(row.at("destado").as_string(), c.name) << c.state;
        EXPECT_EQ(joined_column(data, "idpedido"),
                  expected("SELECT IdPedido AS k FROM Pedidos WHERE EstadoPD = " + str(c.state) +
                           " AND IdPess IN (SELECT IdPess FROM PessoaFJ) ORDER BY AnoP DESC, Num_Pedido DESC LIMIT 100"));
        // The pair is removed within the loop, so each state starts without leftovers from the one
        // before.
        sql("DELETE FROM Pedidos WHERE IdPedido IN (" + str(older) + ", " + str(newer) + ")");
    }
}

TEST(OrderStateList, BadStateTakesTheFailurePath) {
    // The counter does convert the state, so '1.5' fails there as well, although it ignores a bad
    // offset.
    for (const std::string target :
         {"/api/lst_pedidos_001?status=abc", "/api/lst_pedidos_001/npages?status=1.5", "/api/lst_pedidos_001?offset=z"}) {
        const auto reply = server().get(target);
        EXPECT_EQ(reply.status, 200);
        EXPECT_EQ(reply.body, failure_prefix) << target;
    }
    const auto reply = server().get("/api/lst_pedidos_001?status=2&offset=-1");
    // A negative offset is a valid integer and gets as far as the database, so the failed
    // statement follows the prefix. It shows the placeholder `:p1`, not the state that was sent.
    EXPECT_EQ(reply.body.rfind(failure_prefix + "SELECT PD.IdPedido, ", 0), 0u) << reply.body;
    EXPECT_NE(reply.body.find(" WHERE (PD.EstadoPD = :p1) ORDER BY PD.AnoP DESC, PD.Num_Pedido DESC OFFSET -1 ROWS "
                              "FETCH NEXT 10 ROWS ONLY"),
              std::string::npos)
        << reply.body;
}

TEST(OrderStateList, ReadByKey) {
    const auto& f = purchases();
    const auto reply = server().get("/api/lst_pedidos_001/" + str(f.order));
    ASSERT_EQ(reply.status, 200) << reply.body;
    // A read by key gives `data` as a single object, where the lists give an array.
    EXPECT_EQ(json::parse(reply.body).at("data").at("num_pedido").as_int64(), 990001);
    EXPECT_EQ(server().get("/api/lst_pedidos_001/987654").status, 404);
}

// --- POST /api/lst_pedidos_001/change_status -----------------------------------------------------

TEST(ChangeOrderState, MovesTheListedOrders) {
    const auto& f = purchases();
    // Raised before each use, so the orders get the numbers 990401, 990402 and so on.
    int number = 990400;
    const auto new_order = [&] {
        return insert("INSERT INTO Pedidos (Num_Pedido, IdPess, EstadoPD) VALUES (" + str(++number) + ", " +
                      str(f.supplier) + ", 0)");
    };
    const auto state_of = [](long long key) { return sql("SELECT EstadoPD FROM Pedidos WHERE IdPedido = " + str(key)); };
    const long long a = new_order(), b = new_order(), c = new_order(), untouched = new_order();

    auto reply = server().post("/api/lst_pedidos_001/change_status",
                               R"({"idpedido":")" + str(a) + ", " + str(b) + " ," + str(c) + R"(","status":6})");
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.body, "");
    // The states are texts and are joined, not added: three times "6" for the listed orders and
    // "0" for the one left out.
    EXPECT_EQ(state_of(a) + state_of(b) + state_of(c) + state_of(untouched), "6660");

    // "status" defaults to 1, any integer is taken.
    reply = server().post("/api/lst_pedidos_001/change_status", R"({"idpedido":")" + str(a) + R"("})");
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(state_of(a), "1");
    // Both kinds of value are accepted for both fields: here the key is a JSON number and the
    // state a text.
    reply = server().post("/api/lst_pedidos_001/change_status", R"({"idpedido":)" + str(b) + R"(,"status":"7"})");
    EXPECT_EQ(state_of(b), "7");

    // "idpedido" defaults to 0: the order with key 0.
    sql("INSERT INTO Pedidos (IdPedido, Num_Pedido, EstadoPD) VALUES (0, 990402, 0)");
    reply = server().post("/api/lst_pedidos_001/change_status", R"({"status":4})");
    EXPECT_EQ(reply.status, 200);
    // "4" for the order with key 0, followed by "0" for the order that was not listed.
    EXPECT_EQ(state_of(0) + state_of(untouched), "40");
    // Removed so that no order with key 0 is left for a later request that relies on the default.
    sql("DELETE FROM Pedidos WHERE IdPedido = 0");
}

TEST(ChangeOrderState, BadInputOrRefusedStatementChangesNothing) {
    const auto& f = purchases();
    const long long a = insert("INSERT INTO Pedidos (Num_Pedido, IdPess, EstadoPD) VALUES (990501, " + str(f.supplier) +
                               ", 2)");
    const long long b = insert("INSERT INTO Pedidos (Num_Pedido, IdPess, EstadoPD) VALUES (990502, " + str(f.supplier) +
                               ", 2)");
    const std::string both = str(a) + "," + str(b);
    // Both orders start in state 2, so the joined text is "2,2" whichever row is read first.
    const std::string states = "SELECT group_concat(EstadoPD) FROM Pedidos WHERE IdPedido IN (" + both + ")";
    // Each list names at least one real order, so a partial change would show. An empty message
    // leaves the error text for an array as state unchecked. 300 is a valid integer but exceeds
    // 255, the maximum of a tinyint.
    const std::vector<Refused> cases{
        {R"({"idpedido":")" + str(a) + R"(,x","status":5})", "'x' is not a valid integer value"},
        {R"({"idpedido":")" + both + R"(","status":"cinco"})", "'cinco' is not a valid integer value"},
        {R"({"idpedido":")" + both + R"(","status":[5]})", ""},
        {"[]", "Formato do JSON Inválido!"},
        {R"({"idpedido":")" + both + R"(","status":300})",
         "Arithmetic overflow error converting expression to data type tinyint."},
    };
    expect_refused("/api/lst_pedidos_001/change_status", cases, [&] { return sql(states) == "2,2"; });

    // Refuses the update of the second order only, so the unchanged state of the first shows that
    // the command takes effect for all listed orders or for none.
    sql("CREATE TRIGGER refuse_state BEFORE UPDATE ON Pedidos WHEN OLD.Num_Pedido = 990502 "
        "BEGIN SELECT RAISE(ABORT, 'refused by the test'); END");
    const auto reply = server().post("/api/lst_pedidos_001/change_status", R"({"idpedido":")" + both + R"(","status":5})");
    sql("DROP TRIGGER refuse_state");
    EXPECT_EQ(reply.status, 500);
    EXPECT_EQ(sql(states), "2,2");
}

}  // namespace
