// Stock routes over HTTP on the demo database: sub-lots and their balancing, moves and
// issues, stock locations, warehouses, and inventory counting. Fixture rows use keys
// from 9000 up, above everything the small demo database holds.
#include <gtest/gtest.h>

#include <boost/json.hpp>

#include <algorithm>
#include <map>
#include <set>

#include "controllers/command_body.hpp"
#include "controllers/controller.hpp"
#include "e2e/controllers_server.hpp"
#include "e2e/e2e_json.hpp"

namespace {
using namespace tovrel;
using namespace e2e;
namespace json = boost::json;

// Turns the one value that a statement yields into a double. std::stod throws when the text does
// not begin with a number, so an empty result ends the calling test with an exception instead of
// passing as 0.
double number_of(std::string_view statement) { return std::stod(sql(statement)); }

// Takes one integer field out of each row and keeps the row order, so a caller can compare both
// the keys and their sequence with a plain vector. An empty array gives an empty vector, which is
// how the "nothing listed" cases are written.
std::vector<std::int64_t> column(const json::array& rows, std::string_view key) {
    std::vector<std::int64_t> out;
    for (const auto& r : rows) out.push_back(integer(r.at(key)));
    return out;
}

// Rows shared by every test, added once. Products 9001 (listed, receipt 9001 with note
// 4711 and receipt 9003 without one), 9002 (management 5, never listed) and 9003 (the
// product that moves and issues touch, receipt 9010); locations 9001 and 9002 ordinary,
// 9003 quality-blocked; user 9001. Receipt 9011 is of product 9002.
void ensure_fixture() {
    // The initialiser of a function-local static runs once per process, so the inserts with their
    // fixed keys are not repeated when the next test calls this function again.
    static const bool added = [] {
        // The stored balances agree with the stock-card lines inserted after them: sub-lot 9002
        // holds 5 - 1 = 4 and sub-lot 9004 holds 3 - 3 = 0. Keep the two in step when a row
        // changes, because list tests expect these balances and a balancing run recomputes them
        // from the created quantity and the lines whose NO_CC is the sub-lot key.
        for (const char* statement : {
                 "INSERT INTO Produtos (IdProd, Produto, DESCR, Gestao, Estoque, Und, HFase) VALUES "
                 "(9001, 'E2E-STK', 'Parafuso teste', 1, 100, 'PC', 0), (9002, 'E2E-PAI', 'Conjunto', 5, 0, 'PC', 0), "
                 "(9003, 'E2E-MOV', 'Chapa teste', 2, 100, 'KG', 30)",
                 "INSERT INTO NFs (IdNF, NF, Emissao) VALUES (9001, 4711, '2024-03-01 00:00:00.000')",
                 "INSERT INTO Kardex (IdKardex, IdRec, IdProd, [NºLote], IdNFK, Documento, Data, Qtd) VALUES "
                 "(9001, 9001, 9001, 77, 9001, 'REC-9001', '2024-03-02 08:00:00.000', 40), "
                 "(9002, 9002, 9002, 78, 0, 'REC-9002', '2024-03-02 09:00:00.000', 2), "
                 "(9003, 9003, 9001, 79, 0, 'REC-9003', '2024-03-03 08:00:00.000', 6), "
                 "(9010, 9010, 9003, 80, 9001, 'REC-9010', '2024-03-04 08:00:00.000', 500), "
                 "(9011, 9011, 9002, 81, 0, 'REC-9011', '2024-03-05 08:00:00.000', 8)",
                 "INSERT INTO Kardex_Local (IdKLC, LocalCode, Descricao, xAlmox) VALUES "
                 "(9001, 'E2E-B', 'Corredor B', 0), (9002, 'E2E-A', 'Corredor A', 0), (9003, 'E2E-Q', 'Quarentena', 1)",
                 "INSERT INTO Kardex_SubLote (IdKSL, IdKardex, IdRec, Qtd_CSM, Qtd_Saldo, IdKLC, eTipo) VALUES "
                 "(9001, 9001, 9001, 10, 10, 9001, 0), (9002, 9001, 9001, 5, 4, 9001, 0), "
                 "(9003, 9001, 9001, 8, 8, 9002, 0), (9004, 9001, 9001, 3, 0, -1, 0), "
                 "(9005, 9003, 9003, 6, 6, 9001, 1), (9006, 9002, 9002, 2, 2, 9002, 0)",
                 "INSERT INTO Kardex (IdProd, NO_CC, Qtd) VALUES (9001, 9002, -1), (9001, 9004, -3)",
                 "INSERT INTO Usuarios (IdUser, Registro, Nome) VALUES (9001, 'R9001', 'Ana Teste')",
             })
            sql(statement);
        return true;
    }();
    (void)added;
}

// The rows of ensure_fixture stay in the database from one test to the next, with no clean-up in
// between. A test that changes a sub-lot therefore creates one under a key of its own, such as
// 9101 or 9201, and leaves 9001 to 9006 as the list tests expect them.
class Stock : public ::testing::Test {
protected:
    void SetUp() override { ensure_fixture(); }
};

// --- routes ---------------------------------------------------------------------

TEST_F(Stock, RoutesInDeclarationOrder) {
    // The action names are compared as a sequence, so a route that is added, dropped or moved
    // within its controller fails the test even when each address still answers.
    struct Expected {
        std::string_view controller;
        std::vector<std::string_view> actions;
    };
    const Expected expected[] = {
        {"TLotesController",
         {"GetLotes", "GetSubLote", "GetSubLotesComSaldo", "GetLotesNPages", "GetLotesByID", "UpdateLotesByID",
          "DeleteLotes", "CreateLotes", "BulkCreateLotes", "UPLoteVaga", "NovoSubLote"}},
        {"TKardex_SubLoteController",
         {"GetKardex_SubLote", "GetKardex_SubLoteNPages", "GetKardex_SubLoteLook", "GetKardex_SubLoteByID",
          "UpdateKardex_SubLoteByID", "DeleteKardex_SubLote", "CreateKardex_SubLote", "BulkCreateKardex_SubLote"}},
        {"TKardex_LocalController",
         {"GetKardex_Local", "GetKardex_LocalNPages", "GetKardex_LocalByID", "UpdateKardex_LocalByID",
          "DeleteKardex_Local", "CreateKardex_Local", "BulkCreateKardex_Local"}},
        {"TAlmoxarifadosController",
         {"GetAlmoxarifados", "GetAlmoxarifadosNPages", "GetAlmoxarifadosByID", "UpdateAlmoxarifadosByID",
          "DeleteAlmoxarifados", "CreateAlmoxarifados", "BulkCreateAlmoxarifados"}},
        {"TInventarioController",
         {"GetInventario", "GetDatas", "GetInventariouETQ", "GetAutores", "GetInventarioNPages", "GetInventarioByID",
          "UpdateInventarioByID", "DeleteInventario", "CreateInventario", "BulkCreateInventario", "NovaUD", "NovoLOTE"}},
    };
    const auto& all = controllers::all_controllers();
    for (const auto& e : expected) {
        const auto it = std::find_if(all.begin(), all.end(), [&](const auto& c) { return c->class_name == e.controller; });
        // Has to be the stopping form of the check: the following lines dereference the iterator,
        // which must not happen when it is the end of the list.
        ASSERT_NE(it, all.end()) << e.controller;
        std::vector<std::string_view> actions;
        for (const auto& r : (*it)->actions) actions.push_back(r.name);
        EXPECT_EQ(actions, e.actions) << e.controller;
        EXPECT_TRUE(web::fixed_get_paths_come_first(**it)) << e.controller;
    }
    // The named paths win over the key route.
    EXPECT_EQ(server().get("/api/lotes/npages").body.rfind(R"({"data":[{"npages":)", 0), 0u);
    // Had the key route taken this address, "autores" would have been read as a key value.
    EXPECT_EQ(server().get("/api/inventario/autores").status, 200);
}

// --- sub-lot lists ----------------------------------------------------------------

TEST_F(Stock, SubLotListLoadsEveryColumnOfItsRows) {
    auto rows = data_rows(server().get("/api/lotes?idksl=9002"));
    // Stops the test before rows[0] is read from an empty list.
    ASSERT_EQ(rows.size(), 1u);
    const auto& row = rows[0].as_object();
    EXPECT_EQ(integer(row.at("nf")), 4711);
    EXPECT_FALSE(row.at("emissao").is_null());
    EXPECT_EQ(integer(row.at("idksl")), 9002);
    EXPECT_EQ(integer(row.at("idnfk")), 9001);
    EXPECT_EQ(integer(row.at("idklc")), 9001);
    EXPECT_EQ(number(row.at("qtd_csm")), 5);
    EXPECT_EQ(number(row.at("qtd_saldo")), 4);
    EXPECT_EQ(text_of(row.at("produto")), "E2E-STK");
    EXPECT_EQ(integer(row.at("gestao")), 1);

    // Without the key: every sub-lot with a stock-card line, in key order, a page of 10.
    rows = data_rows(server().get("/api/lotes"));
    // No "fetch" is given, so the default page applies. The check needs at least 10 sub-lots in
    // the database.
    EXPECT_EQ(rows.size(), 10u);
    const auto keys = column(rows, "idksl");
    EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));

    // An exact key still gives its single row when "fetch" asks for far more than a page.
    rows = data_rows(server().get("/api/lotes?idksl=9001&offset=0&fetch=500"));
    EXPECT_EQ(column(rows, "idksl"), std::vector<std::int64_t>{9001});
}

