// Shipping units (/api/itensnfuds) and loads (/api/carga) over HTTP on the demo
// database: their lists, look-ups and page counters on fixture rows, and the effect of
// every command in the database.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <optional>
#include <utility>
#include <boost/json.hpp>
#include <cmath>
#include <regex>

#include "controllers/controller.hpp"
#include "controllers/itensnf_uds.hpp"
#include "e2e/controllers_server.hpp"
#include "e2e/e2e_json.hpp"
#include "platform/data/tsql/functions.hpp"
#include "support/sanitized.hpp"

namespace {
using namespace tovrel;
using namespace e2e;
namespace json = boost::json;
using Query = std::vector<std::pair<std::string, std::string>>;

// The key comes back from the INSERT itself through RETURNING, so a fixture does not depend on
// what else is in the table.
std::int64_t insert(const std::string& statement, const std::string& key_column) {
    return sql_integer(statement + " RETURNING " + key_column);
}
std::string str(std::int64_t n) { return std::to_string(n); }

// A page counter answers one row. Anything else gives -1, which no expected page count equals, so
// a malformed reply fails the comparison instead of passing as zero pages.
std::int64_t npages_of(const HttpReply& reply) {
    const auto rows = rows_of(reply);
    return rows.size() == 1 ? rows[0].at("npages").as_int64() : -1;
}

// Builds "/x?idud=5&idudv=7" from the pairs idud=5 and idudv=7: the separator is "?" once and "&"
// from then on. Names and values are appended as they are, so a value with reserved characters
// must come already percent-encoded.
std::string target(std::string path, const Query& query) {
    char sep = '?';
    for (const auto& [name, value] : query) {
        path += sep + name + "=" + value;
        sep = '&';
    }
    return path;
}

// --- fixture rows ----------------------------------------------------------------------

struct Price {
    // The product is kept beside the price row's key because new_unit writes both into a unit, and
    // the two must agree unless a test sets them apart on purpose.
    std::int64_t id, product;
};

struct World {
    std::int64_t user, customer, product_a, product_b;
    Price box_a, box_b;  // price rows of A (phase 0) and B (phase 3)
    // Keys of Kardex_Local rows: the free ones have xAlmox 0, the blocked ones 1 and 2. Two on
    // each side let a test move a unit within an area as well as across its border.
    std::int64_t free_1, free_2, blocked_1, blocked_2;
};

// The rows are inserted once, by whichever test calls this first, and shared by the later ones.
// Tests build their own volumes and units on top and leave these rows as they are; the stock card
// test, for one, counts on product A still having its stock of 100.
const World& world() {
    static const World w = [] {
        World w{};
        w.user = insert("INSERT INTO Usuarios (Registro, Nome) VALUES ('R77', 'Expedidor')", "IdUser");
        w.customer = insert("INSERT INTO PessoaFJ (MARCA, CNPJ) VALUES ('SHIP-MARCA', '11.222.333/0001-81')", "IdPess");
        w.product_a = insert("INSERT INTO Produtos (Produto, Und, Estoque) VALUES ('SHIP-A', 'PC', 100)", "IdProd");
        w.product_b = insert("INSERT INTO Produtos (Produto, Und, Estoque) VALUES ('SHIP-B', 'KG', 50)", "IdProd");
        // A price row joins a product (IdConjunto) to a customer and a phase. The unit lists reach
        // the product name and the customer through it, so a unit without such a row is missing
        // from them.
        const auto price = [&](std::int64_t product, int phase) {
            return Price{insert("INSERT INTO [Peças] (IdConjunto, IdPess, FaseP) VALUES (" + str(product) + ", " +
                                    str(w.customer) + ", " + str(phase) + ")",
                                "IdPeca"),
                         product};
        };
        w.box_a = price(w.product_a, 0);
        w.box_b = price(w.product_b, 3);
        const auto location = [](const char* code, int area) {
            return insert(
                "INSERT INTO Kardex_Local (LocalCode, xAlmox) VALUES ('" + std::string(code) + "', " + str(area) + ")",
                "IdKLC");
        };
        w.free_1 = location("SHIP-F1", 0);
        w.free_2 = location("SHIP-F2", 0);
        w.blocked_1 = location("SHIP-Q1", 1);
        w.blocked_2 = location("SHIP-Q2", 2);
        return w;
    }();
    return w;
}

// The date and the operator are fixed texts that the list tests compare literally; the operator
// stays 'R77/Expedidor' even when another user is passed. Customer 0 makes a volume without
// customer. The default counts of 0 let a test see whether a command has recounted the volume.
std::int64_t new_volume(std::int64_t user, std::int64_t customer, double balance = 0, int units = 0) {
    return insert("INSERT INTO ItensNF_Volumes (IdUser, IdPess, QtdeUD, QtdeSaldo, DataMvto, OperadorUD) VALUES (" +
                      str(user) + ", " + str(customer) + ", " + str(units) + ", " + std::to_string(balance) +
                      ", '2026-03-04 10:00:00.000', 'R77/Expedidor')",
                  "IdUdV");
}

// The price key goes into both IdPeça and IdPeca, two separate columns of the table. Volume 0
// means the unit is in none and location 0 that it has none. Kanban is not set here, so a value
// found there later was written by a command.
std::int64_t new_unit(const Price& price, std::int64_t volume, double quantity, std::int64_t location = 0) {
    return insert("INSERT INTO ItensNF_UDs (IdPeça, IdPeca, IdProd, IdUdV, QtdeUD, IdKLCud, IdOF) VALUES (" +
                      str(price.id) + ", " + str(price.id) + ", " + str(price.product) + ", " + str(volume) + ", " +
                      std::to_string(quantity) + ", " + str(location) + ", 0)",
                  "IdUD");
}

// The column text is pasted into the SELECT, so callers may pass a whole expression, such as
// several columns joined with '/'.
std::string unit_column(std::int64_t unit, const std::string& column) {
    return sql("SELECT " + column + " FROM ItensNF_UDs WHERE IdUD = " + str(unit));
}
// An expression works here as well: "COUNT(*)" answers "0" for a volume that has been deleted,
// where a plain column would have no row to read.
std::string volume_column(std::int64_t volume, const std::string& column) {
    return sql("SELECT " + column + " FROM ItensNF_Volumes WHERE IdUdV = " + str(volume));
}

// Where a unit stands: its volume, the location kept in Kanban, its location.
std::string placement(std::int64_t unit) { return unit_column(unit, "IdUdV || '/' || Kanban || '/' || IdKLCud"); }

// The database refuses statements that meet `when` on `table` while the guard lives.
class RefusingTrigger {
public:
    // RAISE(ABORT) undoes just the statement that fired the trigger; what the same transaction
    // changed before stays until it is rolled back. That makes the guard a test of the server's
    // own rollback. The trigger name is fixed, so two guards cannot live at the same time.
    RefusingTrigger(const std::string& event_on_table, const std::string& when) {
        sql("CREATE TRIGGER refuse_for_test BEFORE " + event_on_table + " WHEN " + when +
            " BEGIN SELECT RAISE(ABORT, 'refused by the test'); END");
    }
    // Dropping the trigger in the destructor covers the early return of a failed ASSERT, after
    // which the refusal would otherwise spill into later tests.
    ~RefusingTrigger() { sql("DROP TRIGGER refuse_for_test"); }
};

// --- routes ----------------------------------------------------------------------------

std::vector<std::string> routes_of(std::string_view class_name) {
    // Lines come out as method, quoted path and action name, for example GET "/npages"
    // GetCargaNPages, in the order in which the controller holds its actions. A class name that is
    // not registered falls through to the empty list, which then fails the comparison.
    for (const auto& c : controllers::all_controllers()) {
        if (c->class_name != class_name) continue;
        std::vector<std::string> out;
        for (const auto& r : c->actions)
            out.push_back(std::string(web::http_method_name(r.method)) + " \"" + r.path + "\" " + r.name);
        return out;
    }
    return {};
}

// Comparing vectors checks the order too, so moving a route fails here just as adding or dropping
// one does. The order matters because "/($ID)" could otherwise take "/npages" for a key.
TEST(ShippingRoutes, DeclaredInRoutingOrder) {
    EXPECT_EQ(routes_of("TItensNF_UDsController"),
              (std::vector<std::string>{
                  R"r(GET "" GetItensNF_UDs)r", R"r(GET "/npages" GetItensNF_UDsNPages)r",
                  R"r(GET "/sumario_uds" GetSumarioUDs)r", R"r(GET "/auditor_uds" GetAuditorUDs)r",
                  R"r(GET "/conferir_uds" GetConferirUDs)r", R"r(GET "/($ID)" GetItensNF_UDsByID)r",
                  R"r(PUT "/($ID)" UpdateItensNF_UDsByID)r", R"r(DELETE "/deletar/($ID)" DeleteItensNF_UDs)r",
                  R"r(POST "/_bulk" BulkCreateItensNF_UDs)r", R"r(POST "" CreateItensNF_UDs)r", R"r(POST "/une_ud" UneUD)r",
                  R"r(POST "/livra_ud" LivraUD)r", R"r(POST "/upudvaga" UPUDVaga)r", R"r(POST "/nova_ud" NovaUd)r"}));
    EXPECT_EQ(routes_of("TCargaController"),
              (std::vector<std::string>{R"r(GET "" GetCarga)r", R"r(GET "/npages" GetCargaNPages)r",
                                        R"r(GET "/($ID)" GetCargaByID)r", R"r(PUT "/($ID)" UpdateCargaByID)r",
                                        R"r(POST "/nova_carga" NovaCarga)r", R"r(POST "/marca_cliente" MarcaCliente)r",
                                        R"r(POST "/marca_carga" MarcaCarga)r", R"r(POST "/zap_carga" ZapCarga)r",
                                        R"r(POST "/findar_carga" FindaCarga)r", R"r(DELETE "/deletar/($ID)" DeleteCarga)r",
                                        R"r(POST "" CreateCarga)r", R"r(POST "/_bulk" BulkCreateCarga)r"}));

    // Over HTTP the named paths win over the key route.
    for (const char* path : {"/api/itensnfuds/npages", "/api/itensnfuds/sumario_uds", "/api/itensnfuds/auditor_uds",
                             "/api/itensnfuds/conferir_uds", "/api/carga/npages"}) {
        const auto reply = server().get(path);
        EXPECT_EQ(reply.status, 200) << path << " " << reply.body.substr(0, 200);
        // rfind with start 0 can match at position 0 alone, which makes it a "starts with" test. A
        // failing look-up also answers 200, so the status by itself would not show that the route
        // reached its own action.
        EXPECT_EQ(reply.body.rfind(R"({"data":[)", 0), 0u) << path << " " << reply.body.substr(0, 200);
    }
}

// --- shipping units: list and page counter --------------------------------------------

TEST(ShippingUnitList, NewestUnitsWithTheirProductAndPrice) {
    // Keys rise with each insert, so the unit made last must lead the list. The orphan is made
    // after the other two: if the join let it through, it would stand in rows[0].
    const World& w = world();
    const auto volume = new_volume(w.user, w.customer);
    const auto first = new_unit(w.box_a, volume, 12.5);
    const auto second = new_unit(w.box_b, 0, 3);
    // A unit whose price row is missing drops out of the join.
    const auto orphan = insert("INSERT INTO ItensNF_UDs (IdPeça, IdUdV, QtdeUD) VALUES (987654, 0, 1)", "IdUD");

    const auto rows = rows_of(server().get("/api/itensnfuds?rql=eq(idud,1)"));  // "rql" changes nothing
    // Without "fetch" a page holds ten rows, so the database needs at least eight joined units
    // besides the two made here.
    ASSERT_EQ(rows.size(), 10u);
    EXPECT_EQ(integer(rows[0].at("idud")), second);
    EXPECT_EQ(integer(rows[1].at("idud")), first);
    for (const auto& row : rows) EXPECT_NE(integer(row.at("idud")), orphan);
    // Comparing the whole object also catches a column that was added, renamed or dropped. The
    // price key is the one from the price row, and the customer comes from there as well.
    EXPECT_EQ(rows[1].as_object(), (json::object{{"idud", first},
                                                 {"idudv", volume},
                                                 {"qtdeud", 12.5},
                                                 {"produto", "SHIP-A"},
                                                 {"idpess", w.customer},
                                                 {"idpeca", w.box_a.id}}));

    // Both keys: only that unit in that volume.
    struct Case {
        Query query;
        std::vector<std::int64_t> units;
    };
    // The second case pairs a unit that exists with a volume it is not in and expects nothing,
    // which shows that the two keys are combined with AND. The last one would find nothing if the
    // empty "idudv" were taken as volume 0 or as a bad number reported as a failure, as the unit
    // list has to contain exactly that unit.
    const Case cases[] = {
        {{{"idud", str(first)}, {"idudv", str(volume)}}, {first}},
        {{{"idud", str(first)}, {"idudv", str(volume + 1)}}, {}},
        {{{"idudv", str(volume)}}, {first}},
        {{{"IDUD", str(second)}, {"idudv", ""}}, {second}},  // names without case; empty means absent
    };
    for (const auto& c : cases) {
        std::vector<std::int64_t> units;
        for (const auto& row : rows_of(server().get(target("/api/itensnfuds", c.query))))
            units.push_back(integer(row.at("idud")));
        EXPECT_EQ(units, c.units) << target("/api/itensnfuds", c.query);
    }
}

TEST(ShippingUnitList, PagesOfUpTo300WhileTheCounterDividesByAtMost100) {
    // Repeats the joins of the list, since units without a price row or product never appear on
    // its pages and must not count towards the 300 needed.
    const auto units_joined = sql_integer(
        "SELECT COUNT(*) FROM Produtos INNER JOIN [Peças] ON Produtos.IdProd = [Peças].IdConjunto "
        "INNER JOIN ItensNF_UDs ON [Peças].IdPeca = ItensNF_UDs.[IdPeça] WHERE ItensNF_UDs.IdUD > 0");
    ASSERT_GT(units_joined, 300) << "the demo database holds enough units";
    // A size above the maximum is cut to 300, and 0 gives 300 as well, while 250 is taken as
    // asked. The offset of 10 still leaves a full page only if at least 260 units are joined,
    // which the ASSERT above has made sure of.
    EXPECT_EQ(rows_of(server().get("/api/itensnfuds?fetch=500")).size(), 300u);
    EXPECT_EQ(rows_of(server().get("/api/itensnfuds?fetch=250&offset=10")).size(), 250u);
    EXPECT_EQ(rows_of(server().get("/api/itensnfuds?fetch=0")).size(), 300u);

    // The counter works on the unit table alone, without the list's joins, so its total can be
    // larger than the number of units the list can show.
    const auto all_units = sql_integer("SELECT COUNT(*) FROM ItensNF_UDs WHERE idud IS NOT NULL");
    // Rounds up: 301 units at 10 a page give (301 + 9) / 10 = 31 pages.
    const auto pages = [&](std::int64_t size) { return (all_units + size - 1) / size; };
    EXPECT_EQ(npages_of(server().get("/api/itensnfuds/npages")), pages(10));
    EXPECT_EQ(npages_of(server().get("/api/itensnfuds/npages?fetch=500")), pages(100));
    // Neither the unreadable offset nor the volume key changes the count: the counter heeds the
    // page size here and ignores the other two, whereas the list fails on offset=abc.
    EXPECT_EQ(npages_of(server().get("/api/itensnfuds/npages?fetch=7&offset=abc&idudv=1")), pages(7));
}

TEST(ShippingUnitList, CounterMatchesTheKeyThroughItsText) {
    // A unit that the list omits (no price row) still counts.
    const auto orphan = insert("INSERT INTO ItensNF_UDs (IdPeça, IdUdV, QtdeUD) VALUES (987654, 0, 1)", "IdUD");
    EXPECT_EQ(rows_of(server().get("/api/itensnfuds?idud=" + str(orphan))).size(), 0u);
    // The expected number is taken from the database with the same LIKE on the key's text, so it
    // holds whatever keys the demo data has.
    const auto matching = [](const std::string& pattern) {
        return sql_integer("SELECT COUNT(*) FROM ItensNF_UDs WHERE CAST(IdUD AS TEXT) LIKE '" + pattern + "'");
    };
    struct Case {
        std::string pattern, sent;
    };
    // "%" and "_" in the key act as wildcards: "1%" finds 1, 10 and 187, while "_2" finds
    // two-digit keys ending in 2, such as 12. "%25" is the percent sign encoded for the URL. With
    // fetch=1 the number of pages equals the number of matching units.
    const Case cases[] = {
        {str(orphan), str(orphan)},
        {"1%", "1%25"},
        {"_2", "_2"},
        {"no such key", "no%20such%20key"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(npages_of(server().get("/api/itensnfuds/npages?fetch=1&idud=" + c.sent)), matching(c.pattern))
            << c.pattern;
}

TEST(ShippingUnitList, FailurePathShowsTheStatement) {
    // A value that cannot be read as an integer is answered with the bare prefix, with no
    // statement behind it. The three requests cover both keys and the offset.
    EXPECT_EQ(server().get("/api/itensnfuds?idud=12x").body, failure_prefix);
    EXPECT_EQ(server().get("/api/itensnfuds?idudv=1.5").body, failure_prefix);
    EXPECT_EQ(server().get("/api/itensnfuds?offset=abc").body, failure_prefix);
    // -1 is a readable integer, so it gets as far as the statement and fails there; the answer is
    // then the prefix plus that statement. The status is still 200, so a client has to look at the
    // body to notice the failure.
    const auto reply = server().get("/api/itensnfuds?offset=-1&idudv=3");
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.header("Content-Type"), "application/json;charset=utf-8");
    // The volume appears as the parameter :p1 and not as its value 3, while offset and page size
    // stand in the text as numbers. The comparison is literal, so the spacing and the order of
    // columns count.
    EXPECT_EQ(reply.body,
              failure_prefix +
                  "SELECT ItensNF_UDs.IdUD, ItensNF_UDs.QtdeUD, ItensNF_UDs.IdUdV, Produtos.Produto, Peças.IdPess, "
                  "Peças.IdPeca FROM Produtos INNER JOIN Peças ON Produtos.IdProd = Peças.IdConjunto INNER JOIN "
                  "ItensNF_UDs ON Peças.IdPeça = ItensNF_UDs.IdPeça WHERE (ItensNF_UDs.IdUdv = :p1) ORDER BY "
                  "ItensNF_UDs.IdUD DESC OFFSET -1 ROWS FETCH NEXT 10 ROWS ONLY");
}

// --- shipping units: look-ups -------------------------------------------------------------

TEST(ShippingUnitLookUps, VolumeSummaryPerProductAndBoxSize) {
    const World& w = world();
    const auto volume = new_volume(w.user, w.customer);
    // Groups are made per product and quantity: the two units of 10 become one group of 2 boxes
    // and 20 in total, the unit of 5 another of 1 box and 5.
    for (double quantity : {10.0, 10.0, 5.0}) new_unit(w.box_a, volume, quantity);
    new_unit(w.box_b, volume, 7);

    auto rows = rows_of(server().get("/api/itensnfuds/sumario_uds?idudv=" + str(volume)));
    ASSERT_EQ(rows.size(), 3u);
    // Ordered by product; the box sizes of one product come in any order.
    std::vector<std::tuple<std::string, std::int64_t, double, double, double>> groups;
    for (const auto& r : rows)
        groups.emplace_back(text_of(r.at("produto")), integer(r.at("idprod")), number(r.at("ncaixas")),
                            number(r.at("qtde_nacaixa")), number(r.at("sqtde")));
    // Has to come before the sort below, which would put SHIP-B last whatever order the server had
    // sent.
    EXPECT_EQ(std::get<0>(groups[2]), "SHIP-B");
    std::sort(groups.begin(), groups.end());
    EXPECT_EQ(groups, (decltype(groups){{"SHIP-A", w.product_a, 1, 5, 5},
                                        {"SHIP-A", w.product_a, 2, 10, 20},
                                        {"SHIP-B", w.product_b, 1, 7, 7}}));

    // Without a volume: the units in none, at most 200 groups.
    const auto groups_in_no_volume = sql_integer(
        "SELECT COUNT(*) FROM (SELECT 1 FROM ItensNF_UDs AS UDS INNER JOIN [Peças] ON UDS.[IdPeça] = [Peças].IdPeca "
        "INNER JOIN Produtos ON [Peças].IdConjunto = Produtos.IdProd WHERE UDS.IdUdV = 0 "
        "GROUP BY Produtos.Produto, Produtos.IdProd, UDS.QtdeUD)");
    // The demo data decides how many groups there are, so the expectation is either that number or
    // the cap of 200, whichever is smaller.
    EXPECT_EQ(static_cast<std::int64_t>(rows_of(server().get("/api/itensnfuds/sumario_uds")).size()),
              std::min<std::int64_t>(200, groups_in_no_volume));

    EXPECT_EQ(server().get("/api/itensnfuds/sumario_uds?idudv=abc").body, failure_prefix);
}

TEST(ShippingUnitLookUps, AuditAgainstTheInvoiceItems) {
    const World& w = world();
    // The number 770001 marks this test's invoice; the look-up without a volume later filters on
    // it to leave out rows of the demo data.
    const auto invoice = insert(
        "INSERT INTO Notas (NotaNº, NFe_Status, IdPess) VALUES ('770001', 100, " + str(w.customer) + ")", "IdNota");
    const auto item = [&](int number, double quantity) {
        return insert("INSERT INTO [Itens Nota] (IdNota, Nfe_nItem, Qtde) VALUES (" + str(invoice) + ", " +
                          str(number) + ", " + std::to_string(quantity) + ")",
                      "IdItem");
    };
    const auto item_1 = item(1, 30), item_2 = item(2, 8);
    const auto volume = new_volume(w.user, w.customer);
    // Item 1 asks for 30 and gets units of 10 and 15, so 25 are verified and 5 are missing. Item 2
    // asks for 8 and gets exactly 8, a delta of 0, which shows that a settled item is still
    // listed.
    for (auto [price, quantity, invoice_item] :
         {std::tuple{w.box_a, 10.0, item_1}, std::tuple{w.box_a, 15.0, item_1}, std::tuple{w.box_b, 8.0, item_2}}) {
        const auto unit = new_unit(price, volume, quantity);
        // new_unit does not fill IdItem, so the tie to the invoice item is made afterwards.
        sql("UPDATE ItensNF_UDs SET IdItem = " + str(invoice_item) + " WHERE IdUD = " + str(unit));
    }

    const auto rows = rows_of(server().get("/api/itensnfuds/auditor_uds?idudv=" + str(volume)));
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].as_object(), (json::object{{"num_nf", "770001"},
                                                 {"nfe_status", 100},
                                                 {"nfe_nitem", 1},
                                                 {"produto", "SHIP-A"},
                                                 {"qtde", 30},
                                                 {"qconferiu", 25},
                                                 {"delta", 5}}));
    EXPECT_EQ(integer(rows[1].at("nfe_nitem")), 2);
    EXPECT_EQ(number(rows[1].at("delta")), 0);