// List routes report a failure inside a reply of status 200. The body is the bare prefix when a
// parameter cannot be read, and the prefix followed by the whole statement when the database
// refuses it. Expected bodies are compared in full, so any change to a column, join, condition or
// order of these statements has to be repeated here.
TEST_F(Stock, ListFailurePaths) {
    struct Case {
        std::string target, body;
    };
    // The negative offsets serve to make the statement visible, and the texts then show what was
    // done with the parameters. Key values appear as :p1 and :p2 rather than as their text,
    // "fetch" 300 has become 200 for warehouses, and 60 has become 50 for the inventory dates.
    const Case cases[] = {
        // A key value that is not an integer fails before anything is assembled.
        {"/api/lotes?idksl=abc", failure_prefix},
        {"/api/lotes/sublote?idksl=9x", failure_prefix},
        {"/api/lotes/sublotes_comsaldo?idprod=1.5", failure_prefix},
        {"/api/kardex_sublote/look?idrec=abc", failure_prefix},
        {"/api/kardex_local?idklc=A01", failure_prefix},
        {"/api/inventario?idud=x", failure_prefix},
        {"/api/inventario/datas?iddi=x", failure_prefix},
        {"/api/inventario/inventariou_etq?idksl=x", failure_prefix},
        {"/api/inventario/autores?iddi=x", failure_prefix},
        {"/api/lotes?offset=abc", failure_prefix},
        // A negative offset is refused by the database once the statement stands.
        {"/api/lotes?offset=-1",
         failure_prefix +
             "SELECT NFs.NF, NFs.Emissão AS Emissao, Kardex_SubLote.IdKSL, Kardex.IdNFK, Kardex_SubLote.IdKLC, "
             "Kardex_SubLote.Qtd_CSM, Kardex_SubLote.Qtd_Saldo, Kardex_SubLote.IdRec, Produtos.Produto, Produtos.Gestão AS "
             "Gestao FROM Kardex_SubLote INNER JOIN Kardex ON Kardex_SubLote.IdKardex = Kardex.IdKardex INNER JOIN Produtos "
             "ON Kardex.IdProd = Produtos.IdProd LEFT OUTER JOIN NFs ON Kardex.IdNFK = NFs.IdNF WHERE "
             "(Kardex_SubLote.IdKSL > 0) ORDER BY Kardex_SubLote.IdKSL OFFSET -1 ROWS FETCH NEXT 10 ROWS ONLY"},
        {"/api/lotes/sublote?idksl=9001&offset=-2&fetch=5",
         failure_prefix +
             "SELECT NFs.NF, NFs.Emissão AS Emissao, KSL.IdKSL, Kardex.IdNFK, KSL.IdKLC, KSL.Qtd_CSM, KSL.Qtd_Saldo, "
             "Produtos.Produto, Produtos.Gestão AS Gestao FROM Kardex_SubLote AS KSL INNER JOIN Kardex ON KSL.IdRec = "
             "Kardex.IdRec INNER JOIN Produtos ON Kardex.IdProd = Produtos.IdProd LEFT OUTER JOIN NFs ON Kardex.IdNFK = "
             "NFs.IdNF WHERE (KSL.IdKSL = :p1) AND (Produtos.Gestão IN (1, 2, 3, 70, 99)) ORDER BY KSL.IdKSL OFFSET -2 ROWS "
             "FETCH NEXT 5 ROWS ONLY"},
        {"/api/kardex_sublote?offset=-1",
         failure_prefix +
             "SELECT IdKSL, IdKardex, Qtd_CSM, Data_CSM, Usuario_CSM, DataIMP_CSM, IdResSL, Cod128, IdPessSL, nCJTs, IdRec, "
             "IdKLC, Obs, Qtd_scrap FROM Kardex_SubLote WHERE (IdRec LIKE :p1) ORDER BY IdKSL OFFSET -1 ROWS FETCH NEXT 10 "
             "ROWS ONLY"},
        {"/api/kardex_sublote/look?idrec=9001&offset=-1",
         failure_prefix +
             "SELECT DISTINCT Kardex_Local.IdKLC, Kardex_Local.LocalCode, Kardex_Local.Descricao FROM Kardex_SubLote INNER "
             "JOIN Kardex_Local ON Kardex_SubLote.IdKLC = Kardex_Local.IdKLC WHERE (Kardex_SubLote.IdRec = :p1) ORDER BY "
             "Kardex_Local.LocalCode OFFSET -1 ROWS FETCH NEXT 10 ROWS ONLY"},
        {"/api/kardex_local?idklc=1&localcode=A&offset=-1",
         failure_prefix + "SELECT IdKLC, LocalCode, Descricao FROM Kardex_Local WHERE (IdKLC = :p1) AND (LocalCode = :p2) ORDER BY IdKLC "
                          "OFFSET -1 ROWS FETCH NEXT 10 ROWS ONLY"},
        {"/api/almoxarifados?idalmox=1&offset=-1&fetch=300",
         failure_prefix + "SELECT IdAlmox, Almoxarifado, Num_almox, Qtd_requisicao, Qtd_devolucao, Qtd_ordemcompra FROM Almoxarifados "
                          "WHERE (IdAlmox LIKE :p1) ORDER BY IdAlmox OFFSET -1 ROWS FETCH NEXT 200 ROWS ONLY"},
        {"/api/inventario?iddi=9001&idksl=0&offset=-1",
         failure_prefix +
             "SELECT INV.IdInv, INV.IdDI, Produtos.Produto, Produtos.DESCR, Produtos.Gestão AS Gestao, INV.Qtd, INV.Fase, "
             "INV.Pagina, INV.NºOperação AS Num_Opera, INV.CIMat, INV.CIProc, INV.IdUD, INV.IdKSL, CASE INV.Fase WHEN 0 THEN "
             "'Processo (Fábrica1)' WHEN 1 THEN 'Processo (Fábrica2)' WHEN 2 THEN 'Pronto (Estoque)' WHEN 3 THEN 'Em "
             "Terceiros' WHEN 4 THEN 'De Terceiros' WHEN 5 THEN 'Qualidade' ELSE 'Desconhecido' END AS Local FROM "
             "Inventário AS INV INNER JOIN Produtos ON INV.IdProd = Produtos.IdProd WHERE (INV.IdDI = :p1) AND (INV.IdKSL "
             "= :p2) ORDER BY INV.IdInv OFFSET -1 ROWS FETCH NEXT 10 ROWS ONLY"},
        {"/api/inventario/datas?offset=-1&fetch=60",
         failure_prefix +
             "SELECT DataInv.IdDI, DataInv.DataInv, DataInv.Consolida, DataInv.Num_livro, MIN(Inventário.DataI) AS Inicio, "
             "MAX(Inventário.DataI) AS Fim, COUNT(Inventário.IdInv) AS Registros FROM Inventário RIGHT OUTER JOIN DataInv ON "
             "Inventário.IdDI = DataInv.IdDI WHERE (DataInv.IdDI > 0) GROUP BY DataInv.IdDI, DataInv.DataInv, "
             "DataInv.Consolida, DataInv.Num_livro ORDER BY DataInv.IdDI DESC OFFSET -1 ROWS FETCH NEXT 50 ROWS ONLY"},
    };
    for (const auto& c : cases) {
        const auto reply = server().get(c.target);
        EXPECT_EQ(reply.status, 200) << c.target;
        EXPECT_EQ(reply.body, c.body) << c.target;
    }
}

// --- balancing ------------------------------------------------------------------

// A sub-lot of receipt 9010 created with `created`, whose stock card holds `issues`.
void sub_lot_with_issues(int key, double created, const std::vector<double>& issues, int location = 9001,
                         double stale_balance = 999) {
    // The stored balance defaults to 999, which no case expects as a result, so a test that reads
    // a balance afterwards can tell a recomputed value from one left alone. Numbers are written
    // with std::to_string, which keeps six decimals: 0.01 goes in as 0.010000, but anything finer
    // would be rounded.
    sql("INSERT INTO Kardex_SubLote (IdKSL, IdKardex, IdRec, Qtd_CSM, Qtd_Saldo, IdKLC) VALUES (" +
        std::to_string(key) + ", 9010, 9010, " + std::to_string(created) + ", " + std::to_string(stale_balance) + ", " +
        std::to_string(location) + ")");
    // NO_CC ties a stock-card line to the sub-lot, and issues carry a negative quantity. Adding
    // them to the created quantity gives the balance, as in 10 + (-4) + (-1.5) = 4.5.
    for (double q : issues)
        sql("INSERT INTO Kardex (IdProd, NO_CC, Qtd) VALUES (9003, " + std::to_string(key) + ", " + std::to_string(q) + ")");
}