    // Without a volume: the units in none, so item 2 only once its unit leaves the volume.
    const auto items_in_no_volume = [&] {
        std::vector<std::int64_t> items;
        for (const auto& row : rows_of(server().get("/api/itensnfuds/auditor_uds")))
            if (text_of(row.at("num_nf")) == "770001") items.push_back(integer(row.at("nfe_nitem")));
        return items;
    };
    // With the three units inside the volume, neither item may show up here. This baseline makes
    // the later result attributable to the one unit that is moved out.
    EXPECT_EQ(items_in_no_volume(), std::vector<std::int64_t>{});
    // The update goes by IdItem and therefore takes out the single unit of item 2; item 1 stays
    // away because its units are still in the volume.
    sql("UPDATE ItensNF_UDs SET IdUdV = 0 WHERE IdItem = " + str(item_2));
    EXPECT_EQ(items_in_no_volume(), std::vector<std::int64_t>{2});

    EXPECT_EQ(server().get("/api/itensnfuds/auditor_uds?idudv=-").body, failure_prefix);
}

TEST(ShippingUnitLookUps, UnitsToVerifyWithTheirQrText) {
    const World& w = world();
    const auto volume = new_volume(w.user, w.customer);
    const auto stock_unit = new_unit(w.box_a, 0, 1);
    const auto third_party_unit = new_unit(w.box_b, 0, 1);
    const auto loaded_unit = new_unit(w.box_a, volume, 1);

    struct Case {
        std::string query;
        std::vector<std::string> qr_texts;
    };
    // The prefix follows the phase of the price row: phase 0 (box_a) gives EST001 and phase 3
    // (box_b) gives TERC001. The text "-000" is put before the key without padding it to a width,
    // so key 1234 reads EST001-0001234.
    const Case cases[] = {
        {"idud=" + str(stock_unit), {"EST001-000" + str(stock_unit)}},
        {"idud=" + str(third_party_unit), {"TERC001-000" + str(third_party_unit)}},
        {"idud=" + str(loaded_unit), {}},  // never a unit in a volume
    };
    for (const auto& c : cases) {
        std::vector<std::string> qr;
        for (const auto& row : rows_of(server().get("/api/itensnfuds/conferir_uds?" + c.query))) {
            qr.push_back(text_of(row.at("qrcode")));
            EXPECT_EQ(text_of(row.at("marca")), "SHIP-MARCA");
        }
        EXPECT_EQ(qr, c.qr_texts) << c.query;
    }

    // Newest first and at most 100 rows. The loaded unit has the highest key but sits in a volume,
    // so the third-party unit leads and the stock unit follows.
    const auto all = rows_of(server().get("/api/itensnfuds/conferir_uds"));
    ASSERT_EQ(all.size(), 100u);
    EXPECT_EQ(all[0].as_object(),
              (json::object{{"qrcode", "TERC001-000" + str(third_party_unit)}, {"marca", "SHIP-MARCA"}, {"fasep", 3}}));
    EXPECT_EQ(text_of(all[1].at("qrcode")), "EST001-000" + str(stock_unit));

    // Decoded, the key is "7 OR 1=1". It is refused as a whole because it is no integer, instead
    // of being cut down to the leading 7.
    EXPECT_EQ(server().get("/api/itensnfuds/conferir_uds?idud=7%20OR%201=1").body, failure_prefix);
}