// Reads the stored row directly, past the routes, so a test can compare what was answered with
// what was kept. A location of -1 means that the sub-lot lies nowhere.
std::pair<double, int> balance_and_location(int key) {
    const std::string k = std::to_string(key);
    return {number_of("SELECT Qtd_Saldo FROM Kardex_SubLote WHERE IdKSL = " + k),
            static_cast<int>(sql_integer("SELECT IdKLC FROM Kardex_SubLote WHERE IdKSL = " + k))};
}

TEST_F(Stock, SubLotDetailBalancesFirst) {
    struct Case {
        int key;
        double created;
        std::vector<double> issues;
        double balance;
        int location;
    };
    // The write-off depends on there being issues. With 10 created and 9.99 issued the remaining
    // 0.01 becomes 0 and the location is given up, while 0.01 created and never issued stays a
    // balance of 0.01 on its location.
    const Case cases[] = {
        {9101, 10, {-4, -1.5}, 4.5, 9001},  // created plus the issues
        {9102, 10, {-9.99}, 0, -1},         // a residue of 0.01 is written off
        {9103, 10, {-10}, 0, -1},           // used up
        {9104, 10, {-8, -4}, 0, -1},        // issued beyond what it held: never below 0
        {9105, 0.01, {}, 0.01, 9001},       // no issue: the created quantity, however small
        {9106, 10, {-3, 3}, 10, 9001},      // a return puts it back
    };
    // Each sub-lot is created, requested and checked before the next one exists. The order matters
    // for 9105: it ends with a balance of 0.01, and a later request may take such a sub-lot off
    // its location through the table-wide step that the test with sub-lot 9121 expects.
    for (const auto& c : cases) {
        sub_lot_with_issues(c.key, c.created, c.issues);
        const auto rows = data_rows(server().get("/api/lotes/sublote?idksl=" + std::to_string(c.key)));
        ASSERT_EQ(rows.size(), 1u) << c.key;
        EXPECT_NEAR(number(rows[0].at("qtd_saldo")), c.balance, 1e-6) << c.key;
        EXPECT_EQ(integer(rows[0].at("idklc")), c.location) << c.key;
        EXPECT_EQ(integer(rows[0].at("nf")), 4711);
        EXPECT_EQ(text_of(rows[0].at("produto")), "E2E-MOV");
        // The answer alone would not show that the new balance was stored, so the row is read
        // again from the table.
        const auto [balance, location] = balance_and_location(c.key);
        EXPECT_NEAR(balance, c.balance, 1e-6) << c.key;
        EXPECT_EQ(location, c.location) << c.key;
    }
}

TEST_F(Stock, SubLotDetailWithoutKeyOrWithBadKeyBalancesNothing) {
    // Balancing this sub-lot would give 10 - 2 = 8, so a stored 55 after each request proves that
    // it was not touched.
    sub_lot_with_issues(9110, 10, {-2}, 9001, 55);
    // The last two targets fix the order of work: both the key and the paging values are read
    // before balancing starts. A valid key with an unreadable offset must therefore leave the
    // balance alone too.
    for (const std::string target : {"/api/lotes/sublote", "/api/lotes/sublote?fetch=100",
                                     "/api/lotes/sublote?idksl=9110x", "/api/lotes/sublote?idksl=9110&offset=x"}) {
        server().get(target);
        EXPECT_EQ(balance_and_location(9110).first, 55) << target;
    }
    // Every listed row is of a product under management 1, 2, 3, 70 or 99.
    const auto rows = data_rows(server().get("/api/lotes/sublote?fetch=100"));
    // Without this check the loop below would pass on an empty list and prove nothing.
    EXPECT_FALSE(rows.empty());
    for (const auto& r : rows) EXPECT_TRUE(std::set<std::int64_t>({1, 2, 3, 70, 99}).count(integer(r.at("gestao"))));
}

TEST_F(Stock, SubLotDetailBalancesEvenWhenItListsNothing) {
    // Sub-lot 9120 belongs to a product that the list leaves out; another sub-lot's
    // residue leaves its location through the table-wide step.
    sql("INSERT INTO Kardex_SubLote (IdKSL, IdKardex, IdRec, Qtd_CSM, Qtd_Saldo, IdKLC) VALUES "
        "(9120, 9011, 9011, 4, 1, 9002), (9121, 9011, 9011, 4, 0.01, 9002)");
    // Both sub-lots belong to receipt 9011 of product 9002, whose management 5 is not among those
    // the list admits. The list is empty for that reason, not because the key is unknown.
    EXPECT_EQ(server().get("/api/lotes/sublote?idksl=9120").body, R"({"data":[]})");
    // The stored 1 becomes 4, the created quantity, because no issue refers to the sub-lot. With a
    // balance left it also keeps its location.
    EXPECT_EQ(balance_and_location(9120), std::make_pair(4.0, 9002));
    EXPECT_EQ(balance_and_location(9121).second, -1);
}

TEST_F(Stock, FailedBalancingLeavesNothingAndAnswersTheBarePrefix) {
    // The numbers are chosen to reach the write-off: 10 - 9.99 leaves 0.01, which makes the
    // balancing clear the location, and that is the update the trigger refuses. With a larger
    // remainder the trigger would not fire and the test would check nothing.
    sub_lot_with_issues(9130, 10, {-9.99}, 9001, 77);
    sql("CREATE TRIGGER refuse_write_off BEFORE UPDATE OF IdKLC ON Kardex_SubLote WHEN NEW.IdKSL = 9130 "
        "BEGIN SELECT RAISE(ABORT, 'refused by the test'); END");
    const auto reply = server().get("/api/lotes/sublote?idksl=9130");
    // Dropped before the checks, so that a failing check cannot leave the trigger behind for later
    // tests.
    sql("DROP TRIGGER refuse_write_off");
    EXPECT_EQ(reply.status, 200);
    // Unlike a refused list statement, a refused balancing step does not put its SQL into the
    // reply.
    EXPECT_EQ(reply.body, failure_prefix);
    // The first two balancing statements ran before the refusal; none of them stays.
    EXPECT_EQ(balance_and_location(9130), std::make_pair(77.0, 9001));
}

TEST_F(Stock, SubLotsWithBalanceByLocation) {
    // Product 9001: sub-lots 9001 (10) and 9002 (4) on E2E-B, 9003 (8) on E2E-A, all of
    // receipt 9001; 9004 is used up and 9005 is of another kind.
    auto rows = data_rows(server().get("/api/lotes/sublotes_comsaldo?idprod=9001"));
    // Product 9001 has five sub-lots, and three of them make up these two rows, one row for each
    // location. The second one on E2E-B is added to the first instead of being listed separately.
    ASSERT_EQ(rows.size(), 2u);
    // Keying the rows by location code keeps the sums below independent of the order of the rows.
    // The order is checked on its own afterwards.
    std::map<std::string, std::pair<std::int64_t, double>> by_location;
    for (const auto& r : rows) {
        by_location[text_of(r.at("localcode"))] = {integer(r.at("nsublotes")), number(r.at("ssaldo"))};
        EXPECT_EQ(text_of(r.at("documento")), "REC-9001");
        EXPECT_EQ(integer(r.at("nf")), 4711);
        EXPECT_EQ(text_of(r.at("descr")), "Parafuso teste");
    }
    // Two sub-lots lie here, with balances of 10 and 4. The created quantities would give 10 + 5 =
    // 15, so 14 shows that the balance is what gets summed.
    EXPECT_EQ(by_location["E2E-B"], std::make_pair(std::int64_t{2}, 14.0));
    EXPECT_EQ(by_location["E2E-A"], std::make_pair(std::int64_t{1}, 8.0));
    // Ordered by date, document, then location key: E2E-B (9001) before E2E-A (9002).
    EXPECT_EQ(text_of(rows[0].at("localcode")), "E2E-B");

    // "detail" 0: one row per sub-lot with its key.
    rows = data_rows(server().get("/api/lotes/sublotes_comsaldo?idprod=9001&detail=0"));
    // In this mode the field that otherwise counts sub-lots carries the sub-lot key. The keys are
    // sorted here, so the test fixes which sub-lots are listed but not their order.
    auto keys = column(rows, "nsublotes");
    std::sort(keys.begin(), keys.end());
    EXPECT_EQ(keys, (std::vector<std::int64_t>{9001, 9002, 9003}));

    // Any other "detail" counts; no product means product 0; management 5 is left out.
    EXPECT_EQ(data_rows(server().get("/api/lotes/sublotes_comsaldo?idprod=9001&detail=1")).size(), 2u);
    EXPECT_EQ(server().get("/api/lotes/sublotes_comsaldo").body, R"({"data":[]})");
    // Sub-lot 9006 of this product has a balance of 2, so it is the management that keeps it out
    // and not a lack of stock.
    EXPECT_EQ(server().get("/api/lotes/sublotes_comsaldo?idprod=9002").body, R"({"data":[]})");
}