// --- shipping units: commands -------------------------------------------------------------

TEST(ShippingUnitCommands, JoinAndLeaveAVolume) {
    const World& w = world();
    const auto volume = new_volume(w.user, w.customer);
    const auto unit = new_unit(w.box_a, 0, 4, w.free_1);

    // The unit is sent as a number and the volume as a text; a command accepts both forms for a
    // key.
    auto reply = server().post("/api/itensnfuds/une_ud",
                               R"({"idud":)" + str(unit) + R"(,"idudv":")" + str(volume) + R"("})");
    EXPECT_EQ(reply.status, 200) << reply.body;
    EXPECT_EQ(reply.body, "");
    // Joining copies the location into Kanban and sets the location itself to 0, so the place
    // where the unit stood can still be looked up while it is in the volume.
    EXPECT_EQ(placement(unit), str(volume) + "/" + str(w.free_1) + "/0");

    // Released only from the volume it is in; its location is not restored.
    server().post("/api/itensnfuds/livra_ud", R"({"idud":)" + str(unit) + R"(,"idudv":)" + str(volume + 1) + "}");
    // The request named volume + 1, so the unit's volume did not match and nothing was released.
    EXPECT_EQ(unit_column(unit, "IdUdV"), str(volume));
    server().post("/api/itensnfuds/livra_ud", R"({"idud":)" + str(unit) + R"(,"idudv":)" + str(volume) + "}");
    EXPECT_EQ(placement(unit), "0/" + str(w.free_1) + "/0");

    // Without "idudv" the unit leaves any volume and its location still goes to Kanban;
    // a command takes any content type and any Accept header.
    const auto other = new_unit(w.box_a, volume, 4, w.free_2);
    // This unit starts inside the volume, still with a location, so the result shows two effects
    // of one call: the volume goes to 0 and free_2 moves to Kanban.
    EXPECT_EQ(server()
                  .request("POST", "/api/itensnfuds/une_ud", R"({"idud":)" + str(other) + "}",
                           {{"Content-Type", "text/plain"}, {"Accept", "text/html"}})
                  .status,
              200);
    EXPECT_EQ(placement(other), "0/" + str(w.free_2) + "/0");
}