TEST_F(Stock, PageCounters) {
    // The expected page counts are taken from the tables at run time, because other tests add rows
    // and the order of tests must not matter. The lot counter is compared with the table Lotes,
    // whereas the list at /api/lotes reads Kardex_SubLote.
    const auto lots = sql_integer("SELECT COUNT(*) FROM Lotes");
    const auto locations = sql_integer("SELECT COUNT(*) FROM Kardex_Local");
    const auto lines = sql_integer("SELECT COUNT(*) FROM [Inventário]");
    // Integer division rounded up: 101 rows in pages of 10 give (101 + 9) / 10 = 11, exactly 100
    // rows give 10, and no rows give 0 pages.
    const auto pages = [](std::int64_t rows, std::int64_t size) { return (rows + size - 1) / size; };
    struct Case {
        std::string target;
        std::int64_t npages;
    };
    // An encoded %25 arrives as the wildcard %. The pattern 1% then matches 1 + 10 + 100 = 111
    // keys, and (111 + 9) / 10 = 12 pages. That holds as long as the keys up to 199 are filled and
    // none from 1000 to 1999 exists. Receipt 9001 has four sub-lots, hence two pages of two.
    const Case cases[] = {
        {"/api/lotes/npages", pages(lots, 10)},
        {"/api/lotes/npages?idksl=12", 1},              // exactly 12, not 112
        {"/api/lotes/npages?idksl=1%25&fetch=10", 12},  // 1, 10-19, 100-199
        {"/api/lotes/npages?idksl=abc", 0},             // any text is a pattern
        {"/api/kardex_sublote/npages?idrec=9001&fetch=2", 2},
        {"/api/kardex_sublote/npages?idrec=900_&fetch=100", 1},
        {"/api/kardex_local/npages?localcode=E2E-A", pages(locations, 10)},  // the code plays no part
        {"/api/kardex_local/npages?idklc=9001&offset=x", 1},
        {"/api/inventario/npages?fetch=100", pages(lines, 100)},
        {"/api/inventario/npages?idinv=9999999", 0},
    };
    for (const auto& c : cases) {
        const auto rows = data_rows(server().get(c.target));
        ASSERT_EQ(rows.size(), 1u) << c.target;
        EXPECT_EQ(integer(rows[0].at("npages")), c.npages) << c.target;
    }
}

// --- moving a sub-lot -------------------------------------------------------------

struct StockLine {
    // The quantity is signed: negative for a block, positive for its reversal. The second value is
    // the product stock noted on the line, not the balance of the sub-lot.
    double quantity, stock_after;
    std::string supplier, document, unit, operator_text;
};

std::vector<StockLine> quality_lines(int key) {
    std::vector<StockLine> lines;
    // The blanks around the text matter. The one after the key keeps 920 from matching 9201. The
    // one before "Sub Lote" leaves out issue lines, whose document begins with those words, so
    // that only block and reversal lines are found.
    const std::string where = " FROM Kardex WHERE Documento LIKE '% Sub Lote Nº " + std::to_string(key) +
                              " %' ORDER BY IdKardex";
    const auto n = sql_integer("SELECT COUNT(*)" + where);
    for (std::int64_t i = 0; i < n; ++i) {
        // A statement yields one value at a time, so each field is fetched by a query of its own.
        // All of them must address the same line, which the fixed order by IdKardex together with
        // this offset ensures.
        const std::string row = " LIMIT 1 OFFSET " + std::to_string(i);
        lines.push_back({number_of("SELECT Qtd" + where + row), number_of("SELECT Saldo" + where + row),
                         sql("SELECT Fornecedor" + where + row), sql("SELECT Documento" + where + row),
                         sql("SELECT Unidade" + where + row), sql("SELECT Operador" + where + row)});
    }
    return lines;
}

// Sends the location as a JSON string and the other keys as numbers, so each call also exercises
// both spellings. The reply is 200 with an empty body even when nothing was moved, so callers have
// to look at the tables to learn what happened.
std::string move(int key, int location, int user = 9001) {
    const auto reply = server().post("/api/lotes/uplotevaga", R"({"idksl":)" + std::to_string(key) + R"(,"idklc":")" +
                                                                  std::to_string(location) + R"(","iduser":)" +
                                                                  std::to_string(user) + "}");
    EXPECT_EQ(reply.status, 200) << reply.body;
    EXPECT_EQ(reply.body, "");
    return reply.body;
}

TEST_F(Stock, MoveAcrossTheQualityAreaWritesBlockAndReversal) {
    sub_lot_with_issues(9201, 10, {-4}, 9001, 6);
    move(9201, 9003);  // ordinary -> blocked
    auto lines = quality_lines(9201);
    // Must stop on a wrong count, since the lines are indexed directly below.
    ASSERT_EQ(lines.size(), 1u);
    // The block takes out what the sub-lot still holds, 10 - 4 = 6, and not the 10 it was created
    // with. The stock noted on the line is the product's 100 less 6, which is 94.
    EXPECT_EQ(lines[0].quantity, -6);
    EXPECT_EQ(lines[0].stock_after, 94);
    EXPECT_EQ(lines[0].supplier, "Bloqueio da qualidade por coletor Lote Nº 80");
    EXPECT_EQ(lines[0].document, "Bloqueio da qualidade Sub Lote Nº 9201 NFe Nº 4711");
    EXPECT_EQ(lines[0].unit, "KG");
    EXPECT_EQ(lines[0].operator_text, "R9001/Ana Teste");
    // The move stamps the sub-lot with the register number and name of the user, in the same form
    // as on the stock-card line.
    EXPECT_EQ(sql("SELECT IdKLC || '|' || Usuario_LC FROM Kardex_SubLote WHERE IdKSL = 9201"), "9003|R9001/Ana Teste");
    EXPECT_NE(sql("SELECT DataIMP_CSM FROM Kardex_SubLote WHERE IdKSL = 9201"), "");
    // The move resets the balance and the balancing recomputes it from the stock card.
    EXPECT_EQ(balance_and_location(9201).first, 6);

    // The sub-lot still has a balance of 6 here. The block line was not counted as an issue of the
    // sub-lot, otherwise 10 - 4 - 6 = 0 would have taken it off its location and left nothing to
    // reverse.
    move(9201, 9001);  // blocked -> ordinary
    lines = quality_lines(9201);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1].quantity, 6);
    // Again counted from the product's stock of 100, so 100 + 6 = 106. The earlier block did not
    // lower that figure, otherwise this would read 94 + 6 = 100.
    EXPECT_EQ(lines[1].stock_after, 106);
    EXPECT_EQ(lines[1].supplier, "Estorno da qualidade por coletor Lote Nº 80");
    EXPECT_EQ(lines[1].document, "Estorno da qualidade Sub Lote Nº 9201 NFe Nº 4711");

    move(9201, 9002);  // ordinary -> ordinary: no line
    EXPECT_EQ(quality_lines(9201).size(), 2u);
    EXPECT_EQ(balance_and_location(9201).second, 9002);
}

TEST_F(Stock, MoveFromNowhereOrByUnknownUser) {
    // A sub-lot that lies nowhere moves without a line.
    sub_lot_with_issues(9210, 5, {}, -1, 5);
    // The target is the blocked location, so a line would be due had the sub-lot come from an
    // ordinary one. Its origin of -1 is what prevents it.
    move(9210, 9003);
    EXPECT_TRUE(quality_lines(9210).empty());
    EXPECT_EQ(balance_and_location(9210).second, 9003);

    // An unknown user: nothing written, nothing moved, but the sub-lot is balanced.
    sub_lot_with_issues(9211, 10, {-2}, 9001, 99);
    // The stored balance of 99 tells two outcomes apart: 10 - 2 = 8 afterwards shows that
    // balancing ran although the move was dropped.
    move(9211, 9003, 777777);
    EXPECT_TRUE(quality_lines(9211).empty());
    EXPECT_EQ(balance_and_location(9211), std::make_pair(8.0, 9001));
}

TEST_F(Stock, EmptyBodyRunsWithZeroAndStillTakesUsedUpSubLotsOffTheirLocation) {
    // Raised before each use, so the two paths get sub-lots 9231 and 9232. With one shared sub-lot
    // the second path would find it already off its location and pass without doing anything.
    int key = 9230;
    for (const std::string path : {"/api/lotes/uplotevaga", "/api/lotes/novo_sublote"}) {
        // A residue that no balancing has seen yet.
        sql("INSERT INTO Kardex_SubLote (IdKSL, IdKardex, IdRec, Qtd_CSM, Qtd_Saldo, IdKLC) VALUES (" +
            std::to_string(++key) + ", 9010, 9010, 4, 0.01, 9001)");
        // Counted after the residue row is in place and just before the request, so the comparison
        // covers this one request.
        const auto kardex = sql_integer("SELECT COUNT(*) FROM Kardex");
        const auto reply = server().post(path, "{}");
        EXPECT_EQ(reply.status, 200) << path << " " << reply.body;
        EXPECT_EQ(sql_integer("SELECT COUNT(*) FROM Kardex"), kardex) << path;
        // The balance stays at 0.01 although 4 were created and nothing was issued. The body names
        // no sub-lot, so this one is not recomputed and only the table-wide step reaches it.
        EXPECT_EQ(balance_and_location(key), std::make_pair(0.01, -1)) << path;
    }
}