TEST(ShippingUnitCommands, MovesAcrossTheBlockedAreaWriteStockCardLines) {
    const World& w = world();
    const auto unit = new_unit(w.box_a, 0, 4, w.free_1);
    // The line's product is the price row's, whatever product the unit itself names.
    sql("UPDATE ItensNF_UDs SET IdProd = " + str(w.product_b) + " WHERE IdUD = " + str(unit));
    // The key closes the pattern and a space stands before it, so unit 12 is confused neither with
    // 112 nor with 123.
    const auto lines = [&] {
        return sql_integer("SELECT COUNT(*) FROM Kardex WHERE Documento LIKE '% UD Nº " + str(unit) + "'");
    };
    const auto move = [&](std::int64_t location, std::int64_t user) {
        return server().post("/api/itensnfuds/upudvaga", R"({"idud":")" + str(unit) + R"(","idklc":)" + str(location) +
                                                             R"(,"iduser":)" + str(user) + "}");
    };
    // Joins the columns into one text so that a line can be compared at once. The date differs on
    // each run, so it is reduced to whether it is set, the final 1 in the expected lines.
    const std::string line_columns =
        "IdProd || '|' || [NºLote] || '|' || Flag_Mov || '|' || Fornecedor || '|' || Documento || '|' || Qtd || '|' || "
        "Saldo || '|' || Unidade || '|' || Preço || '|' || [Preço Médio] || '|' || Operador || '|' || (Data IS NOT NULL)";
    const auto last_line = [&] {
        return sql("SELECT " + line_columns + " FROM Kardex WHERE Documento LIKE '% UD Nº " + str(unit) +
                   "' ORDER BY IdKardex DESC LIMIT 1");
    };
    const std::string u = str(unit), product = str(w.product_a);

    struct Step {
        std::int64_t to;
        std::int64_t new_lines;
        std::string line;
    };
    // The steps build on one another, each starting where the previous one left the unit, so they
    // cannot be reordered. Both balances count from the product's stock of 100: 100 - 4 = 96 on
    // the way in and 100 + 4 = 104 on the way out, not 96 + 4. The unit's quantity of 4 gives the
    // amount.
    const Step steps[] = {
        {w.free_2, 0, ""},  // free to free
        {w.blocked_1, 1,    // into the blocked area: the quantity leaves the stock
         product + "|0|0|Bloqueio da qualidade por coletor UD Nº " + u + "|Bloqueio da qualidade UD Nº " + u +
             "|-4.0|96.0|PC|0.0|0.0|R77/Expedidor|1"},
        {w.blocked_2, 0, ""},  // blocked to blocked
        {w.free_1, 1,          // back out: it returns
         product + "|0|0|Estorno da qualidade por coletor UD Nº " + u + "|Estorno da qualidade UD Nº " + u +
             "|4.0|104.0|PC|0.0|0.0|R77/Expedidor|1"},
    };
    for (const auto& step : steps) {
        // The count is taken per step so that the difference shows what this move alone wrote.
        const auto before = lines();
        const auto reply = move(step.to, w.user);
        EXPECT_EQ(reply.status, 200) << reply.body;
        EXPECT_EQ(reply.body, "");
        EXPECT_EQ(unit_column(unit, "IdKLCud"), str(step.to));
        EXPECT_EQ(lines() - before, step.new_lines) << "to " << step.to;
        // A step without a new line would still find the line of an earlier step, so the text is
        // checked just when one was written.
        if (step.new_lines) { EXPECT_EQ(last_line(), step.line); }
    }

    // A user that does not exist: no line and no move.
    const auto before = lines();
    // The call reports success although it changes nothing; a client learns of the unknown user
    // only by reading the unit again.
    EXPECT_EQ(move(w.blocked_1, 987654).status, 200);
    EXPECT_EQ(unit_column(unit, "IdKLCud"), str(w.free_1));
    EXPECT_EQ(lines(), before);
}

TEST(ShippingUnitCommands, NewUnitWithItsBarcodeRecountsTheVolume) {
    const World& w = world();
    const auto volume = new_volume(w.user, w.customer);
    // The volume starts with a stored count of 0 but already holds this unit. After the command
    // the count must be 2: that comes from counting the rows, as adding one to the stored number
    // would give 1.
    new_unit(w.box_a, volume, 1);
    const auto last_unit = sql_integer("SELECT MAX(IdUD) FROM ItensNF_UDs");

    const auto reply = server().post("/api/itensnfuds/nova_ud", R"({"idudv":)" + str(volume) + R"(,"idprod":")" +
                                                                    str(w.product_b) + R"(","iduser":)" + str(w.user) +
                                                                    R"(,"qtdeud":12.5})");
    EXPECT_EQ(reply.status, 200) << reply.body;
    EXPECT_EQ(reply.body, "");
    const auto unit = sql_integer("SELECT MAX(IdUD) FROM ItensNF_UDs");
    // Exactly one past the previous highest key means that one unit was added. It has to hold
    // before the rest makes sense, because that reads the unit by this key.
    ASSERT_EQ(unit, last_unit + 1);
    EXPECT_EQ(unit_column(unit,
                          "IdProd || '|' || IdUdV || '|' || [IdPeça] || '|' || QtdeUD || '|' || OperadorUD || '|' || "
                          "(DataMvto = DataLcto)"),
              str(w.product_b) + "|" + str(volume) + "|0|12.5|R77/Expedidor|1");
    // Days since 1900 as a float's text (six significant digits, so from about 22:48 the
    // day rounds up to the next), then the random part of one to six digits.
    const std::string code = unit_column(unit, "Cod128");
    // Builds the expected start of the code from the stored moment the way the server does:
    // 46085.4 gives "46085", while 46085.97 rounds at six digits to 46086 and gives "46086".
    const std::string days = sql(
        "SELECT substr(printf('%.6g', julianday(DataMvto) - julianday('1900-01-01')), 1, 5) FROM ItensNF_UDs "
        "WHERE IdUD = " +
        str(unit));
    EXPECT_EQ(code.substr(0, 5), days);
    // Five digits of the day, up to five of the time of day and one to six random ones add up to a
    // length between 6 and 16.
    EXPECT_TRUE(std::regex_match(code, std::regex("[0-9]{6,16}"))) << code;
    EXPECT_EQ(volume_column(volume, "QtdeUD"), "2");

    // A product that does not exist inserts nothing, and the recount still runs.
    sql("UPDATE ItensNF_Volumes SET QtdeUD = 99 WHERE IdUdV = " + str(volume));
    // The stored count was set to a wrong 99 first, so finding 2 afterwards proves that the
    // recount ran although no unit was added.
    EXPECT_EQ(server()
                  .post("/api/itensnfuds/nova_ud",
                        R"({"idudv":)" + str(volume) + R"(,"idprod":987654,"iduser":)" + str(w.user) + "}")
                  .status,
              200);
    EXPECT_EQ(sql_integer("SELECT MAX(IdUD) FROM ItensNF_UDs"), unit);
    EXPECT_EQ(volume_column(volume, "QtdeUD"), "2");
}

TEST(ShippingUnitCommands, NewUnitStatementCarriesOnlyTheRandomPartAsText) {
    // The code is built twice from the statement's one moment: once to store, once to look
    // for a unit that holds it already (its key range held on SQL Server). The new key comes
    // back, NULL when nothing was inserted.
    const std::string code =
        "SUBSTRING(CAST(CAST(GETDATE() AS Float) AS NVARCHAR), 1, 5) + SUBSTRING(CAST(CAST(GETDATE() AS Float) - "
        "FLOOR(CAST(GETDATE() AS Float)) AS Nvarchar), 3, 5) + '4711'";
    // Compares the statement text alone, without a request. The random number is the one value
    // written into the text, and it appears in both copies of the code; quantity, volume, product
    // and user stay named parameters. If a unit already holds the code, NOT EXISTS turns the
    // insert into one of no rows, which is the sign to draw again.
    EXPECT_EQ(controllers::shipping_units::new_unit_statement(4711),
              "INSERT INTO ItensNF_UDs (IdProd, IdUdV, IdPeça, QtdeUD, DataMvto, DataLcto, Cod128, OperadorUD ) SELECT "
              "Produtos.IdProd, :IdUdV AS IdUdV, 0 AS IdPeça, :QtdeUD AS Lote, GetDate() AS DataMvto,  GetDate() AS "
              "DataLcto, " +
                  code +
                  " AS Cod128, Registro + '/' + Nome AS RegNome FROM Produtos CROSS JOIN Usuarios WHERE "
                  "(Produtos.IdProd = :IdProd) AND (Usuarios.IdUser = :IdUser) AND NOT EXISTS (SELECT UDS.IdUD FROM "
                  "ItensNF_UDs AS UDS WITH (UPDLOCK, HOLDLOCK) WHERE (UDS.Cod128 = " +
                  code + ") AND (UDS.Cod128 IS NOT NULL) AND (UDS.Cod128 <> ''));SELECT SCOPE_IDENTITY() AS IdUD");
}

TEST(ShippingUnitCommands, BadBodiesAndFailingStatementsWriteNothing) {
    const World& w = world();
    const auto volume = new_volume(w.user, w.customer);
    const auto unit = new_unit(w.box_a, 0, 4, w.free_1);
    const std::string before = placement(unit);

    struct Case {
        std::string body;
        std::string message;
    };
    // The first two bodies are not JSON objects and get a fixed message. An empty message in a
    // case means that the wording is left open and the status alone is checked: null and an object
    // are no usable keys.
    const Case cases[] = {
        {"", "Formato do JSON Inválido!"},
        {"[" + str(unit) + "]", "Formato do JSON Inválido!"},
        {R"({"idud":)" + str(unit) + R"(,"idudv":null})", ""},
        {R"({"idud":)" + str(unit) + R"(,"idudv":{"a":1}})", ""},
    };
    for (const auto& c : cases) {
        const auto reply = server().post("/api/itensnfuds/une_ud", c.body);
        EXPECT_EQ(reply.status, 500) << c.body;
        if (!c.message.empty()) { EXPECT_EQ(error_message(reply), c.message); }
        EXPECT_EQ(placement(unit), before) << c.body;
    }

    // The second statement fails: the first one's change does not stay.
    {
        // The condition picks out the moment when this unit's location is set to 0, which comes
        // after the change of its volume. The braces end the guard's life before the next request.
        const RefusingTrigger refuse("UPDATE OF IdKLCud ON ItensNF_UDs", "NEW.IdKLCud = 0 AND OLD.IdUD = " + str(unit));
        const auto reply = server().post("/api/itensnfuds/une_ud",
                                         R"({"idud":)" + str(unit) + R"(,"idudv":)" + str(volume) + "}");
        EXPECT_EQ(reply.status, 500);
        EXPECT_NE(reply.body, "");
    }
    // Volume, Kanban and location must be back together: a unit that had the new volume and its
    // old location would mean that the two statements did not share a transaction.
    EXPECT_EQ(placement(unit), before);

    // A text where the database compares a number.
    EXPECT_EQ(server().post("/api/itensnfuds/livra_ud", R"({"idud":"abc"})").status, 500);
}

// A join names a volume that exists, or 0 for none: a volume that was scrapped, or never
// was, is refused by name and the unit keeps its place.
TEST(ShippingUnitCommands, JoinIntoAVolumeThatIsGoneIsRefused) {
    const World& w = world();
    const auto volume = new_volume(w.user, w.customer);
    const auto unit = new_unit(w.box_a, 0, 4, w.free_1);
    const std::string before = placement(unit);
    // Scrapping the volume through the server leaves a key that was once valid, the case of a
    // terminal that still shows an old volume. The ASSERT matters because with the volume still
    // there the joins below would succeed.
    ASSERT_EQ(server().post("/api/carga/zap_carga", R"({"idudv":)" + str(volume) + "}").status, 200);

    // The same missing key goes in as a number and as a quoted text, followed by one that never
    // existed.
    for (const std::string& missing : {str(volume), R"(")" + str(volume) + R"(")", std::string("987654")}) {
        const auto reply = server().post("/api/itensnfuds/une_ud",
                                         R"({"idud":)" + str(unit) + R"(,"idudv":)" + missing + "}");
        EXPECT_EQ(reply.status, 500) << missing;
        // The message names the bare number even when the key was sent in quotes, so the
        // expectation leaves them out.
        EXPECT_EQ(error_message(reply), "O volume " + (missing == "987654" ? missing : str(volume)) + " não existe");
        EXPECT_EQ(placement(unit), before) << missing;
    }
    EXPECT_EQ(server().post("/api/itensnfuds/une_ud", R"({"idud":)" + str(unit) + R"(,"idudv":"3x"})").status, 500);
    EXPECT_EQ(placement(unit), before);
}

// Twelve terminals join units to a volume while a thirteenth scraps it. A join that came
// first is released by the scrap; one that came after is refused and leaves its unit on
// its location. No unit is left pointing at the deleted volume.
TEST(ShippingUnitCommands, JoinsBesideAScrapLeaveNoUnitInAMissingVolume) {
    const World& w = world();
    const auto volume = new_volume(w.user, w.customer);
    constexpr int joins = 12;
    std::vector<std::int64_t> units;
    for (int i = 0; i < joins; ++i) units.push_back(new_unit(w.box_a, 0, 1, w.free_2));
    // One slot per caller, so no two threads write to the same element and no lock is needed. The
    // last slot belongs to the scrap.
    std::vector<int> statuses(joins + 1, 0);
    // Indices 0 to 11 join one unit each and index 12 scraps the volume. Which of them gets there
    // first is left to chance, so the checks below accept either outcome for a join but tie each
    // status to the one placement that fits it.
    released_together(joins + 1, [&](int i) {
        statuses[i] = i == joins ? server().post("/api/carga/zap_carga", R"({"idudv":)" + str(volume) + "}").status
                                 : server()
                                       .post("/api/itensnfuds/une_ud",
                                             R"({"idud":)" + str(units[i]) + R"(,"idudv":)" + str(volume) + "}")
                                       .status;
    });
    // The scrap has to succeed in any order, with joins before it, after it or none at all.
    EXPECT_EQ(statuses[joins], 200);
    EXPECT_EQ(volume_column(volume, "COUNT(*)"), "0");
    for (int i = 0; i < joins; ++i) {
        // Joined and then released: location kept in Kanban; refused: still on it.
        const std::string expected = statuses[i] == 200 ? "0/" + str(w.free_2) + "/0" : "0/0/" + str(w.free_2);
        EXPECT_TRUE(statuses[i] == 200 || statuses[i] == 500) << statuses[i];
        // 200 has to go with "0/location/0" and 500 with "0/0/location". A mix, such as a refused
        // join whose location was nevertheless moved to Kanban, fails here.
        EXPECT_EQ(placement(units[i]), expected) << units[i];
    }
    // This looks at the whole table and not just the twelve units, so a fixture anywhere in this
    // database must not leave a unit in a volume that has no row.
    EXPECT_EQ(sql_integer("SELECT COUNT(*) FROM ItensNF_UDs WHERE IdUdV <> 0 AND IdUdV NOT IN (SELECT IdUdV FROM "
                          "ItensNF_Volumes)"),
              0);
}

// A terminal that retries a scan after a timeout sends the same join twice: the second
// changes nothing, and the location saved by the first stays. Leaving for no volume
// (volume 0) twice is the same.
TEST(ShippingUnitCommands, RepeatedJoinKeepsTheSavedLocation) {
    const World& w = world();
    const auto volume = new_volume(w.user, w.customer);
    struct Case {
        std::int64_t unit;
        std::string volume, after;
    };
    const auto in_volume = new_unit(w.box_a, 0, 4, w.free_1);
    const auto loose = new_unit(w.box_a, 0, 4, w.free_2);
    // After the first join the unit's location is 0. Were the second to save it again, Kanban
    // would be overwritten with 0 and the unit would read "volume/0/0", its old place lost.
    const Case cases[] = {{in_volume, str(volume), str(volume) + "/" + str(w.free_1) + "/0"},
                          {loose, "0", "0/" + str(w.free_2) + "/0"}};
    for (const auto& c : cases)
        for (int scan = 0; scan < 2; ++scan) {
            const auto reply = server().post("/api/itensnfuds/une_ud",
                                             R"({"idud":)" + str(c.unit) + R"(,"idudv":)" + c.volume + "}");
            EXPECT_EQ(reply.status, 200) << reply.body;
            EXPECT_EQ(placement(c.unit), c.after) << "scan " << scan;
        }
    // Moved on after the join, the unit joins again and the new location is kept.
    server().post("/api/itensnfuds/upudvaga",
                  R"({"idud":)" + str(in_volume) + R"(,"idklc":)" + str(w.free_2) + R"(,"iduser":)" + str(w.user) + "}");
    server().post("/api/itensnfuds/une_ud", R"({"idud":)" + str(in_volume) + R"(,"idudv":)" + str(volume) + "}");
    // The repeat is recognised by there being no new location to save and not by the volume being
    // the same: once the unit stands on free_2, joining the same volume again replaces free_1 in
    // Kanban.
    EXPECT_EQ(placement(in_volume), str(volume) + "/" + str(w.free_2) + "/0");
}