TEST_F(Stock, CommandBodiesThatDoNotReadAnswer500AndWriteNothing) {
    const auto kardex = sql_integer("SELECT COUNT(*) FROM Kardex");
    const auto inventory = sql_integer("SELECT COUNT(*) FROM [Inventário]");
    struct Case {
        std::string path, body, message;
    };
    // Two kinds of failure are covered. A body that is not a JSON object gets the fixed format
    // message. A well-formed object with a null, an object or an array where a single value
    // belongs also gives 500, but its message is left empty here and is not compared.
    const Case cases[] = {
        {"/api/lotes/uplotevaga", "[9001]", "Formato do JSON Inválido!"},
        {"/api/lotes/uplotevaga", "", "Formato do JSON Inválido!"},
        {"/api/lotes/uplotevaga", R"({"idksl":null})", ""},
        {"/api/lotes/novo_sublote", R"({"idksl":9001,"qtdcsm":{}})", ""},
        {"/api/inventario/nova_ud", "{", "Formato do JSON Inválido!"},
        {"/api/inventario/novo_lote", R"({"idksl":[1]})", ""},
    };
    for (const auto& c : cases) {
        const auto reply = server().post(c.path, c.body);
        EXPECT_EQ(reply.status, 500) << c.path << " " << c.body;
        if (!c.message.empty()) { EXPECT_EQ(error_message_unchecked(reply), c.message) << c.body; }
    }
    // Compared once after all the cases: a single line written by any of them would show in the
    // totals.
    EXPECT_EQ(sql_integer("SELECT COUNT(*) FROM Kardex"), kardex);
    EXPECT_EQ(sql_integer("SELECT COUNT(*) FROM [Inventário]"), inventory);
}

TEST_F(Stock, MoveWhoseLastStatementFailsLeavesNothing) {
    // The starting balance already equals 10 - 4 = 6, so the final check says nothing about
    // balancing. What it proves is the location, together with the missing block line.
    sub_lot_with_issues(9220, 10, {-4}, 9001, 6);
    // The move itself is refused after the block line was written: both go.
    sql("CREATE TRIGGER refuse_move BEFORE UPDATE OF Usuario_LC ON Kardex_SubLote WHEN NEW.IdKSL = 9220 "
        "BEGIN SELECT RAISE(ABORT, 'refused by the test'); END");
    // Here the sub-lot key is the string and the location the number, the reverse of what the move
    // helper sends.
    const auto reply = server().post("/api/lotes/uplotevaga", R"({"idksl":"9220","idklc":9003,"iduser":9001})");
    sql("DROP TRIGGER refuse_move");
    // A command answers a refused statement with 500, unlike the detail list, which answers 200
    // with the failure prefix.
    EXPECT_EQ(reply.status, 500);
    EXPECT_TRUE(quality_lines(9220).empty());
    EXPECT_EQ(balance_and_location(9220), std::make_pair(6.0, 9001));
}

// --- issuing from a sub-lot -------------------------------------------------------

// A reservation of product 9003 for project 1234 whose parent 9002 has a work order.
void reservation(int key, double need) {
    // The project and its work order are shared by all reservations and added on the first call,
    // while the reservation below is added on each call. The project has key 9001 but number 1234,
    // and the number is what appears in the document text of an issue.
    static const bool project = [] {
        sql("INSERT INTO Projetos (IdPRJ, Projeto) VALUES (9001, 1234)");
        sql("INSERT INTO OFs_New (IdProd, IdPRJ) VALUES (9002, 9001)");
        return true;
    }();
    (void)project;
    // A new reservation starts with nothing requested and the whole need open. An issue then moves
    // quantity from the open part to the requested part.
    sql("INSERT INTO Reservas (IdRes, IdMat, IdPai, IdPRJ, Projeto, Consumo, Requisitou, Reserva) VALUES (" +
        std::to_string(key) + ", 9003, 9002, 9001, 1234, " + std::to_string(need) + ", 0, " + std::to_string(need) + ")");
}

// The quantity as the server's regional settings write it.
std::string local_decimal(std::string text) {
    // Turns "2.5" into "2,5" where the separator is a comma and changes nothing where it is a
    // point. It replaces each point, so it suits plain decimals and not numbers with grouped
    // thousands.
    std::replace(text.begin(), text.end(), '.', controllers::server_decimal_separator());
    return text;
}

TEST_F(Stock, IssueWritesTheLineUpdatesTheReservationAndBalances) {
    sub_lot_with_issues(9301, 10, {}, 9001, 10);
    reservation(9301, 30);
    const auto reply = server().post("/api/lotes/novo_sublote", R"({"idksl":9301,"iduser":9001,"idres":9301,"qtdcsm":")" +
                                                                    local_decimal("2.5") + R"("})");
    ASSERT_EQ(reply.status, 200) << reply.body;
    EXPECT_EQ(reply.body, "");
    const std::string line = " FROM Kardex WHERE NO_CC = 9301";
    // Exactly one line must exist, because the next query reads its fields without naming a
    // particular row.
    EXPECT_EQ(sql_integer("SELECT COUNT(*)" + line), 1);
    // In SQL a null in a concatenation makes the whole result null, so this one comparison also
    // proves that each of the six fields was filled. The quantity is written as -2.5 and the stock
    // as 100 - 2.5 = 97.5.
    EXPECT_EQ(
        sql("SELECT IdResK || '|' || Qtd || '|' || Saldo || '|' || Fornecedor || '|' || Documento || '|' || Operador" + line),
        "9301|-2.5|97.5|Baixa por coletor Lote Nº 80|Sub Lote Nº 9301 NFe Nº 4711 - Projeto 1234|R9001/Ana Teste");
    // Of the need of 30, 2.5 are now requested and 30 - 2.5 = 27.5 are still reserved.
    EXPECT_EQ(sql("SELECT Requisitou || '|' || Reserva FROM Reservas WHERE IdRes = 9301"), "2.5|27.5");
    EXPECT_EQ(balance_and_location(9301), std::make_pair(7.5, 9001));

    // Issuing the rest covers more than the need: nothing stays open, the sub-lot is used up.
    server().post("/api/lotes/novo_sublote", R"({"idksl":9301,"iduser":9001,"idres":9301,"qtdcsm":7.5})");
    // The second issue sends 7.5 as a JSON number, which is written with a point, so its outcome
    // is checked only where the server reads a point. Requested then becomes 2.5 + 7.5 = 10, the
    // reservation 30 - 10 = 20, and the sub-lot 10 - 10 = 0, which takes it off its location.
    if (controllers::server_decimal_separator() == '.') {
        EXPECT_EQ(sql("SELECT Requisitou || '|' || Reserva FROM Reservas WHERE IdRes = 9301"), "10.0|20.0");
        EXPECT_EQ(balance_and_location(9301), std::make_pair(0.0, -1));
    }
}

TEST_F(Stock, IssueThatDoesNotApplyWritesNothing) {
    sub_lot_with_issues(9310, 10, {}, 9001, 10);
    reservation(9310, 30);
    const auto kardex = sql_integer("SELECT COUNT(*) FROM Kardex");
    struct Case {
        std::string body;
        int status;
    };
    // The first two bodies fail under either separator: "2;5" contains neither, and "1.234,5"
    // contains both. The remaining ones are readable but do not fit together, which counts as
    // nothing to do and gives 200.
    const Case cases[] = {
        {R"({"idksl":9310,"iduser":9001,"idres":9310,"qtdcsm":"2;5"})", 500},      // no number
        {R"({"idksl":9310,"iduser":9001,"idres":9310,"qtdcsm":"1.234,5"})", 500},  // no thousands separator
        {R"({"idksl":9310,"iduser":777777,"idres":9310,"qtdcsm":1})", 200},        // unknown user
        {R"({"idksl":9310,"iduser":9001,"idres":240,"qtdcsm":1})", 200},           // a reservation of another product
        {"{}", 200},                                                               // every key "0"
    };
    for (const auto& c : cases) {
        const auto reply = server().post("/api/lotes/novo_sublote", c.body);
        EXPECT_EQ(reply.status, c.status) << c.body << " " << reply.body;
        // Only the cases that send the quantity as a string expect 500, which is why it can be
        // read back as a string here. The message quotes the text exactly as it was sent.
        if (c.status == 500) {
            EXPECT_EQ(error_message_unchecked(reply), "'" + std::string(json::parse(c.body).at("qtdcsm").as_string()) +
                                                          "' is not a valid floating point value");
        }
    }
    EXPECT_EQ(sql_integer("SELECT COUNT(*) FROM Kardex"), kardex);
    // One reservation serves all the cases, so a single issue that slipped through would show as a
    // requested quantity above 0.
    EXPECT_EQ(sql("SELECT Requisitou FROM Reservas WHERE IdRes = 9310"), "0.0");
}