// The draw of the barcode's random part in place of the process's, while it lives.
class ReplacedDraw {
public:
    // replace_barcode_draw hands back the draw that was in force, and keeping it is what lets the
    // destructor restore it.
    explicit ReplacedDraw(controllers::shipping_units::BarcodeDraw draw)
        : previous_(controllers::shipping_units::replace_barcode_draw(std::move(draw))) {}
    ~ReplacedDraw() { controllers::shipping_units::replace_barcode_draw(std::move(previous_)); }
    // A copy would put the earlier draw back a second time, possibly over one installed in the
    // meantime.
    ReplacedDraw(const ReplacedDraw&) = delete;
    ReplacedDraw& operator=(const ReplacedDraw&) = delete;

private:
    controllers::shipping_units::BarcodeDraw previous_;
};

// GETDATE() of the embedded database stands still while it lives.
class StoppedClock {
public:
    explicit StoppedClock(std::chrono::system_clock::time_point at) { tsql::set_fixed_clock(at); }
    // nullopt lets the clock run again; without it later tests would go on seeing the stopped
    // time.
    ~StoppedClock() { tsql::set_fixed_clock(std::nullopt); }
    StoppedClock(const StoppedClock&) = delete;
    StoppedClock& operator=(const StoppedClock&) = delete;
};

// Two units made in one slot of the clock draw the same random part: the second draws
// again and gets the next one. A draw that keeps repeating gives up, and adds nothing.
TEST(ShippingUnitCommands, RepeatedDrawGivesAnotherBarcode) {
    const World& w = world();
    // The first digits of a barcode come from the clock. With it stopped, two units share them,
    // and equal random parts make equal codes.
    const StoppedClock clock(std::chrono::system_clock::now());
    std::atomic<int> draws = 0;  // the server's threads draw
    // The optional allows the draw to be swapped further down although the guard cannot be copied.
    // It is declared after the counter that its lambda refers to, so it is destroyed first and the
    // counter outlives it.
    std::optional<ReplacedDraw> draw(std::in_place, [&draws] {
        const int drawn = draws++;
        // Call 0 gives 4711, call 1 gives 4710 + 1 = 4711 again, and call 2 gives 4712.
        return drawn == 0 ? 4711 : 4710 + drawn;  // 4711, 4711, 4712, 4713, ...
    });
    const auto volume = new_volume(w.user, w.customer);
    const std::string body = R"({"idudv":)" + str(volume) + R"(,"idprod":)" + str(w.product_a) + R"(,"iduser":)" +
                             str(w.user) + R"(,"qtdeud":1})";
    const auto codes = [&] {
        return sql("SELECT group_concat(Cod128, ',') FROM (SELECT Cod128 FROM ItensNF_UDs WHERE IdUdV = " + str(volume) +
                   " ORDER BY IdUD)");
    };
    for (int unit = 0; unit < 2; ++unit) ASSERT_EQ(server().post("/api/itensnfuds/nova_ud", body).status, 200);
    const std::string made = codes();
    // The part before the first "4711," is the time shared by both codes; the comma ties the
    // search to the end of the first code.
    const std::string slot = made.substr(0, made.find("4711,"));
    EXPECT_EQ(made, slot + "4711," + slot + "4712");
    // One draw for the first unit and two for the second, whose first draw collided.
    EXPECT_EQ(draws, 3);
    EXPECT_EQ(volume_column(volume, "QtdeUD"), "2");

    // emplace destroys the old guard before it builds the new one, so the process's own draw is
    // back in force for a moment and is what the new guard remembers and later restores.
    draw.emplace([] { return 4711; });
    const auto reply = server().post("/api/itensnfuds/nova_ud", body);
    EXPECT_EQ(reply.status, 500);
    EXPECT_EQ(error_message(reply), "Não foi possível gerar um código de barras único para a nova UD");
    // The failed call must leave neither a unit nor a changed count behind.
    EXPECT_EQ(codes(), made);
    EXPECT_EQ(volume_column(volume, "QtdeUD"), "2");
}

// Units each terminal makes in the load below: forty in the optimised build; under the
// sanitizers, which run every request ten to twenty times slower, as many terminals at once
// with fewer units each.
constexpr int units_per_terminal = tovrel::testing::sanitized_build ? 5 : 40;

// Thirty-two terminals make forty units each at once, into volumes of their own: every
// unit gets a barcode of its own, and every volume counts its units.
TEST(ShippingUnitCommands, UnitsMadeAtOnceGetDistinctBarcodes) {
    const World& w = world();
    constexpr int terminals = 32, units_each = units_per_terminal;
    std::vector<std::int64_t> volumes;
    // The volumes are made one after the other before the load starts, so their keys follow each
    // other and the BETWEEN below covers just these.
    for (int i = 0; i < terminals; ++i) volumes.push_back(new_volume(w.user, w.customer));
    std::vector<int> failures(terminals, 0);
    released_together(terminals, [&](int i) {
        const std::string body = R"({"idudv":)" + str(volumes[i]) + R"(,"idprod":)" + str(w.product_b) +
                                 R"(,"iduser":)" + str(w.user) + R"(,"qtdeud":5})";
        for (int unit = 0; unit < units_each; ++unit)
            if (server().post("/api/itensnfuds/nova_ud", body).status != 200) ++failures[i];
    });
    // Counts the terminals without a failure; each thread has its own counter, so the increments
    // need no lock.
    EXPECT_EQ(std::count(failures.begin(), failures.end(), 0), terminals);
    const std::string made = "FROM ItensNF_UDs WHERE IdUdV BETWEEN " + str(volumes.front()) + " AND " +
                             str(volumes.back());
    EXPECT_EQ(sql_integer("SELECT COUNT(*) " + made), terminals * units_each);
    // 32 terminals with 40 units each make 1280 units, or 160 with 5 each. As many distinct codes
    // as units means that no code was given twice.
    EXPECT_EQ(sql_integer("SELECT COUNT(DISTINCT Cod128) " + made), terminals * units_each);
    for (const auto volume : volumes) EXPECT_EQ(volume_column(volume, "QtdeUD"), str(units_each));
}

// --- loads: list and page counter ---------------------------------------------------------

TEST(LoadList, NewestVolumesWithTheirCustomer) {
    const World& w = world();
    const auto with_customer = new_volume(w.user, w.customer, 2.5, 3);
    // A volume of customer 0 has no partner in the customer table. It must still be listed, with
    // empty texts for name and CNPJ, and leads the list as the newer of the two.
    const auto without = new_volume(w.user, 0);

    const auto rows = rows_of(server().get("/api/carga?rql=eq(idudv,1)"));
    ASSERT_EQ(rows.size(), 10u);
    EXPECT_EQ(integer(rows[0].at("idudv")), without);
    EXPECT_EQ(text_of(rows[0].at("fantasia")), "");
    EXPECT_EQ(text_of(rows[0].at("cnpj")), "");
    // datamvto is compared with itself, which takes it out of this check; its value is looked at
    // separately below.
    EXPECT_EQ(rows[1].as_object(), (json::object{{"idudv", with_customer},
                                                 {"iduser", w.user},
                                                 {"qtdeud", 3},
                                                 {"qtdesaldo", 2.5},
                                                 {"datamvto", rows[1].at("datamvto")},
                                                 {"operadorud", "R77/Expedidor"},
                                                 {"idpess", w.customer},
                                                 {"fantasia", "SHIP-MARCA"},
                                                 {"cnpj", "11.222.333/0001-81"}}));
    // The first 19 characters reach to the seconds, so whatever follows them in the text is left
    // open.
    EXPECT_EQ(text_of(rows[1].at("datamvto")).substr(0, 19), "2026-03-04T10:00:00");
    // Above the maximum the page holds the fallback of 100 rows.
    EXPECT_EQ(static_cast<std::int64_t>(rows_of(server().get("/api/carga?fetch=101")).size()),
              std::min<std::int64_t>(100, sql_integer("SELECT COUNT(*) FROM ItensNF_Volumes")));
}

TEST(LoadList, KeysOfTheListAndOfTheCounter) {
    const World& w = world();
    // A user of its own keeps the volumes of other tests and of the demo data out of these lists.
    const auto user = insert("INSERT INTO Usuarios (Registro, Nome) VALUES ('R78', 'Conferente')", "IdUser");
    // The three volumes hold balances of 5, 0 and 2.5. The key of the middle one is not kept; the
    // cases refer to it as v3 - 1, so nothing may be inserted between them.
    const auto v1 = new_volume(user, w.customer, 5);
    new_volume(user, w.customer, 0);
    const auto v3 = new_volume(user, 0, 2.5);
    const std::string u = str(user);

    // List and counter use different names for the same balance, "qtdesaldo" and "qtdsaldo", so a
    // case carries a query for each and expects the same number of volumes from both.
    struct Case {
        Query list_query;
        std::vector<std::int64_t> volumes;
        Query counter_query;
    };
    // "maiorque" is strictly greater: above 0 leaves 2.5 and 5, above 2.5 leaves just 5. The
    // counter gets "2.50" in that case, which shows that the value is compared as a number. In the
    // fifth case the list's names are sent to the counter and change nothing, so it still finds
    // three.
    const Case cases[] = {
        {{{"iduser", u}}, {v3, v3 - 1, v1}, {{"iduser", u}}},
        {{{"iduser", u}, {"maiorque_qtdesaldo", "0"}}, {v3, v1}, {{"iduser", u}, {"maiorque_qtdsaldo", "0"}}},
        {{{"iduser", u}, {"qtdesaldo", "2.5"}}, {v3}, {{"iduser", u}, {"qtdsaldo", "2.5"}}},
        {{{"iduser", u}, {"maiorque_qtdesaldo", "2.5"}}, {v1}, {{"iduser", u}, {"maiorque_qtdsaldo", "2.50"}}},
        // The counter ignores the list's key names and knows one of its own.
        {{{"iduser", u}}, {v3, v3 - 1, v1}, {{"iduser", u}, {"qtdesaldo", "5"}, {"maiorque_qtdesaldo", "1"}}},
        {{{"iduser", u}, {"qtdesaldo", "5"}}, {v1}, {{"maiorque_iduser", str(user - 1)}, {"qtdsaldo", "5"}, {"iduser", u}}},
    };
    for (const auto& c : cases) {
        std::vector<std::int64_t> volumes;
        for (const auto& row : rows_of(server().get(target("/api/carga", c.list_query))))
            volumes.push_back(integer(row.at("idudv")));
        EXPECT_EQ(volumes, c.volumes) << target("/api/carga", c.list_query);
        Query counter = c.counter_query;
        // With one volume to a page, the number of pages is the number of volumes found.
        counter.emplace_back("fetch", "1");
        EXPECT_EQ(npages_of(server().get(target("/api/carga/npages", counter))), static_cast<std::int64_t>(c.volumes.size()))
            << target("/api/carga/npages", counter);
    }

    // "maiorque_iduser" counts every volume of later users.
    EXPECT_EQ(npages_of(server().get("/api/carga/npages?fetch=1&maiorque_iduser=" + str(user - 1))),
              sql_integer("SELECT COUNT(*) FROM ItensNF_Volumes WHERE IdUser > " + str(user - 1) + " AND IdUdV > 0"));
    const auto all = sql_integer("SELECT COUNT(*) FROM ItensNF_Volumes WHERE IdUdV > 0");
    // Adding 9 before dividing by 10 rounds up to full pages of ten; for fetch=500 the size falls
    // back to 100, hence 99 and 100 in the next check.
    EXPECT_EQ(npages_of(server().get("/api/carga/npages")), (all + 9) / 10);
    EXPECT_EQ(npages_of(server().get("/api/carga/npages?fetch=500")), (all + 99) / 100);
    // No match means zero pages and not one empty page.
    EXPECT_EQ(npages_of(server().get("/api/carga/npages?iduser=987654")), 0);
}

TEST(LoadList, FailurePathShowsTheStatement) {
    // The balance is refused with a decimal comma, and "%3E1" is ">1" once decoded: an operator
    // cannot be passed along inside the value.
    for (const char* query : {"iduser=abc", "qtdesaldo=1,5", "maiorque_qtdesaldo=%3E1", "offset=x"})
        EXPECT_EQ(server().get(std::string("/api/carga?") + query).body, failure_prefix) << query;
    EXPECT_EQ(server().get("/api/carga/npages?maiorque_iduser=1.5").body, failure_prefix);
    // User and balance become :p1 and :p2 in that order. The negative offset is what makes the
    // statement fail so that its text can be read.
    EXPECT_EQ(server().get("/api/carga?iduser=7&maiorque_qtdesaldo=0&offset=-1&fetch=20").body,
              failure_prefix +
                  "SELECT ITV.IdUdV, ITV.IdUser, ITV.QtdeUD, ITV.QtdeSaldo, ITV.DataMvto, ITV.OperadorUD, ITV.IdPess, "
                  "PessoaFJ.MARCA AS Fantasia, PessoaFJ.CNPJ FROM PessoaFJ RIGHT OUTER JOIN ItensNF_Volumes AS ITV ON "
                  "PessoaFJ.IdPess = ITV.IdPess WHERE (ITV.IdUser = :p1) AND (ITV.QtdeSaldo > :p2) ORDER BY ITV.IdUdV "
                  "DESC OFFSET -1 ROWS FETCH NEXT 20 ROWS ONLY");
}

// --- loads: commands ------------------------------------------------------------------------

TEST(LoadCommands, OpenAVolumeOnlyForACustomer) {
    const World& w = world();
    const auto volumes = [] { return sql_integer("SELECT COUNT(*) FROM ItensNF_Volumes"); };
    const auto count = volumes();

    // In turn: no customer, one that does not exist as a number and as a text, an empty text, and
    // a body that is no object. The row count after each one shows that a refused call has not
    // opened a volume first.
    for (const std::string& body : {R"({"iduser":)" + str(w.user) + "}", R"({"iduser":)" + str(w.user) + R"(,"idpess":606})",
                                    R"({"iduser":)" + str(w.user) + R"(,"idpess":"606"})",
                                    R"({"iduser":)" + str(w.user) + R"(,"idpess":""})", std::string("[1]")}) {
        const auto reply = server().post("/api/carga/nova_carga", body);
        EXPECT_EQ(reply.status, 500) << body;
        EXPECT_NE(reply.body, "") << body;
        EXPECT_EQ(volumes(), count) << body;
    }

    auto reply = server().post("/api/carga/nova_carga",
                               R"({"iduser":)" + str(w.user) + R"(,"idpess":)" + str(w.customer) + "}");
    auto rows = rows_of(reply);
    const auto opened = sql_integer("SELECT MAX(IdUdV) FROM ItensNF_Volumes");
    ASSERT_EQ(rows.size(), 1u);
    // The row in the answer must be the volume just inserted, recognised by the highest key, which
    // is reliable here because nothing else opens volumes meanwhile.
    EXPECT_EQ(integer(rows[0].at("idudv")), opened);
    EXPECT_EQ(integer(rows[0].at("iduser")), w.user);
    EXPECT_EQ(integer(rows[0].at("idpess")), w.customer);
    EXPECT_EQ(text_of(rows[0].at("fantasia")), "SHIP-MARCA");
    EXPECT_EQ(text_of(rows[0].at("operadorud")), "R77/Expedidor");
    EXPECT_EQ(number(rows[0].at("qtdeud")), 0);
    EXPECT_FALSE(rows[0].at("datamvto").is_null());

    // "0" is a customer like any other: a volume without customer.
    rows = rows_of(server().post("/api/carga/nova_carga", R"({"iduser":)" + str(w.user) + R"(,"idpess":"0"})"));
    ASSERT_EQ(rows.size(), 1u);
    // Keys follow each other, so the next volume is opened + 1; it is checked in the answer and
    // again in the table.
    EXPECT_EQ(integer(rows[0].at("idudv")), opened + 1);
    EXPECT_EQ(volume_column(opened + 1, "IdPess"), "0");
    EXPECT_EQ(text_of(rows[0].at("fantasia")), "");

    // A user that does not exist opens nothing and is refused: the newest volume would be
    // another terminal's.
    reply = server().post("/api/carga/nova_carga", R"({"iduser":987654,"idpess":)" + str(w.customer) + "}");
    EXPECT_EQ(reply.status, 500);
    EXPECT_EQ(error_message(reply), R"(Carga não aberta: o usuário "iduser" 987654 não existe)");
    // Two of the calls in this test opened a volume, and the refused ones added none.
    EXPECT_EQ(volumes(), count + 2);
}

// Two volumes opened at the same moment: each call answers its own. A trigger stands in
// for the other terminal, whose volume lands right after this one with a higher key.
TEST(LoadCommands, OpenedVolumeIsTheCallersOwnWhenOthersOpenAtTheSameMoment) {
    const World& w = world();
    // The condition on 'other' keeps the trigger from answering its own insert with yet another
    // one. The extra row gets the next key, so looking up the highest key after the insert would
    // return the wrong volume.
    sql("CREATE TRIGGER other_terminal AFTER INSERT ON ItensNF_Volumes WHEN NEW.OperadorUD <> 'other' BEGIN "
        "INSERT INTO ItensNF_Volumes (IdUser, IdPess, DataMvto, OperadorUD, QtdeUD) "
        "VALUES (NEW.IdUser, 0, NEW.DataMvto, 'other', 0); END");
    const auto rows = rows_of(server().post("/api/carga/nova_carga",
                                            R"({"iduser":)" + str(w.user) + R"(,"idpess":)" + str(w.customer) + "}"));
    // Dropped ahead of the assertions, because a failed ASSERT leaves the test at once and the
    // trigger would add a volume to each one opened later.
    sql("DROP TRIGGER other_terminal");
    ASSERT_EQ(rows.size(), 1u);
    const auto newest = sql_integer("SELECT MAX(IdUdV) FROM ItensNF_Volumes");
    // The highest key belongs to the trigger's row, so the caller's own volume is the one just
    // before it.
    EXPECT_EQ(integer(rows[0].at("idudv")), newest - 1);
    EXPECT_EQ(integer(rows[0].at("idpess")), w.customer);
    EXPECT_EQ(text_of(rows[0].at("operadorud")), "R77/Expedidor");
}