TEST_F(Stock, IssueWhoseBalancingFailsLeavesNothing) {
    sub_lot_with_issues(9320, 10, {}, 9001, 10);
    reservation(9320, 30);
    // Issuing all of it takes the sub-lot off its location, which the database refuses.
    sql("CREATE TRIGGER refuse_leaving BEFORE UPDATE OF IdKLC ON Kardex_SubLote WHEN NEW.IdKSL = 9320 "
        "BEGIN SELECT RAISE(ABORT, 'refused by the test'); END");
    const auto reply = server().post("/api/lotes/novo_sublote",
                                     R"({"idksl":9320,"iduser":9001,"idres":9320,"qtdcsm":"10"})");
    sql("DROP TRIGGER refuse_leaving");
    EXPECT_EQ(reply.status, 500);
    EXPECT_EQ(sql_integer("SELECT COUNT(*) FROM Kardex WHERE NO_CC = 9320"), 0);
    EXPECT_EQ(sql("SELECT Requisitou || '|' || Reserva FROM Reservas WHERE IdRes = 9320"), "0.0|30.0");
    // Balancing would have stored 10 - 10 = 0. Finding 10 on the old location shows that this part
    // was undone as well.
    EXPECT_EQ(balance_and_location(9320), std::make_pair(10.0, 9001));
}

// --- sub-lot rows, locations, warehouses ------------------------------------------

TEST_F(Stock, SubLotRowsByReceipt) {
    struct Case {
        std::string query;
        std::vector<std::int64_t> keys;
    };
    // The receipt is matched as a pattern, in which _ stands for one character. So 900_ reaches
    // receipts 9001, 9002 and 9003 with their six sub-lots, while 900 without a wildcard matches
    // only itself. The offset of 1 skips sub-lot 9001.
    const Case cases[] = {
        {"idrec=9001", {9001, 9002, 9003, 9004}},
        {"idrec=9001&rql=eq(idksl,9003)", {9001, 9002, 9003, 9004}},  // "rql" is not read
        {"idrec=900", {}},                                            // no wildcard: exact
        {"idrec=900_&fetch=100", {9001, 9002, 9003, 9004, 9005, 9006}},
        {"idrec=9001&fetch=2&offset=1", {9002, 9003}},
    };
    for (const auto& c : cases) {
        const auto rows = data_rows(server().get("/api/kardex_sublote?" + c.query));
        EXPECT_EQ(column(rows, "idksl"), c.keys) << c.query;
    }
    const auto rows = data_rows(server().get("/api/kardex_sublote?idrec=9001&fetch=1"));
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(integer(rows[0].at("idrec")), 9001);
    EXPECT_EQ(integer(rows[0].at("idklc")), 9001);
    EXPECT_EQ(number(rows[0].at("qtd_csm")), 10);

    // Without the key: every sub-lot by key.
    const auto all = data_rows(server().get("/api/kardex_sublote?fetch=100"));
    // Needs at least 100 sub-lots in the database. The smallest key in first place then shows that
    // the page starts at the beginning.
    EXPECT_EQ(all.size(), 100u);
    EXPECT_EQ(integer(all[0].at("idksl")), sql_integer("SELECT MIN(IdKSL) FROM Kardex_SubLote"));
}

TEST_F(Stock, LocationsOfTheSubLotsOfAReceipt) {
    // Receipt 9001 lies on E2E-A and E2E-B (twice); sub-lot 9004 lies nowhere.
    auto rows = data_rows(server().get("/api/kardex_sublote/look?idrec=9001"));
    // Three of the four sub-lots have a location, and two of those share one. Sub-lot 9004 has -1,
    // which matches no location row, so the join drops it.
    ASSERT_EQ(rows.size(), 2u);
    // Code order is the reverse of key order here, E2E-A being 9002 and E2E-B being 9001, so these
    // lines tell the two orders apart.
    EXPECT_EQ(text_of(rows[0].at("localcode")), "E2E-A");
    EXPECT_EQ(integer(rows[0].at("idklc")), 9002);
    EXPECT_EQ(text_of(rows[0].at("descricao")), "Corredor A");
    EXPECT_EQ(text_of(rows[1].at("localcode")), "E2E-B");

    // Without the key: every location that holds a sub-lot, each once, by code.
    rows = data_rows(server().get("/api/kardex_sublote/look?fetch=100"));
    std::vector<std::string> codes;
    for (const auto& r : rows) codes.push_back(text_of(r.at("localcode")));
    EXPECT_TRUE(std::is_sorted(codes.begin(), codes.end()));
    // A set drops repeated codes, so equal sizes mean that no code came twice.
    EXPECT_EQ(std::set<std::string>(codes.begin(), codes.end()).size(), codes.size());
    // Compares one page with the full count, so it holds only while the locations in use fit into
    // the 100 rows requested.
    EXPECT_EQ(static_cast<std::int64_t>(codes.size()),
              sql_integer("SELECT COUNT(DISTINCT L.IdKLC) FROM Kardex_SubLote S JOIN Kardex_Local L ON S.IdKLC = L.IdKLC "
                          "WHERE S.IdRec > 0"));
}

TEST_F(Stock, LocationList) {
    struct Case {
        std::string query;
        std::vector<std::int64_t> keys;
    };
    // Both conditions must hold together, so key 9002 with the code of another location gives
    // nothing. Unlike the receipt above, the code is compared as a whole: % is an ordinary
    // character, and the encoded quote %27 remains part of the value instead of ending it.
    const Case cases[] = {
        {"idklc=9002&localcode=E2E-A", {9002}},
        {"idklc=9002&localcode=E2E-B", {}},
        {"localcode=E2E-Q", {9003}},
        {"localcode=e2e-q", {9003}},   // the database compares without letter case
        {"localcode=E2E-%25", {}},     // no wildcard
        {"localcode=E2E-A%27--", {}},  // a quote is text
        {"idklc=9001", {9001}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(column(data_rows(server().get("/api/kardex_local?" + c.query)), "idklc"), c.keys) << c.query;

    // Skips three locations and takes the default page of 10. It relies on the demo database
    // having locations 1 to 13 without a gap.
    const auto page = data_rows(server().get("/api/kardex_local?offset=3"));
    EXPECT_EQ(column(page, "idklc"), (std::vector<std::int64_t>{4, 5, 6, 7, 8, 9, 10, 11, 12, 13}));
}

TEST_F(Stock, WarehousesPageUpTo200) {
    // The 250 rows exist to push the table past the page limit of 200. With fewer, a page cut at
    // the limit would look the same as a table that had run out.
    static const bool added = [] {
        sql("INSERT INTO Almoxarifados (Almoxarifado, Num_almox) WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL "
            "SELECT i + 1 FROM n WHERE i < 250) SELECT 'E2E', 90 FROM n");
        return true;
    }();
    (void)added;
    const auto warehouses = sql_integer("SELECT COUNT(*) FROM Almoxarifados");
    struct Case {
        std::string query;
        std::size_t rows;
    };
    // A missing "fetch" means 10, while 0 or anything above the limit means 200. The last case
    // matches the keys 1, 10 to 19 and 100 to 199, which is 111 rows and fits into one page.
    const Case cases[] = {{"", 10},
                          {"fetch=150", 150},
                          {"fetch=200", 200},
                          {"fetch=300", 200},
                          {"fetch=0", 200},
                          {"idalmox=1", 1},
                          {"idalmox=1%25&fetch=200", 1 + 10 + 100}};
    for (const auto& c : cases)
        EXPECT_EQ(data_rows(server().get("/api/almoxarifados?" + c.query)).size(), c.rows) << c.query;
    const auto first = data_rows(server().get("/api/almoxarifados?idalmox=1"));
    EXPECT_EQ(text_of(first[0].at("almoxarifado")), sql("SELECT Almoxarifado FROM Almoxarifados WHERE IdAlmox = 1"));

    // Here the second field holds a page count. Asking for 300 is cut to 200 by the counter as
    // well, so list and counter agree: 260 warehouses would give (260 + 199) / 200 = 2 pages.
    const Case counters[] = {{"fetch=300", static_cast<std::size_t>((warehouses + 199) / 200)},
                             {"fetch=150", static_cast<std::size_t>((warehouses + 149) / 150)},
                             {"idalmox=1", 1}};
    for (const auto& c : counters)
        EXPECT_EQ(integer(data_rows(server().get("/api/almoxarifados/npages?" + c.query))[0].at("npages")),
                  static_cast<std::int64_t>(c.rows))
            << c.query;
}

// --- inventory counting -----------------------------------------------------------

// Inventory 9001 with lines of both kinds, inventory 9002 without lines, inventory 9003
// with one line of unit 77.
void ensure_inventory() {
    static const bool added = [] {
        sql("INSERT INTO DataInv (IdDI, DataInv, Consolida, Num_livro) VALUES (9001, '2024-06-30 00:00:00.000', 0, 7), "
            "(9002, '2024-12-31 00:00:00.000', 0, 8), (9003, '2024-01-31 00:00:00.000', 1, 6)");
        // The lines are laid out for several tests at once. Inventory 9001 has each phase from 0
        // to 5 once, and a 7 that has no name. A line with a unit or a sub-lot counts as read by a
        // terminal, one with neither as entered by hand. Unit 77 occurs in two inventories, so a
        // filter that ignored the inventory would show.
        sql("INSERT INTO [Inventário] (IdInv, IdDI, IdProd, IdUD, IdKSL, Qtd, Fase, RespI, DataI) VALUES "
            "(9001, 9001, 9001, 77, 0, 5, 2, 'R1/Ana', '2024-07-01 10:00:00.000'), "
            "(9002, 9001, 9001, 0, 9001, 10, 7, 'R1/Ana', '2024-07-01 11:00:00.000'), "
            "(9003, 9001, 9001, 0, 0, 1, 0, 'R2/Bia', '2024-07-01 09:00:00.000'), "
            "(9004, 9001, 9001, 0, 0, 1, 5, 'R2/Bia', '2024-07-02 12:00:00.000'), "
            "(9005, 9001, 9001, 0, 0, 1, 1, 'R1/Ana', '2024-07-01 12:00:00.000'), "
            "(9006, 9001, 9001, 0, 0, 1, 3, 'R2/Bia', '2024-07-01 13:00:00.000'), "
            "(9007, 9001, 9001, 0, 0, 1, 4, 'R2/Bia', '2024-07-01 14:00:00.000'), "
            "(9008, 9003, 9001, 77, 0, 5, 2, 'R1/Ana', '2024-02-01 10:00:00.000')");
        return true;
    }();
    (void)added;
}

// The base set-up has to run first, since the inventory lines refer to its product and sub-lot.
// The test framework calls only the most derived SetUp, so the base version must be called by
// hand.
class Inventory : public Stock {
protected:
    void SetUp() override {
        Stock::SetUp();
        ensure_inventory();
    }
};

TEST_F(Inventory, CountLinesWithPhaseNames) {
    const auto rows = data_rows(server().get("/api/inventario?iddi=9001"));
    EXPECT_EQ(column(rows, "idinv"), (std::vector<std::int64_t>{9001, 9002, 9003, 9004, 9005, 9006, 9007}));
    // Each of the seven lines has a different phase, so the map ends up with seven entries and the
    // comparison covers each named phase and the fallback.
    std::map<std::int64_t, std::string> names;
    for (const auto& r : rows) names[integer(r.at("fase"))] = text_of(r.at("local"));
    EXPECT_EQ(names, (std::map<std::int64_t, std::string>{{0, "Processo (Fábrica1)"},
                                                          {1, "Processo (Fábrica2)"},
                                                          {2, "Pronto (Estoque)"},
                                                          {3, "Em Terceiros"},
                                                          {4, "De Terceiros"},
                                                          {5, "Qualidade"},
                                                          {7, "Desconhecido"}}));
    EXPECT_EQ(text_of(rows[0].at("produto")), "E2E-STK");
    EXPECT_EQ(text_of(rows[0].at("descr")), "Parafuso teste");
    EXPECT_EQ(integer(rows[0].at("gestao")), 1);

    struct Case {
        std::string query;
        std::vector<std::int64_t> keys;
    };
    const Case cases[] = {
        {"iddi=9001&idud=77", {9001}},
        {"iddi=9001&idksl=9001", {9002}},
        {"iddi=9001&fetch=2&offset=2", {9003, 9004}},
        {"iddi=9003&idud=77", {9008}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(column(data_rows(server().get("/api/inventario?" + c.query)), "idinv"), c.keys) << c.query;
    // Unit 77 alone: its lines of every inventory, by key.
    const auto unit = column(data_rows(server().get("/api/inventario?idud=77&fetch=100")), "idinv");
    // The check asks only for the two known lines, because the demo database may have lines of its
    // own for unit 77.
    EXPECT_EQ(std::count(unit.begin(), unit.end(), 9001) + std::count(unit.begin(), unit.end(), 9008), 2);
    EXPECT_TRUE(std::is_sorted(unit.begin(), unit.end()));
    // Without keys: every line, by key, a page of 10.
    const auto all = column(data_rows(server().get("/api/inventario")), "idinv");
    EXPECT_EQ(all.size(), 10u);
    EXPECT_TRUE(std::is_sorted(all.begin(), all.end()));
}

TEST_F(Inventory, InventoriesNewestFirstWithTheirPeriod) {
    auto rows = data_rows(server().get("/api/inventario/datas?fetch=3"));
    ASSERT_EQ(rows.size(), 3u);
    // The three highest keys are read from the table instead of being written down, because this
    // test adds inventories further on and would otherwise fail when repeated in the same process.
    EXPECT_EQ(column(rows, "iddi"),
              (std::vector<std::int64_t>{
                  sql_integer("SELECT MAX(IdDI) FROM DataInv"),
                  sql_integer("SELECT MAX(IdDI) FROM DataInv WHERE IdDI < (SELECT MAX(IdDI) FROM DataInv)"),
                  sql_integer("SELECT MAX(IdDI) FROM DataInv WHERE IdDI < (SELECT MAX(IdDI) FROM DataInv "
                              "WHERE IdDI < (SELECT MAX(IdDI) FROM DataInv))")}));

    rows = data_rows(server().get("/api/inventario/datas?iddi=9001"));
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(integer(rows[0].at("registros")), 7);
    EXPECT_EQ(text_of(rows[0].at("num_livro")), "7");
    EXPECT_FALSE(rows[0].at("inicio").is_null());
    // The earliest line is 9003 on the first of July and the latest 9004 on the second, although
    // neither is the first or last by key. The period therefore comes from the times and not from
    // the order of entry.
    EXPECT_LT(text_of(rows[0].at("inicio")), text_of(rows[0].at("fim")));

    rows = data_rows(server().get("/api/inventario/datas?iddi=9002"));
    ASSERT_EQ(rows.size(), 1u);
    // The inventory is listed although it has no lines, because the outer join keeps it. Counting
    // the line key ignores the null that the join supplies, which gives 0 rather than 1, and the
    // earliest and latest times stay null.
    EXPECT_EQ(integer(rows[0].at("registros")), 0);
    EXPECT_TRUE(rows[0].at("inicio").is_null());
    EXPECT_TRUE(rows[0].at("fim").is_null());

    // Pages of at most 50 inventories.
    static const bool many = [] {
        // Adds 55 inventories so that the limit of 50 cuts something off whatever the demo
        // database holds.
        sql("INSERT INTO DataInv (DataInv) WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 55) "
            "SELECT '2025-01-01 00:00:00.000' FROM n");
        return true;
    }();
    (void)many;
    EXPECT_EQ(data_rows(server().get("/api/inventario/datas?fetch=60")).size(), 50u);
    EXPECT_EQ(data_rows(server().get("/api/inventario/datas?fetch=50")).size(), 50u);
}

TEST_F(Inventory, AlreadyCountedLabel) {
    struct Case {
        std::string query;
        std::vector<std::int64_t> keys;
    };
    // The question always concerns one inventory. Unit 77 alone finds nothing although it was
    // counted twice, since a missing inventory key means 0 and not "any".
    const Case cases[] = {
        {"iddi=9001&idud=77", {9001}},
        {"iddi=9001&idksl=9001", {9002}},
        {"iddi=9001&idud=78", {}},  // not yet counted
        {"idud=77", {}},            // inventory 0
        {"iddi=9003&idud=77", {9008}},
    };
    for (const auto& c : cases) {
        const auto reply = server().get("/api/inventario/inventariou_etq?" + c.query);
        const auto rows = data_rows(reply);
        EXPECT_EQ(column(rows, "idinv"), c.keys) << c.query;
        // The answer is kept to two fields per row, so a column added to the statement would fail
        // here.
        for (const auto& r : rows) EXPECT_EQ(r.as_object().size(), 2u) << reply.body;
    }
}

TEST_F(Inventory, AuthorsByModeThenCount) {
    const auto rows = data_rows(server().get("/api/inventario/autores?iddi=9001"));
    struct Row {
        std::string mode, author;
        std::int64_t lines;
    };
    // Within a mode the smaller count comes first. Ana has two lines with a label and one without,
    // so she appears once in each mode, and Bia's four lines have no label.
    const Row expected[] = {{"1- Coletor", "R1/Ana", 2}, {"2- Manual", "R1/Ana", 1}, {"2- Manual", "R2/Bia", 4}};
    ASSERT_EQ(rows.size(), std::size(expected)) << json::serialize(rows);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(text_of(rows[i].at("modo")), expected[i].mode) << i;
        EXPECT_EQ(text_of(rows[i].at("autor")), expected[i].author) << i;
        EXPECT_EQ(integer(rows[i].at("nfichas")), expected[i].lines) << i;
        EXPECT_EQ(integer(rows[i].at("iddi")), 9001);
    }
    // Bia's manual lines run from 09:00 on one day to 12:00 on the next. Ana's manual row would
    // not serve for this check, since one line gives the same start and end.
    EXPECT_EQ(text_of(rows[2].at("inicio")) < text_of(rows[2].at("fim")), true);
    // Without the key: inventory 0.
    EXPECT_EQ(server().get("/api/inventario/autores").body, R"({"data":[]})");
}

// Unit 9001 of product 9003 whose price row has operation 40, unit 9002 whose price row
// has none (the product's 30 applies), unit 9003 whose price row is another product's.
void ensure_units() {
    static const bool added = [] {
        sql("INSERT INTO [Peças] (IdPeca, IdConjunto, FaseP) VALUES (9001, 9003, 40), (9002, 9003, 0), (9003, 9001, 50)");
        sql("INSERT INTO ItensNF_UDs (IdUD, IdProd, QtdeUD, IdPeca, [IdPeça], LoteOF, IdOF) VALUES "
            "(9001, 9003, 12, 9001, 9001, 'L-55', 321), (9002, 9003, 4, 9002, 9002, 'L-56', 322), "
            "(9003, 9003, 4, 9003, 9003, 'L-57', 323)");
        return true;
    }();
    (void)added;
}

std::string inventory_lines(int inventory) {
    // Packs an inventory into one text, fields parted by | and lines by a semicolon, in key order.
    // The time of entry differs on each run, so only its presence is noted as 1. An inventory
    // without lines gives an empty text, but so does a line with a null in any of these fields,
    // since group_concat skips nulls.
    return sql(
        "SELECT group_concat(x, ';') FROM (SELECT IdProd || '|' || IdUD || '|' || IdKSL || '|' || Qtd || '|' || Fase "
        "|| '|' || Lote || '|' || IdLote || '|' || Pagina || '|' || [NºOperação] || '|' || RespI || '|' || "
        "(DataI IS NOT NULL) AS x FROM [Inventário] WHERE IdDI = " +
        std::to_string(inventory) + " ORDER BY IdInv)");
}

TEST_F(Inventory, CountCommands) {
    ensure_units();
    sub_lot_with_issues(9401, 10, {-6}, 9001, 4);
    struct Case {
        std::string path, body;
        std::string lines;
    };
    // Each command case writes into an inventory of its own, so the expected text is everything
    // found there. The three cases under 9504 may share it because none of them writes a line. A
    // sub-lot line takes its lot from the receipt, 80, and its own key as the page, with operation
    // 0.
    const Case cases[] = {
        {"/api/inventario/nova_ud", R"({"iddi":9501,"idud":9001,"local":2,"iduser":9001})",
         "9003|9001|0|12.0|2.0|L-55|321.0|9001|40|R9001/Ana Teste|1"},
        // No phase: phase 0.
        {"/api/inventario/nova_ud", R"({"iddi":"9502","idud":9002,"iduser":9001})",
         "9003|9002|0|4.0|0.0|L-56|322.0|9002|30|R9001/Ana Teste|1"},
        {"/api/inventario/nova_ud", R"({"iddi":9503,"idud":9001,"iduser":9001,"local":""})",
         "9003|9001|0|12.0|0.0|L-55|321.0|9001|40|R9001/Ana Teste|1"},
        // A price row of another product, an unknown user, an unknown unit: no line.
        {"/api/inventario/nova_ud", R"({"iddi":9504,"idud":9003,"iduser":9001})", ""},
        {"/api/inventario/nova_ud", R"({"iddi":9504,"idud":9001,"iduser":777777})", ""},
        {"/api/inventario/nova_ud", R"({"iddi":9504})", ""},
        // A sub-lot counts what it was created with, not its balance.
        {"/api/inventario/novo_lote", R"({"iddi":9505,"idksl":9401,"local":"5","iduser":9001})",
         "9003|0|9401|10.0|5.0|80|0.0|9401|0|R9001/Ana Teste|1"},
        {"/api/inventario/novo_lote", R"({"iddi":9506,"idksl":9401,"iduser":777777})", ""},
        {"/api/inventario/novo_lote", "{}", ""},
    };
    for (const auto& c : cases) {
        const auto reply = server().post(c.path, c.body);
        EXPECT_EQ(reply.status, 200) << c.body << " " << reply.body;
        EXPECT_EQ(reply.body, "");
        // Takes the inventory from the body itself: it looks for "950" and reads four characters,
        // so {"iddi":9504} gives 9504. A new case must therefore use 9500 to 9509, and no other
        // value before it may contain "950". A body without it yields 0 and is checked after the
        // loop.
        const int inventory = c.body.find("950") == std::string::npos ? 0
                                                                      : std::stoi(c.body.substr(c.body.find("950"), 4));
        if (inventory != 0) { EXPECT_EQ(inventory_lines(inventory), c.lines) << c.body; }
    }
    // A label counted already in that inventory gets no second line; the answer stays 200.
    const auto again = server().post("/api/inventario/nova_ud", R"({"iddi":9502,"idud":9002,"iduser":9001})");
    EXPECT_EQ(again.status, 200);
    EXPECT_EQ(again.body, "");
    // The first count of this label came from the loop above, so this depends on those cases
    // having run.
    EXPECT_EQ(sql_integer("SELECT COUNT(*) FROM [Inventário] WHERE IdDI = 9502"), 1);
    // Covers the empty body of the loop, which would have counted into inventory 0.
    EXPECT_EQ(sql_integer("SELECT COUNT(*) FROM [Inventário] WHERE IdDI = 0"), 0);

    // A phase that the column cannot hold fails the statement: 500, nothing written.
    const auto reply = server().post("/api/inventario/novo_lote",
                                     R"({"iddi":9507,"idksl":9401,"local":"abc","iduser":9001})");
    EXPECT_EQ(reply.status, 500);
    EXPECT_EQ(sql_integer("SELECT COUNT(*) FROM [Inventário] WHERE IdDI = 9507"), 0);
}

// Sixteen terminals scan one label at the same moment and follow the counting protocol:
// ask whether it was counted, and count it only when the answer is empty. Each may hear
// "not yet"; the inventory still gets one line, with the label's quantity once.
TEST_F(Inventory, TerminalsCountingOneLabelTogetherRecordOneLine) {
    ensure_units();
    // The stored balance is the default 999, so the expected 184 can come only from the created
    // quantity.
    sub_lot_with_issues(9402, 184, {});
    // The key name serves twice, as the query parameter of the question and as the field of the
    // command body, so both kinds of label run through the same code.
    struct Label {
        const char* key;
        int id, inventory;
        double quantity;
        const char* command;
    };
    // Inventories 9601 and 9602 are used by no other test and start empty, otherwise the terminals
    // would be told at once that the label was counted. The 12 is the quantity of unit 9001.
    const Label labels[] = {{"idud", 9001, 9601, 12, "/api/inventario/nova_ud"},
                            {"idksl", 9402, 9602, 184, "/api/inventario/novo_lote"}};
    for (const auto& label : labels) {
        SCOPED_TRACE(label.command);
        const std::string keys = "iddi=" + std::to_string(label.inventory) + "&" + label.key + "=" +
                                 std::to_string(label.id);
        const std::string body = R"({"iddi":)" + std::to_string(label.inventory) + R"(,")" + label.key + R"(":)" +
                                 std::to_string(label.id) + R"(,"local":2,"iduser":9001})";
        constexpr int terminals = 16;
        // Each terminal writes only its own element, so the threads need no lock. An element left
        // at 0 marks a terminal that did not send the command.
        std::vector<int> statuses(terminals, 0);
        released_together(terminals, [&](int i) {
            // Question and command are two separate requests, so several terminals can get the
            // empty answer before the first line is written. Asking first cannot prevent a double
            // count, and the command has to settle it.
            const auto asked = server().get("/api/inventario/inventariou_etq?" + keys);
            if (asked.status != 200 || asked.body != R"({"data":[]})") return;
            const auto counted = server().post(label.command, body);
            statuses[i] = counted.status;
            EXPECT_EQ(counted.body, "");
        });
        // A terminal that comes second is not told so: its command answers 200 with an empty body,
        // just like the one that wrote the line.
        for (const int status : statuses) EXPECT_TRUE(status == 0 || status == 200) << status;
        const std::string lines = "FROM [Inventário] WHERE IdDI = " + std::to_string(label.inventory);
        EXPECT_EQ(sql_integer("SELECT COUNT(*) " + lines), 1);
        // A second line would double the sum, for instance 24 instead of 12 for the unit, and so
        // falsify the counted stock.
        EXPECT_EQ(number_of("SELECT SUM(Qtd) " + lines), label.quantity);
        // Once the line exists the same question finds it, which is what turns away a terminal
        // that asks later.
        EXPECT_EQ(data_rows(server().get("/api/inventario/inventariou_etq?" + keys)).size(), 1u);
    }
}

}  // namespace