TEST(LoadCommands, OpenedVolumeThatCannotBeReadAnswersTheReadStatement) {
    const World& w = world();
    // The opened volume comes to hold a date the row cannot take.
    sql("CREATE TRIGGER unreadable AFTER INSERT ON ItensNF_Volumes BEGIN UPDATE ItensNF_Volumes SET DataMvto = "
        "'no date' WHERE IdUdV = NEW.IdUdV; END");
    const auto volumes = sql_integer("SELECT COUNT(*) FROM ItensNF_Volumes");
    const auto reply = server().post("/api/carga/nova_carga",
                                     R"({"iduser":)" + str(w.user) + R"(,"idpess":)" + str(w.customer) + "}");
    // Removed before anything is checked; left in place, it would spoil the date of each volume
    // that later tests insert.
    sql("DROP TRIGGER unreadable");
    const auto opened = sql_integer("SELECT MAX(IdUdV) FROM ItensNF_Volumes");
    EXPECT_EQ(reply.status, 200);
    // The insert worked and the read after it did not, so the answer is the prefix with the read
    // statement and status 200. Here the key stands in the text as a number and not as a
    // parameter.
    EXPECT_EQ(reply.body, failure_prefix +
                              "SELECT TOP (1) ITV.IdUdV, ITV.IdUser, ITV.QtdeUD, ITV.QtdeSaldo, ITV.DataMvto, "
                              "ITV.OperadorUD, PessoaFJ.IdPess, PessoaFJ.MARCA AS Fantasia, PessoaFJ.CNPJ FROM PessoaFJ "
                              "RIGHT OUTER JOIN ItensNF_Volumes AS ITV ON PessoaFJ.IdPess = ITV.IdPess WHERE "
                              "(ITV.IdUdV = " +
                              str(opened) + ")");
    // The volume stays open although the answer reports a failure, so a client that tries again
    // opens a second one.
    EXPECT_EQ(sql_integer("SELECT COUNT(*) FROM ItensNF_Volumes"), volumes + 1);
}

TEST(LoadCommands, SetTheCustomerAndTheMark) {
    const World& w = world();
    const auto volume = new_volume(w.user, 0);
    const std::string v = str(volume);
    struct Case {
        std::string path, body;
        int status;
        std::string state;
    };
    // The cases run in order on one volume, and a state includes what earlier ones left: the mark
    // 3 from the second case is still there at the end, as "/marca_cliente" changes the customer
    // alone. A refused body leaves both values as they were. " 7" with its leading space is
    // accepted as 7. The last case names no volume and so means volume 0, which has no row to
    // change.
    const Case cases[] = {
        {"/marca_cliente", R"({"idpess":)" + str(w.customer) + R"(,"idudv":")" + v + R"("})", 200, str(w.customer) + "/0"},
        {"/marca_carga", R"({"idpess":"0","idudv":)" + v + R"(,"tlib":"3"})", 200, "0/3"},
        {"/marca_carga", R"({"idpess":"12x","idudv":)" + v + R"(,"tlib":"4"})", 500, "0/3"},  // no integer
        {"/marca_carga", R"({"idpess":5,"idudv":)" + v + R"(,"tlib":1.5})", 500, "0/3"},
        {"/marca_cliente", R"({"idpess":"5 OR 1=1","idudv":)" + v + "}", 500, "0/3"},
        {"/marca_cliente", R"({"idpess":" 7","idudv":)" + v + "}", 200, "7/3"},
        {"/marca_cliente", R"({"idpess":9})", 200, "7/3"},  // volume 0
    };
    for (const auto& c : cases) {
        const auto reply = server().post("/api/carga" + c.path, c.body);
        EXPECT_EQ(reply.status, c.status) << c.path << " " << c.body << " " << reply.body;
        if (c.status == 200) { EXPECT_EQ(reply.body, ""); }
        EXPECT_EQ(volume_column(volume, "IdPess || '/' || TLib"), c.state) << c.path << " " << c.body;
    }
}

TEST(LoadCommands, ScrapAVolumeReleasesItsUnits) {
    const World& w = world();
    const auto volume = new_volume(w.user, w.customer);
    const auto unit_1 = new_unit(w.box_a, volume, 1), unit_2 = new_unit(w.box_b, volume, 2);
    const auto volumes = [] { return sql_integer("SELECT COUNT(*) FROM ItensNF_Volumes"); };
    const auto count = volumes();

    // Without "idudv" the volume 0 is meant: there is none, and nothing changes.
    EXPECT_EQ(server().post("/api/carga/zap_carga", "{}").status, 200);
    EXPECT_EQ(volumes(), count);

    // The delete fails: the units stay in their volume.
    {
        // Scrapping releases the units as well as deleting the volume. With the delete refused,
        // the release must be undone with it, or the volume would remain without its units.
        const RefusingTrigger refuse("DELETE ON ItensNF_Volumes", "OLD.IdUdV = " + str(volume));
        EXPECT_EQ(server().post("/api/carga/zap_carga", R"({"idudv":)" + str(volume) + "}").status, 500);
    }
    EXPECT_EQ(unit_column(unit_1, "IdUdV"), str(volume));
    EXPECT_EQ(volumes(), count);

    const auto reply = server().post("/api/carga/zap_carga", R"({"idudv":")" + str(volume) + R"("})");
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.body, "");
    // Two zeros side by side: both units are back in no volume.
    EXPECT_EQ(unit_column(unit_1, "IdUdV") + unit_column(unit_2, "IdUdV"), "00");
    EXPECT_EQ(volumes(), count - 1);
    EXPECT_EQ(volume_column(volume, "COUNT(*)"), "0");
}

TEST(LoadCommands, CloseAVolumeAndBackFillWorkOrders) {
    const World& w = world();
    // The stored counts start at 0 although three units follow, so the later 3/3.0 can come only
    // from counting them and adding up their quantities of 1.
    const auto volume = new_volume(w.user, w.customer, 0, 0);
    for (int i = 0; i < 3; ++i) new_unit(w.box_a, volume, 1);
    const auto empty_volume = new_volume(w.user, w.customer, 4, 6);

    // A work order of product A for project 4321, and units whose lot text names it.
    const auto project = insert("INSERT INTO Projetos (Projeto) VALUES (4321)", "IdPRJ");
    // The chain to be followed runs from the lot text "4321" to the project of that number, and
    // from its key together with the unit's product to the work order 7777.
    sql("INSERT INTO OFs_New (IdProd, IdPRJ, IdOF) VALUES (" + str(w.product_a) + ", " + str(project) + ", 7777)");
    const auto lot_unit = [&](const char* lot, double work_order) {
        const auto unit = new_unit(w.box_a, 0, 1);
        sql("UPDATE ItensNF_UDs SET LoteOF = '" + std::string(lot) + "', IdOF = " + std::to_string(work_order) +
            " WHERE IdUD = " + str(unit));
        return unit;
    };
    // Of the three units just the first qualifies. The second has a lot text that is no plain
    // number, and the third already has work order 55, which must not be overwritten. They are in
    // no volume, so the back-fill reaches beyond the volume being closed.
    const auto waiting = lot_unit("4321", 0);
    const auto not_digits = lot_unit("4321a", 0);
    const auto has_one = lot_unit("4321", 55);

    // The back-fill runs even for a volume without units, which keeps its counts.
    auto reply = server().post("/api/carga/findar_carga", R"({"idudv":)" + str(empty_volume) + "}");
    EXPECT_EQ(reply.status, 200) << reply.body;
    EXPECT_EQ(reply.body, "");
    // A volume without units keeps its 6 and 4 instead of being set to zero.
    EXPECT_EQ(volume_column(empty_volume, "QtdeUD || '/' || QtdeSaldo"), "6/4.0");
    EXPECT_EQ(unit_column(waiting, "IdOF"), "7777.0");
    EXPECT_EQ(unit_column(not_digits, "IdOF"), "0.0");
    EXPECT_EQ(unit_column(has_one, "IdOF"), "55.0");

    EXPECT_EQ(server().post("/api/carga/findar_carga", R"({"idudv":")" + str(volume) + R"("})").status, 200);
    // Three units of quantity 1 give a count of 3 and a balance of 3.
    EXPECT_EQ(volume_column(volume, "QtdeUD || '/' || QtdeSaldo"), "3/3.0");

    EXPECT_EQ(server().post("/api/carga/findar_carga", R"({"idudv":"x"})").status, 500);
}

}  // namespace
