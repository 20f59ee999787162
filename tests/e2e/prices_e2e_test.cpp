// Prices, partners, plants and the finance lists over HTTP on a fresh demo database:
// the hand-built lists, look-ups and page counters on fixture rows, their failure
// answers, the price commands' effects, and the routes in declaration order.
#include <gtest/gtest.h>

#include <boost/json.hpp>

#include <algorithm>
#include <ctime>
#include <thread>
#include <vector>

#include "controllers/controller_classes.hpp"
#include "e2e/controllers_server.hpp"
#include "e2e/e2e_json.hpp"

namespace {
using namespace tovrel;
using e2e::ControllersServer;
using e2e::HttpReply;
using e2e::failure_prefix;
using e2e::parse;
namespace json = boost::json;

// This program's server adds fixture rows first, so statements go through it rather than
// through the shared helpers.
ControllersServer& server();
// Returns the first value of the statement's result as text, and also serves for inserts and
// triggers where the result is dropped. It goes through server(), so the first call from a test
// starts the server and adds the fixture rows before its own statement runs.
std::string sql(std::string_view statement) { return server().query_scalar(statement); }
// Reads the scalar as a whole number, so it also serves for MAX. std::stoll throws on text that
// doesn't start with a number, which ends the test as failed instead of passing on a wrong count.
std::int64_t count(std::string_view statement) { return std::stoll(sql(statement)); }

// --- fixture rows, keys well above the demo data's -------------------------------------
//
// Partners 91001 (active plant), 91002 (inactive plant), 91003 and 91004 (active, no plant);
// partner 91009 does not exist. Products 92001 (weighs 2.5, fiscal class 93001) and
// 92002 (weighs nothing). User 96001.
// Prices, by product X = 92001 and Y = 92002:
//   key    product partner release  CANC  FaseP Final PadraoD
//   94001  X       91001   2        NULL  1     b     1
//   94002  X       91002   2        ''    0     a     0
//   94003  X       91001   2        'C'   0     c     0
//   94004  X       91009   2        NULL  2     d     0
//   94005  X       91002   0        NULL  0     e     1
//   94006  X       91001   0        'C'   0     f     0
//   94007  Y       91001   2        NULL  0     g     0
//   94008  X       91002   0        NULL  0     h     0
//   94009  Y       91002   5        NULL  0     i     0    (merged away by une_pedidos)
//   94010  Y       0       0        NULL  0     j     0    (partner 0 is no partner row)
// Shipping units 95001 (price 94001) and 95002 (price 94007).
void add_fixture_rows(ControllersServer& fresh) {
    // Prices 94002 and 94001 differ in CANC, '' against NULL, because both forms must count as not
    // cancelled. The doubled quote in 'O''Brien' is SQL escaping for the stored name O'Brien.
    // Shipping units get the same price in both IdPeca and "IdPeça", since they are distinct
    // columns and the count in PricesOfAShippingUnitProduct joins on the latter.
    const char* const statements[] = {
        "INSERT INTO PessoaFJ (IdPess, MARCA, Razao, CNPJ, CIDADE, Ativa, Filial, TipoTAXA) VALUES "
        "(91001, 'E2EMARCA-A', 'Razao A', '11.111', 'Cidade E2E', 1, 1, 3), "
        "(91002, 'E2EMARCA-B', 'Razao B', '22.222', 'Cidade E2E', 0, 1, 0), "
        "(91003, 'E2EMARCA-C', 'Razao C', '33.333', 'Cidade E2E', 1, 0, 0), "
        "(91004, 'O''Brien', 'Razao D', '44.444', 'Outra', 1, 0, 0)",
        "INSERT INTO IPI (IdIPI, NCM, IPI, PSI_IPI, PSNI_IPI) VALUES (93001, '1234.56.78', 5, 1.5, 2.5)",
        "INSERT INTO Produtos (IdProd, DESCR, PesoLiq, IdIPIp, Und) VALUES "
        "(92001, 'Produto X', 2.5, 93001, 'PC'), (92002, 'Produto Y', 0, 0, 'KG')",
        "INSERT INTO Usuarios (IdUser, Registro, Nome) VALUES (96001, '777', 'Operador E2E')",
        "INSERT INTO \"Peças\" (IdPeca, IdConjunto, IdPess, TLiberou, CANC, FaseP, Final, PadraoD) VALUES "
        "(94001, 92001, 91001, 2, NULL, 1, 'b', 1), (94002, 92001, 91002, 2, '', 0, 'a', 0), "
        "(94003, 92001, 91001, 2, 'C', 0, 'c', 0), (94004, 92001, 91009, 2, NULL, 2, 'd', 0), "
        "(94005, 92001, 91002, 0, NULL, 0, 'e', 1), (94006, 92001, 91001, 0, 'C', 0, 'f', 0), "
        "(94007, 92002, 91001, 2, NULL, 0, 'g', 0), (94008, 92001, 91002, 0, NULL, 0, 'h', 0), "
        "(94009, 92002, 91002, 5, NULL, 0, 'i', 0), (94010, 92002, 0, 0, NULL, 0, 'j', 0)",
        "INSERT INTO ItensNF_UDs (IdUD, IdPeca, \"IdPeça\") VALUES (95001, 94001, 94001), (95002, 94007, 94007)",
    };
    // Statements go to the passed server and not through sql(): that helper calls server(), whose
    // static is still being initialised here, and re-entering that initialisation on the same
    // thread is undefined behaviour.
    for (const char* statement : statements) fresh.query_scalar(statement);
}

// The server of this program, its fixture rows added before anyone asks.
ControllersServer& server() {
    // A function-local static is initialised once, and threads that arrive meanwhile wait for it,
    // so the fixture rows go in a single time with fixed keys and a parallel test can call
    // server() freely.
    static ControllersServer& instance = []() -> ControllersServer& {
        auto& fresh = ControllersServer::instance();
        add_fixture_rows(fresh);
        return fresh;
    }();
    return instance;
}

// The rows of a list answer; fails the test on any other answer.
json::array rows(const std::string& target) {
    // A failed list is also answered with status 200, so the status alone can't tell a list from a
    // failure. What separates them is the "data" member checked below.
    const auto reply = server().get(target);
    EXPECT_EQ(reply.status, 200) << target;
    EXPECT_EQ(reply.header("Content-Type"), "application/json;charset=utf-8") << target;
    const auto value = parse(reply);
    if (!value.is_object() || !value.as_object().contains("data")) {
        // ADD_FAILURE marks the test failed but does not stop it. The caller goes on with an empty
        // array, so its own comparisons may fail too; the message here, with target and body, is
        // the one to read first.
        ADD_FAILURE() << target << ": " << reply.body;
        return {};
    }
    return value.at("data").as_array();
}

// One integer field of each row, in order.
std::vector<std::int64_t> column(const json::array& list, std::string_view key) {
    // at() throws when a row lacks the key and as_int64() throws when the value is not stored as
    // an integer, so a field that changed its JSON type fails the test and is not converted
    // silently.
    std::vector<std::int64_t> out;
    for (const auto& row : list) out.push_back(row.at(key).as_int64());
    return out;
}

std::int64_t npages(const std::string& target) {
    // The counter is answered as a list with one row. Anything else gives -1, which no expected
    // page count equals, while an empty result is still one row holding 0.
    const auto list = rows(target);
    return list.size() == 1 ? list[0].at("npages").as_int64() : -1;
}

// The body of a GET, for the failure answers (always 200).
std::string body_of(const std::string& target) {
    // Returns the raw text because a failure answer is the failure prefix, followed by the
    // statement when the database refused it, and is compared as text.
    const auto reply = server().get(target);
    EXPECT_EQ(reply.status, 200) << target;
    return reply.body;
}

using Keys = std::vector<std::int64_t>;

// The local date "YYYY-MM-DD", as the database stores the start of a date-time.
std::string local_date() {
    // The text takes 10 characters and a terminator, so 16 bytes are enough. Tests take this date
    // before the request and again after it and accept either, so a run across midnight still
    // passes.
    char text[16];
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    std::strftime(text, sizeof text, "%Y-%m-%d", &local);
    return text;
}

// --- prices ------------------------------------------------------------------------------

TEST(PriceList, ComparesPartnerOrProductInARelease) {
    struct Case {
        std::string query;
        Keys prices;
    };
    // Traced for partner 91001 in release 2: 94003 is cancelled and 94006 is in release 0, which
    // leaves 94007 with FaseP 0 and 94001 with FaseP 1, in that order. offset counts rows and not
    // pages: fetch=2 with offset=2 skips 94002 and 94001 and leaves 94004.
    const Case cases[] = {
        // Active prices of product X in release 2, by FaseP, IdPess, then key descending;
        // a price whose partner is missing is listed.
        {"idconjunto=92001&tliberou=2", {94002, 94001, 94004}},
        {"idconjunto=92001&tliberou=2&cancelou=a", {94002, 94001, 94004}},
        {"idconjunto=92001&tliberou=2&cancelou=c", {94003}},
        {"idPess=91001&tliberou=2", {94007, 94001}},
        // Of partner and product, the product decides; the name ignores letter case.
        {"idPess=91002&idconjunto=92001&tliberou=2", {94002, 94001, 94004}},
        {"IDPESS=91002&tliberou=2", {94002}},
        // Without a release only the price of key 0 in release 0 is compared.
        {"idconjunto=92001", {}},
        {"idconjunto=92001&tliberou=2&fetch=2", {94002, 94001}},
        {"idconjunto=92001&tliberou=2&fetch=2&offset=2", {94004}},
        {"idconjunto=92001&tliberou=2&offset=50", {}},
        {"idconjunto=92001&tliberou=2&rql=eq(idpeca,1)", {94002, 94001, 94004}},
    };
    // Whole key vectors are compared, so a wrong order fails just as a missing or extra price
    // does. The query is printed to tell which case broke.
    for (const auto& c : cases) EXPECT_EQ(column(rows("/api/precos?" + c.query), "idpeca"), c.prices) << c.query;

    // Product Y has just one price in release 2, 94007, as 94009 is in release 5 and 94010 in
    // release 0. The first row is therefore that price, which lets the test check single fields of
    // it.
    const auto price = rows("/api/precos?idconjunto=92002&tliberou=2")[0].as_object();
    EXPECT_EQ(price.at("idpess").as_int64(), 91001);
    EXPECT_EQ(price.at("final").as_string(), "g");
    EXPECT_TRUE(price.contains("tvalortotal"));
}

// Two kinds of failure are told apart here. A value that can't be used gives the bare prefix,
// while a statement refused by the database gives the prefix followed by the statement's text.
TEST(PriceList, UnusableValuesEndInTheFailureAnswer) {
    // The case with idPess=1x also names a valid product, which alone would decide the list. It
    // still fails, so a partner value must be convertible even when it is not used for the
    // comparison.
    for (const std::string query :
         {"tliberou=2",  // a release with nothing to compare
          "idconjunto=92001&tliberou=2&cancelou=x", "idconjunto=abc&tliberou=2", "idconjunto=92001&tliberou=2.5",
          "idPess=1x&idconjunto=92001&tliberou=2", "idconjunto=92001&tliberou=2&offset=abc"})
        EXPECT_EQ(body_of("/api/precos?" + query), failure_prefix) << query;

    // The database refuses a negative offset: the answer shows the whole statement.
    const std::string text = body_of("/api/precos?idconjunto=92001&tliberou=2&cancelou=c&offset=-1&fetch=20");
    // rfind with start position 0 can match only at the very beginning, so this is a starts-with
    // check. The long column list is checked by its start, a piece from its middle and its end.
    EXPECT_EQ(text.rfind(failure_prefix + "SELECT IdPeca, EDIPeca, IdCliente, Peças.IdPess, IdConjunto, Final, ", 0), 0u)
        << text;
    EXPECT_NE(text.find(", PadraoD, ObsOP, OperaPC, Peças.MKPp, NFe_pFCI, "), std::string::npos) << text;
    // The statement is shown with its parameter names :p1 and :p2 and not with the bound values,
    // while offset and fetch appear as numbers in the text.
    const std::string tail =
        ", tValorTOTAL FROM Peças WHERE (Peças.IdConjunto = :p1) AND (Peças.TLiberou = :p2) AND "
        "(Peças.CANC IS NOT NULL AND Peças.CANC <> '') ORDER BY Peças.FaseP, Peças.IdPess, Peças.IdPeca DESC "
        "OFFSET -1 ROWS FETCH NEXT 20 ROWS ONLY";
    // The min keeps the start position from wrapping below zero when the answer is shorter than
    // the expected tail; substr would then throw. A short answer is instead compared whole and
    // printed as a plain mismatch.
    EXPECT_EQ(text.substr(text.size() - std::min(text.size(), tail.size())), tail);

    // The request names product 92001, yet the statement compares IdPeca: without a release the
    // product is left out of the WHERE clause. This is why the same request gives an empty list
    // and a page count of 0.
    const std::string no_release = body_of("/api/precos?idconjunto=92001&offset=-1");
    EXPECT_NE(no_release.find(" WHERE (Peças.IdPeca = :p1) AND (Peças.TLiberou = :p2) AND (Peças.CANC IS NULL OR "
                              "Peças.CANC = '') ORDER BY "),
              std::string::npos)
        << no_release;
}

// The count is the number of matching rows divided by fetch, rounded up: two prices give 2 pages
// at fetch=1 and 1 page at the fallback size of 100. No matching price gives 0 pages, not 1.
TEST(PriceList, PageCounterCountsTheActivePricesOfLook) {
    struct Case {
        std::string query;
        std::int64_t pages;
    };
    // The case with cancelou=c shows that the counter ignores that key: if it counted cancelled
    // prices, 94003 alone would give 1 page and not 2. offset=abc is ignored as well, although the
    // same value makes the list itself fail.
    const Case cases[] = {
        // 94001 and 94002: 94004 has no partner row and 94003 is cancelled.
        {"idconjunto=92001&tliberou=2", 1},
        {"idconjunto=92001&tliberou=2&fetch=1", 2},
        {"idconjunto=92001&tliberou=2&cancelou=c&fetch=1", 2},
        {"idconjunto=92001&tliberou=2&fetch=0", 1},  // fallback size 100
        {"idconjunto=92001&tliberou=2&fetch=1&offset=abc", 2},
        {"idconjunto=92001&tliberou=7", 0},
        {"idconjunto=92001", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(npages("/api/precos/npages?" + c.query), c.pages) << c.query;

    // A release with neither partner nor product fails here just as it does for the list, so the
    // counter never answers with the total of a whole release.
    EXPECT_EQ(body_of("/api/precos/npages?tliberou=2"), failure_prefix);
    EXPECT_EQ(body_of("/api/precos/npages?idconjunto=x&tliberou=2"), failure_prefix);
}

// The partner is joined with an INNER JOIN, so 94004, whose partner 91009 has no row, drops out
// although the plain list shows it. The fiscal class comes through a LEFT OUTER JOIN and may be
// absent without losing the price.
TEST(PriceList, LookAddsFiscalClassUnitAndPartnerNames) {
    const auto list = rows("/api/precos/look?idconjunto=92001&tliberou=2");
    // Final is 'a' for 94002 and 'b' for 94001, so the second element is 94001. The check is an
    // ASSERT because the lines below index that element and must not run on a shorter list.
    ASSERT_EQ(column(list, "idpeca"), (Keys{94002, 94001}));  // by Final
    const auto& look = list[1];
    EXPECT_EQ(look.at("und").as_string(), "PC");
    EXPECT_EQ(look.at("ncm").as_string(), "1234.56.78");
    EXPECT_EQ(e2e::number(look.at("ipi")), 5.0);
    EXPECT_EQ(e2e::number(look.at("psni_ipi")), 2.5);
    EXPECT_EQ(look.at("fantasia").as_string(), "E2EMARCA-A");
    EXPECT_EQ(look.at("razao").as_string(), "Razao A");
    EXPECT_EQ(column(rows("/api/precos/look?idconjunto=92001&tliberou=2&fetch=1&offset=1"), "idpeca"), (Keys{94001}));
    EXPECT_EQ(rows("/api/precos/look?idPess=91001&tliberou=0").size(), 0u);  // 94006 is cancelled
    EXPECT_EQ(body_of("/api/precos/look?tliberou=2"), failure_prefix);
    // The request gives no fetch, and the statement ends in FETCH NEXT 10: the list pages by 10
    // when fetch is missing, a different default from the fallback of 100 that the page counter
    // takes for fetch=0.
    const std::string text = body_of("/api/precos/look?idconjunto=92001&tliberou=2&offset=-3");
    EXPECT_EQ(text, failure_prefix +
                        "SELECT Peças.IdPeca, IPI.NCM, IPI.IPI, IPI.PSI_IPI, IPI.PSNI_IPI, Produtos.Und, "
                        "PessoaFJ.MARCA AS Fantasia, PessoaFJ.Razao FROM PessoaFJ INNER JOIN Peças ON "
                        "PessoaFJ.IdPess = Peças.IdPess INNER JOIN Produtos ON Peças.IdConjunto = Produtos.IdProd "
                        "LEFT OUTER JOIN IPI ON Produtos.IdIPIp = IPI.IdIPI WHERE (Peças.IdConjunto = :p1) AND "
                        "(Peças.TLiberou = :p2) AND (Peças.CANC IS NULL OR Peças.CANC = '') ORDER BY Peças.Final "
                        "OFFSET -3 ROWS FETCH NEXT 10 ROWS ONLY");
}

// idpeca names a price only to find its product. The answers are partners of other prices of that
// product, so the given price needn't be in the compared release: 94001 is in release 2 and still
// leads to release-0 prices.
TEST(PriceLookUps, PartnersOfThePriceProduct) {
    // Active release-0 prices of product X: 94005 and 94008, both of partner 91002, once.
    EXPECT_EQ(json::serialize(rows("/api/precos/cliente_ativo_ud?idpeca=94001")),
              R"([{"idpess":91002,"marca":"E2EMARCA-B","cnpj":"22.222","liberou":0}])");

    // Partners of the active prices of X in release 2; 94004's partner is missing.
    EXPECT_EQ(column(rows("/api/precos/pessoas_destino_ud?idpeca=94007&tliberou=2"), "idpess"), (Keys{91001}));
    // In release 2 product X has 94001 for partner 91001 and 94002 for partner 91002. 94003 is
    // cancelled and the partner of 94004 is missing, so two partners remain, ordered by key.
    const auto x_destinations = rows("/api/precos/pessoas_destino_ud?idpeca=94001&tliberou=2");
    EXPECT_EQ(column(x_destinations, "idpess"), (Keys{91001, 91002}));
    for (const auto& row : x_destinations) EXPECT_EQ(row.at("liberou").as_int64(), 2);
    // 94005 and 94008 both belong to partner 91002, so the partner appears twice here, whereas
    // cliente_ativo_ud above merges the same two prices into one row.
    EXPECT_EQ(column(rows("/api/precos/pessoas_destino_ud?idpeca=94001&tliberou=0"), "idpess"),
              (Keys{91002, 91002}));  // not distinct
    EXPECT_EQ(column(rows("/api/precos/pessoas_destino_ud?idpeca=94001&tliberou=2&fetch=1&offset=1"), "idpess"),
              (Keys{91002}));

    // Without a release: the partners of every active release-0 price of any product, paged.
    const auto any_product = rows("/api/precos/pessoas_destino_ud?idpeca=94001");
    // The expected size is counted from the database at run time because the demo rows contribute
    // too, and it is capped at the default page of 10. The JOIN leaves out 94010, whose partner 0
    // has no row.
    EXPECT_EQ(static_cast<std::int64_t>(any_product.size()),
              std::min<std::int64_t>(10, count("SELECT COUNT(*) FROM \"Peças\" P JOIN PessoaFJ F ON P.IdPess = "
                                               "F.IdPess WHERE P.TLiberou = 0 AND IFNULL(P.CANC, '') = ''")));
    ASSERT_FALSE(any_product.empty());  // the loop below has rows to check
    for (const auto& row : any_product) EXPECT_EQ(row.at("liberou").as_int64(), 0);

    for (const std::string target :
         {"/api/precos/cliente_ativo_ud?idpeca=x", "/api/precos/pessoas_destino_ud?idpeca=94001&tliberou=x",
          "/api/precos/pessoas_destino_ud?idpeca=9.5"})
        EXPECT_EQ(body_of(target), failure_prefix) << target;
    // Asking for a negative offset makes the statement visible. It shows the price joined to
    // itself: Peças is the given price, and PC1 the prices of the same product, on which release
    // and cancellation are tested.
    EXPECT_EQ(body_of("/api/precos/pessoas_destino_ud?idpeca=94001&tliberou=2&offset=-1"),
              failure_prefix +
                  "SELECT PessoaFJ.IdPess, PessoaFJ.MARCA, PessoaFJ.CNPJ, PC1.TLiberou FROM Peças INNER JOIN "
                  "Peças AS PC1 ON Peças.IdConjunto = PC1.IdConjunto INNER JOIN PessoaFJ ON PC1.IdPess = "
                  "PessoaFJ.IdPess WHERE (Peças.IdPeça = :p1) AND (PC1.TLiberou = :p2) AND (PC1.CANC IS NULL "
                  "OR PC1.CANC = '') ORDER BY PessoaFJ.IdPess OFFSET -1 ROWS FETCH NEXT 10 ROWS ONLY");
}

// Without a price the look-up of active customers lists the partners of every active
// release-0 price instead of failing on a table that its statement does not join.
TEST(PriceLookUps, ActiveCustomersWithoutAPrice) {
    // fetch=100 widens the default page of 10, as demo partners with lower keys come first and
    // could push 91002 off the page.
    const auto customers = rows("/api/precos/cliente_ativo_ud?fetch=100");
    const auto keys = column(customers, "idpess");
    EXPECT_NE(std::find(keys.begin(), keys.end(), 91002), keys.end());
    EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));
    // adjacent_find sees only neighbouring equal keys, so it proves the absence of duplicates just
    // because the keys are sorted, which the line before checks.
    EXPECT_EQ(std::adjacent_find(keys.begin(), keys.end()), keys.end());  // distinct
    for (const auto& row : customers) EXPECT_EQ(row.at("liberou").as_int64(), 0);
    // Without a price the comparison becomes IdPeca > :p1 in place of equality, and the join to
    // PC1 stays, so the release and cancellation tests still have their table.
    EXPECT_EQ(body_of("/api/precos/cliente_ativo_ud?offset=-1"),
              failure_prefix +
                  "SELECT DISTINCT PessoaFJ.IdPess, PessoaFJ.MARCA, PessoaFJ.CNPJ, PC1.TLiberou FROM Peças "
                  "INNER JOIN Peças AS PC1 ON Peças.IdConjunto = PC1.IdConjunto INNER JOIN PessoaFJ ON "
                  "PC1.IdPess = PessoaFJ.IdPess WHERE (Peças.IdPeca > :p1) AND (PC1.CANC IS NULL OR PC1.CANC = "
                  "'') AND (PC1.TLiberou = 0) ORDER BY PessoaFJ.IdPess OFFSET -1 ROWS FETCH NEXT 10 ROWS ONLY");
}

TEST(PriceLookUps, PricesOfAShippingUnitProduct) {
    // Each expected row is a pair of unit key and price key. Both are needed because the two
    // routes differ in which price they show for the same unit: a matching price of the product,
    // or the unit's own.
    struct Case {
        std::string target;
        std::vector<Keys> rows;
    };  // {idud, idpeca} per row
    // Unit 95001 holds 94001 and so leads to product X, where partner 91002 has 94005 and 94008 in
    // release 0. The first route lists those two; venda_ud repeats 94001 once for each. Unit 95002
    // leads to Y, where 91002 has only 94009 in release 5, so venda_ud finds nothing.
    const Case cases[] = {
        // Unit 95001 holds a price of X: the active prices of X for 91002 in release 0.
        {"/api/precos/liberacao_ativa_via_ud?idud=95001&idpess=91002&tliberou=0", {{95001, 94005}, {95001, 94008}}},
        {"/api/precos/liberacao_ativa_via_ud?idud=95001&idpess=91001&tliberou=2", {{95001, 94001}}},
        {"/api/precos/liberacao_ativa_via_ud?idud=95002&idpess=91001&tliberou=2", {{95002, 94007}}},
        // The unit's own price, once per active release-0 price of the partner on its product.
        {"/api/precos/venda_ud?idud=95001&idpess=91002", {{95001, 94001}, {95001, 94001}}},
        {"/api/precos/venda_ud?idud=95002&idpess=91002", {}},
        // Without the unit, the units of key 0; without the partner, the units of every
        // product with an active release-0 price of partner 0 (only Y has one).
        {"/api/precos/venda_ud?idpess=91002", {}},
        {"/api/precos/venda_ud?idud=95001", {{95002, 94007}}},
    };
    // The pairs are collected in answer order and compared as a whole, so the repeated pair of
    // venda_ud must appear exactly twice.
    for (const auto& c : cases) {
        std::vector<Keys> got;
        for (const auto& row : rows(c.target)) got.push_back({row.at("idud").as_int64(), row.at("idpeca").as_int64()});
        EXPECT_EQ(got, c.rows) << c.target;
    }

    // Without a release: every unit against every active release-0 price of its product, unpaged.
    const auto all = rows("/api/precos/liberacao_ativa_via_ud?idud=95001&idpess=91002&fetch=5");
    // The count pairs units with prices and has no condition on unit or partner: leaving out the
    // release also drops the given idud and idpess. The JOINs multiply, so a unit counts once per
    // matching price.
    EXPECT_EQ(static_cast<std::int64_t>(all.size()),
              count("SELECT COUNT(*) FROM ItensNF_UDs U JOIN \"Peças\" P ON U.\"IdPeça\" = P.IdPeca JOIN \"Peças\" "
                    "PC1 ON P.IdConjunto = PC1.IdConjunto WHERE PC1.TLiberou = 0 AND IFNULL(PC1.CANC, '') = ''"));
    // More than 10 rows shows that neither fetch=5 nor the default page of 10 has cut the list.
    // The equality above could not show that if the tables held only a few matching rows.
    EXPECT_GT(all.size(), 10u);

    for (const std::string target :
         {"/api/precos/liberacao_ativa_via_ud?idud=x", "/api/precos/venda_ud?idud=95001&idpess=abc"})
        EXPECT_EQ(body_of(target), failure_prefix) << target;
}

// --- price commands ----------------------------------------------------------------------

std::string price_field(std::int64_t key, std::string_view field) {
    // The field is placed in the statement as SQL text, so it may be an expression such as
    // substr(DataNasc, 1, 10) as well as a column name.
    return sql("SELECT " + std::string(field) + " FROM \"Peças\" WHERE IdPeca = " + std::to_string(key));
}

// The command answers 200 with an empty body whether or not it inserted a price, so the test
// watches the highest key in the table to learn what happened.
TEST(PriceCommands, NewPriceFromProductAndUser) {
    const auto newest = [] { return count("SELECT MAX(IdPeca) FROM \"Peças\""); };
    const std::int64_t before = newest();
    const std::string day_before = local_date();

    // tlibera is sent as the text "3" and the other keys as numbers; both forms are accepted. The
    // date is taken before this request so that the stamp can be compared with the day on either
    // side of it.
    auto reply = server().post("/api/precos/novo_preco",
                               R"({"idconjunto":92001,"tlibera":"3","iduser":96001,"idpess":91003})");
    EXPECT_EQ(reply.status, 200) << reply.body;
    EXPECT_EQ(reply.body, "");
    const std::int64_t created = newest();
    // An ASSERT, because the statements below read the row by this key. It also requires exactly
    // one new row, with the key following the previous highest.
    ASSERT_EQ(created, before + 1);
    // In SQL, joining text with NULL gives NULL for the whole expression, hence the IFNULL around
    // CANC, which also shows that the new price holds NULL and not ''. Weight and description come
    // from product 92001, and OperaPC joins the user's Registro and Nome with a slash.
    EXPECT_EQ(sql("SELECT IdConjunto || '|' || IdPess || '|' || TLiberou || '|' || PesoLQ || '|' || DescrNF || "
                  "'|' || OperaPC || '|' || IFNULL(CANC, 'null') FROM \"Peças\" WHERE IdPeca = " +
                  std::to_string(created)),
              "92001|91003|3|2.5|Produto X|777/Operador E2E|null");
    const std::string stamped = price_field(created, "substr(DataNasc, 1, 10)");
    EXPECT_TRUE(stamped == day_before || stamped == local_date()) << stamped;

    // Defaults: partner 606 and release 0; a product without weight weighs 0.001.
    reply = server().post("/api/precos/novo_preco", R"({"idconjunto":"92002","iduser":96001,"tlibera":""})");
    EXPECT_EQ(reply.status, 200) << reply.body;
    ASSERT_EQ(newest(), created + 1);
    // The weight is rounded to 6 places before it becomes text, so that the stored floating-point
    // value compares as 0.001. An empty tlibera gives release 0, the same as the default.
    EXPECT_EQ(sql("SELECT IdPess || '|' || TLiberou || '|' || round(PesoLQ, 6) FROM \"Peças\" WHERE IdPeca = " +
                  std::to_string(created + 1)),
              "606|0|0.001");

    // No product 0, no such user: nothing is inserted, and the answer is the same.
    for (std::string_view body : {R"({})", R"({"idconjunto":92001,"iduser":123456})"}) {
        reply = server().post("/api/precos/novo_preco", body);
        EXPECT_EQ(reply.status, 200) << body;
        EXPECT_EQ(reply.body, "");
    }
    // The second price created above is still the newest, which proves that both unusable bodies
    // inserted nothing; their status and body look just like success.
    EXPECT_EQ(newest(), created + 1);
}

TEST(PriceCommands, DefaultPriceOfAProductAndRelease) {
    // Reads the flag of three release-2 prices and of 94005, the default of release 0. The fixture
    // starts them at 1, 0, 0, 1, so a change in the wrong release would show in the last place.
    const auto defaults = [] {
        Keys out;
        for (std::int64_t key : {94001, 94002, 94004, 94005}) out.push_back(std::stoll(price_field(key, "PadraoD")));
        return out;
    };
    auto reply = server().post("/api/precos/preco_padrao", R"({"idconjunto":92001,"tlibera":2,"idpeca":94002})");
    EXPECT_EQ(reply.status, 200) << reply.body;
    EXPECT_EQ(reply.body, "");
    // 94001 loses the flag and 94002 gains it, so a product keeps a single default within a
    // release.
    EXPECT_EQ(defaults(), (Keys{0, 1, 0, 1}));  // release 0 keeps its own default

    // A second statement that fails leaves the product and release as they were.
    sql("CREATE TRIGGER refuse_default BEFORE UPDATE OF PadraoD ON \"Peças\" WHEN NEW.PadraoD = 1 "
        "BEGIN SELECT RAISE(ABORT, 'refused by the test'); END");
    // The trigger refuses only updates that set PadraoD to 1. Clearing the old default therefore
    // goes through and setting the new one fails, which makes the test prove that the clearing is
    // undone along with it.
    reply = server().post("/api/precos/preco_padrao", R"({"idconjunto":92001,"tlibera":2,"idpeca":94001})");
    // Dropped right after the request and before the checks, since the trigger sits in the shared
    // database and would refuse each later attempt to set a default.
    sql("DROP TRIGGER refuse_default");
    EXPECT_EQ(reply.status, 500);
    EXPECT_EQ(defaults(), (Keys{0, 1, 0, 1}));
}

// The tables that point at a price, each by its price column, and what a merge leaves.
struct PriceReference {
    // Both texts go into statements as they are, so names with spaces or accents carry their own
    // SQL double quotes here.
    std::string table, column;
};
// The expected totals of the merge tests rest on this list: 7 tables with 2 rows each give 14
// references to a price, and 28 after two such prices are merged. Adding a table here means
// changing those numbers. "Itens Pedido" is the one table whose column is named PecaId.
const PriceReference price_references[] = {
    {"PedVenda", "\"IdPeça\""},  {"\"Itens Pedido\"", "PecaId"}, {"\"Itens Nota\"", "\"IdPeça\""},
    {"Programas", "\"IdPeça\""}, {"ProgramaNovo", "\"IdPeça\""}, {"\"Peças_Log\"", "\"IdPeça\""},
    {"Reajuste", "\"IdPeça\""},
};
// Adds up the references over the whole list, so it tells that none was lost or left behind, but
// not which table a difference comes from.
std::int64_t pointing_at(std::int64_t key) {
    std::int64_t n = 0;
    for (const auto& r : price_references)
        n += count("SELECT COUNT(*) FROM " + r.table + " WHERE " + r.column + " = " + std::to_string(key));
    return n;
}
bool price_exists(std::int64_t key) {
    return count("SELECT COUNT(*) FROM \"Peças\" WHERE IdPeca = " + std::to_string(key)) == 1;
}
// A new price of product Y with two rows in every referring table.
void add_referenced_price(std::int64_t key) {
    // Release 9 is used by no fixture price, so these extra prices of product Y stay out of the
    // lists compared by release. The key must be new, as the caller picks it and the tables are
    // shared by the tests.
    sql("INSERT INTO \"Peças\" (IdPeca, IdConjunto, IdPess, TLiberou) VALUES (" + std::to_string(key) +
        ", 92002, 91001, 9)");
    for (const auto& r : price_references)
        sql("INSERT INTO " + r.table + " (" + r.column + ") VALUES (" + std::to_string(key) + "), (" +
            std::to_string(key) + ")");
}

// Works in three stages on the same price 94009: refused requests, a merge that fails midway, and
// the merge that succeeds. The first two must leave its 14 references in place, or the last count
// would not add up.
TEST(PriceCommands, MergeMovesEveryReferenceAndDeletesThePrice) {
    for (const auto& r : price_references)
        sql("INSERT INTO " + r.table + " (" + r.column + ") VALUES (94009), (94009)");

    // Rows without a price hold key 0: they never join a merge.
    sql("INSERT INTO PedVenda (\"IdPeça\") VALUES (0)");
    // Counted now and compared after the merge. Taking the number from the table, not assuming 1,
    // keeps the test right if demo orders hold key 0 as well.
    const std::int64_t without_price = count("SELECT COUNT(*) FROM PedVenda WHERE \"IdPeça\" = 0");

    // Keys that are not integers, a missing key and a price merged into itself are
    // refused before anything is written.
    struct Refused {
        std::string_view body, message;
    };
    // One message covers a missing key, an empty text, two equal keys and a price that doesn't
    // exist. Values that can't be read as integers get their own message, which names the value.
    const std::string pair_needed = "Informe em idficar e idapagar dois preços diferentes!";
    // Equality is judged on the converted numbers: 94009 and the text "94009" are the same price
    // and are refused. An empty text counts as a missing key, while null is a conversion error.
    for (const auto& c :
         {Refused{R"({"idficar":94007,"idapagar":"abc"})", "'abc' is not a valid integer value"},
          Refused{R"({"idficar":"1.5","idapagar":94009})", "'1.5' is not a valid integer value"},
          Refused{R"({"idficar":94007,"idapagar":null})", "Cannot cast Object into String"},
          Refused{"[94007, 94009]", "Formato do JSON Inválido!"}, Refused{R"({"idapagar":94009})", pair_needed},
          Refused{R"({"idficar":94007,"idapagar":""})", pair_needed}, Refused{R"({})", pair_needed},
          Refused{R"({"idficar":94009,"idapagar":"94009"})", pair_needed},
          // A price that does not exist, on either side.
          Refused{R"({"idficar":987654321,"idapagar":94009})", pair_needed},
          Refused{R"({"idficar":94009,"idapagar":987654321})", pair_needed}}) {
        const auto reply = server().post("/api/precos/une_pedidos", c.body);
        EXPECT_EQ(reply.status, 500) << c.body;
        EXPECT_EQ(parse(reply).at("message").as_string(), c.message) << c.body;
    }
    // Checked once after the whole loop: had a single refused request moved or deleted anything,
    // the 14 references or the price itself would be missing here.
    EXPECT_EQ(pointing_at(94009), 14);
    EXPECT_TRUE(price_exists(94009));

    // A failing delete leaves every reference where it was.
    sql("CREATE TRIGGER refuse_delete BEFORE DELETE ON \"Peças\" BEGIN SELECT RAISE(ABORT, 'refused'); END");
    // Both keys are valid, so this merge gets past the checks and fails only at the delete.
    // Finding the 14 references unchanged shows that moving them and deleting the price succeed or
    // fail together.
    auto reply = server().post("/api/precos/une_pedidos", R"({"idficar":94007,"idapagar":94009})");
    // The trigger must go before the next request, because that merge has to delete the same
    // price.
    sql("DROP TRIGGER refuse_delete");
    EXPECT_EQ(reply.status, 500);
    EXPECT_EQ(pointing_at(94009), 14);
    EXPECT_TRUE(price_exists(94009));

    reply = server().post("/api/precos/une_pedidos", R"({"idficar":"94007","idapagar":94009})");
    EXPECT_EQ(reply.status, 200) << reply.body;
    EXPECT_EQ(reply.body, "");
    EXPECT_EQ(pointing_at(94009), 0);
    // 94007 had no reference in these tables beforehand; its shipping unit 95002 sits in
    // ItensNF_UDs, which is not in the list. All 14 therefore come from 94009.
    EXPECT_EQ(pointing_at(94007), 14);
    EXPECT_FALSE(price_exists(94009));
    EXPECT_TRUE(price_exists(94007));
    EXPECT_EQ(count("SELECT COUNT(*) FROM PedVenda WHERE \"IdPeça\" = 0"), without_price);
}

// Two opposite merges: the first wins, the second finds the price it would keep gone and
// is refused, so one price always survives with every reference of the pair.
TEST(PriceCommands, OppositeMergesLeaveOnePriceWithAllReferences) {
    const std::string pair_needed = "Informe em idficar e idapagar dois preços diferentes!";
    add_referenced_price(94101);
    add_referenced_price(94102);
    auto reply = server().post("/api/precos/une_pedidos", R"({"idficar":94101,"idapagar":94102})");
    EXPECT_EQ(reply.status, 200) << reply.body;
    reply = server().post("/api/precos/une_pedidos", R"({"idficar":94102,"idapagar":94101})");
    EXPECT_EQ(reply.status, 500);
    EXPECT_EQ(parse(reply).at("message").as_string(), pair_needed);
    EXPECT_TRUE(price_exists(94101));
    // The surviving price holds its own 14 rows and the 14 taken over from 94102. The refused
    // second merge has changed nothing, although the price it wanted to delete does exist.
    EXPECT_EQ(pointing_at(94101), 28);

    // 32 clients at once on a fresh pair, half each way.
    constexpr int clients = 32;
    // A fresh pair is needed because 94102 is gone after the first part, and with it any merge of
    // that pair would be refused.
    add_referenced_price(94201);
    add_referenced_price(94202);
    // Sized before the threads start, so that no element moves while they run. Each thread writes
    // only its own element, which needs no lock.
    std::vector<int> statuses(clients);
    std::vector<std::thread> threads;
    for (int i = 0; i < clients; ++i)
        threads.emplace_back([i, &statuses] {
            const std::string body = i % 2 == 0 ? R"({"idficar":94201,"idapagar":94202})"
                                                : R"({"idficar":94202,"idapagar":94201})";
            // The threads only record the status; the expectations run on the main thread after
            // the joins.
            statuses[i] = server().post("/api/precos/une_pedidos", body).status;
        });
    // Joining makes the recorded statuses visible here and ensures that no request is still
    // changing the tables when the references are counted.
    for (auto& t : threads) t.join();
    // One success is the most there can be: after it one of the two prices is gone, and both
    // directions need both prices, so the other 31 requests are refused whichever way they merge.
    EXPECT_EQ(std::count(statuses.begin(), statuses.end(), 200), 1);
    EXPECT_EQ(std::count(statuses.begin(), statuses.end(), 500), clients - 1);
    const bool first_kept = price_exists(94201), second_kept = price_exists(94202);
    // Exactly one price must be left. It is an ASSERT because the lines below pick the survivor
    // from first_kept alone, which would mean nothing if both or neither existed.
    ASSERT_NE(first_kept, second_kept);
    // Both sets of 14 must be with the survivor. A smaller number would mean that an overlapping
    // merge lost references, and the next line catches rows still pointing at the deleted key.
    EXPECT_EQ(pointing_at(first_kept ? 94201 : 94202), 28);
    EXPECT_EQ(pointing_at(first_kept ? 94202 : 94201), 0);
}

// Covers an empty body, valid JSON that is an array, and JSON that breaks off. All three commands
// must refuse them with status 500, not take them as an object without keys, which novo_preco
// would answer with 200.
TEST(PriceCommands, BodiesThatAreNoObjectAreRefused) {
    for (std::string_view path : {"/api/precos/une_pedidos", "/api/precos/novo_preco", "/api/precos/preco_padrao"})
        for (std::string_view body : {"", "[]", "{\"idconjunto\":"}) {
            const auto reply = server().post(path, body);
            EXPECT_EQ(reply.status, 500) << path << " " << body;
            // Only the part of the message before its accented letter is searched, so the check
            // doesn't depend on how the answer writes that letter.
            EXPECT_NE(reply.body.find("Formato do JSON Inv"), std::string::npos) << reply.body;
        }
}

TEST(PriceStandardActions, ReadByKeyAddressesThePriceTable) {
    const auto reply = server().get("/api/precos/94005");
    ASSERT_EQ(reply.status, 200) << reply.body;
    EXPECT_EQ(parse(reply).at("data").at("idconjunto").as_int64(), 92001);
    // A missing key is a 404 here, unlike the hand-built lists, which answer 200 even when they
    // fail.
    EXPECT_EQ(server().get("/api/precos/98765").status, 404);
}

// --- partners ------------------------------------------------------------------------------

TEST(PartnerList, LikeKeysTheLastGivenDecides) {
    struct Case {
        std::string query;
        Keys partners;
    };
    // In the URLs %25 is an encoded percent sign, the LIKE wildcard for any run of characters, and
    // _ stands for exactly one. The last O'Brien case holds a quote and an OR clause; the value is
    // compared as plain text, so it matches no partner and does not widen the condition.
    const Case cases[] = {
        {"marca=E2EMARCA%25", {91001, 91002, 91003}},
        {"marca=E2EMARCA%25&fetch=2&offset=1", {91002, 91003}},
        {"marca=E2EMARCA-_", {91001, 91002, 91003}},
        {"razao=Razao%20B", {91002}},
        {"cnpj=33.333", {91003}},
        {"cidade=Cidade%20E2E&marca=nothing", {91001, 91002, 91003}},  // cidade comes later
        {"idpess=91001", {91001}},
        {"idpess=9100", {}},  // a LIKE on the key's text without wildcards matches exactly
        {"marca=O'Brien", {91004}},
        {"marca=O'Brien'%20OR%20'1'='1", {}},
        {"marca=E2EMARCA%25&offset=99", {}},
    };
    // 91003 belongs to no branch and 91002 is inactive, yet both are listed: without the ativa key
    // this list looks at neither flag.
    for (const auto& c : cases) EXPECT_EQ(column(rows("/api/pessoafj?" + c.query), "idpess"), c.partners) << c.query;

    // No key: every partner by key, ten to a page.
    const auto first_page = column(rows("/api/pessoafj"), "idpess");
    // The tables hold more than one page of partners thanks to the demo rows, so exactly 10 shows
    // the default page size.
    EXPECT_EQ(first_page.size(), 10u);
    EXPECT_TRUE(std::is_sorted(first_page.begin(), first_page.end()));
    // fetch=101 asks for more than the list gives: an answer never has more than 100 rows, and
    // fewer when the table is smaller.
    EXPECT_EQ(static_cast<std::int64_t>(rows("/api/pessoafj?fetch=101").size()),
              std::min<std::int64_t>(100, count("SELECT COUNT(*) FROM PessoaFJ")));
}

TEST(PartnerList, ActiveOverridesTheOtherKeys) {
    // The expected number counts active partners whatever their MARCA, so the test fails if the
    // marca key narrows the list. The fetch of 100 keeps the comparison from stopping at the
    // default page of 10.
    const auto active = rows("/api/pessoafj?marca=E2EMARCA%25&ativa=1&fetch=100");
    EXPECT_EQ(static_cast<std::int64_t>(active.size()),
              std::min<std::int64_t>(100, count("SELECT COUNT(*) FROM PessoaFJ WHERE Ativa = 1")));
    for (const auto& row : active) EXPECT_TRUE(row.at("ativa").as_bool());
    const auto inactive = column(rows("/api/pessoafj?ativa=0&fetch=100"), "idpess");
    EXPECT_NE(std::find(inactive.begin(), inactive.end(), 91002), inactive.end());

    EXPECT_EQ(body_of("/api/pessoafj?ativa=yes"), failure_prefix);
    // As with prices, a negative offset brings out the statement. Its WHERE holds the active flag
    // alone, and it is ordered by that flag and not by key.
    const std::string text = body_of("/api/pessoafj?ativa=1&offset=-1");
    EXPECT_EQ(text.rfind(failure_prefix + "SELECT IdPess, IdGrupo, CNPJ, MARCA, InscricaoM, ", 0), 0u) << text;
    const std::string tail =
        ", CNPJ_serie, Fabrica, Paiz, Nfe_aCredSN, PDV_LinhasFinais FROM PessoaFJ WHERE "
        "(Ativa = :p1) ORDER BY Ativa OFFSET -1 ROWS FETCH NEXT 10 ROWS ONLY";
    EXPECT_EQ(text.substr(text.size() - std::min(text.size(), tail.size())), tail);
}

// Three partners match E2EMARCA%: one page by default, 3 at fetch=1, and 2 at fetch=2 since the
// half-filled page counts. An unusable offset is ignored, but an unusable ativa fails.
TEST(PartnerList, PageCounterCountsWhatTheListPages) {
    struct Case {
        std::string query;
        std::int64_t pages;
    };
    // Counted at run time because other partners are active too. Adding 6 before dividing by 7
    // rounds up: 14 active partners give 2 pages and 15 give 3.
    const std::int64_t active = count("SELECT COUNT(*) FROM PessoaFJ WHERE Ativa = 1");
    const Case cases[] = {
        {"marca=E2EMARCA%25", 1}, {"marca=E2EMARCA%25&fetch=1", 3},      {"marca=E2EMARCA%25&fetch=2&offset=abc", 2},
        {"marca=nobody", 0},      {"ativa=1&fetch=7", (active + 6) / 7},
    };
    for (const auto& c : cases) EXPECT_EQ(npages("/api/pessoafj/npages?" + c.query), c.pages) << c.query;
    EXPECT_EQ(body_of("/api/pessoafj/npages?ativa=x"), failure_prefix);
}

// The request sends its own regime and date, and both must be replaced by the create action. The
// new names begin with E2E- and not E2EMARCA, so they stay out of the partner lists that search
// for that prefix.
TEST(PartnerCreate, StampsRegimeAndRegistrationDate) {
    const std::string day_before = local_date();
    auto reply = server().post("/api/pessoafj",
                               R"({"marca":"E2E-NOVO","regimefiscal":"SIMPLES","datacad":"2001-02-03T04:05:06.000Z"})");
    // An ASSERT, because the key of the new partner is read from this reply and the later
    // statements and the update depend on it.
    ASSERT_EQ(reply.status, 200) << reply.body;
    const auto created = parse(reply);
    const std::string key = std::to_string(created.at("idpess").as_int64());
    // The reply must already carry the replaced value, and the next line confirms that the same
    // value was stored.
    EXPECT_EQ(created.at("regimefiscal").as_string(), "SEM REGIME FISCAL");
    EXPECT_EQ(sql("SELECT RegimeFiscal FROM PessoaFJ WHERE IdPess = " + key), "SEM REGIME FISCAL");
    const std::string stamped = sql("SELECT substr(DataCad, 1, 10) FROM PessoaFJ WHERE IdPess = " + key);
    EXPECT_TRUE(stamped == day_before || stamped == local_date()) << stamped;

    // Bulk create and update store what they are given.
    reply = server().post("/api/pessoafj/_bulk", R"([{"marca":"E2E-BULK","regimefiscal":"SIMPLES"}])");
    EXPECT_EQ(reply.status, 201) << reply.body;
    EXPECT_EQ(sql("SELECT RegimeFiscal FROM PessoaFJ WHERE MARCA = 'E2E-BULK'"), "SIMPLES");
    // The update must be able to change the regime that creation fixed, so the stamping may not be
    // moved to a place that updates pass through as well.
    reply = server().put("/api/pessoafj/" + key, R"({"marca":"E2E-NOVO","regimefiscal":"LUCRO REAL"})");
    EXPECT_EQ(reply.status, 200) << reply.body;
    EXPECT_EQ(sql("SELECT RegimeFiscal FROM PessoaFJ WHERE IdPess = " + key), "LUCRO REAL");
}

// --- plants and the finance lists ------------------------------------------------------------

TEST(PlantList, FirstFiveBranchesActiveFirst) {
    // The two fixture branches alone don't fill the list, so the expected size comes from the
    // table, capped at 5. The list keeps this cap without any fetch key.
    const auto plants = rows("/api/plantas");
    EXPECT_LE(plants.size(), 5u);
    EXPECT_EQ(static_cast<std::int64_t>(plants.size()),
              std::min<std::int64_t>(5, count("SELECT COUNT(*) FROM PessoaFJ WHERE Filial = 1")));
    // Remembers whether an inactive plant has gone by. Active, active, inactive passes; an active
    // plant after an inactive one fails, wherever in the list it stands.
    bool inactive_seen = false;
    for (const auto& row : plants) {
        EXPECT_TRUE(row.at("filial").as_bool());
        const bool active = row.at("ativa").as_bool();
        EXPECT_FALSE(active && inactive_seen) << "active plants come first";
        inactive_seen = inactive_seen || !active;
        EXPECT_EQ(row.at("ativou").as_string(), active ? "Sim" : "");  // NULL reads as the empty text
    }

    // Comparing the serialised text checks the names, order and types of the properties at once.
    // E2EMARCA-C matches the search but has Filial 0 and is left out; mr joins MARCA and Razao
    // with a dash.
    EXPECT_EQ(json::serialize(rows("/api/plantas?marca=E2EMARCA%25")),
              R"([{"idpess":91001,"idgrupo":0,"ativou":"Sim","tipotaxa":3,"mr":"E2EMARCA-A - Razao A",)"
              R"("marca":"E2EMARCA-A","razao":"Razao A","cnpj":"11.111","inscricaoest":"","inscricaom":"",)"
              R"("inscricaoccm":"","ativa":true,"filial":true,"cancelado":false},)"
              R"({"idpess":91002,"idgrupo":0,"ativou":"","tipotaxa":0,"mr":"E2EMARCA-B - Razao B",)"
              R"("marca":"E2EMARCA-B","razao":"Razao B","cnpj":"22.222","inscricaoest":"","inscricaom":"",)"
              R"("inscricaoccm":"","ativa":false,"filial":true,"cancelado":false}])");
    // Two keys are given and the later one, razao, decides: the answer is 91002 although idpess
    // asks for 91001. The keys are not combined.
    EXPECT_EQ(column(rows("/api/plantas?idpess=91001&razao=Razao%20B"), "idpess"), (Keys{91002}));
}

TEST(FinanceLists, ReceivablesWholeTableOrFirst200Matches) {
    // The three documents go in out of order, 2, 1, 3, so that a result in order of insertion
    // would not pass for one ordered by Dcto.
    sql("INSERT INTO ContasPR (Dcto) VALUES ('E2E-DCTO-2'), ('E2E-DCTO-1'), ('E2E-DCTO-3')");
    sql("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 205) "
        "INSERT INTO ContasPR (Dcto) SELECT 'TOP200-' || i FROM n");
    // With 205 extra rows in the table, this equality also shows that the list without a search
    // key is not cut at 200.
    EXPECT_EQ(static_cast<std::int64_t>(rows("/api/contaspr").size()), count("SELECT COUNT(*) FROM ContasPR"));

    std::vector<std::string> documents;
    for (const auto& row : rows("/api/contaspr?dcto=E2E-DCTO%25")) documents.emplace_back(row.at("dcto").as_string());
    EXPECT_EQ(documents, (std::vector<std::string>{"E2E-DCTO-1", "E2E-DCTO-2", "E2E-DCTO-3"}));
    // 205 rows match the pattern and 200 come back, so this is where the limit on searches shows.
    EXPECT_EQ(rows("/api/contaspr?dcto=TOP200-%25").size(), 200u);
    EXPECT_EQ(rows("/api/contaspr?obs=nothing-like-this").size(), 0u);

    const auto first = rows("/api/contaspr?idcontaspr=1");
    ASSERT_EQ(first.size(), 1u);
    // Boost.JSON objects keep their members in the order in which they were read, so begin() gives
    // the first property as it was sent.
    EXPECT_EQ(first[0].as_object().begin()->key(), "idnota");  // the key is the second property
}

TEST(FinanceLists, AccountsFirst200ByKeyOrSearched) {
    // Account B is inserted before A and gets the lower key, which makes the order by DescrC
    // differ from the order by key.
    sql("INSERT INTO Conta_contabil (ContaC, DescrC, ReduzidoConfirp) VALUES ('9.9.2', 'E2E conta B', 'R2'), "
        "('9.9.1', 'E2E conta A', 'R1')");
    // Without a search key the accounts stop at 200 rows, unlike receivables and units, which
    // return the whole table.
    const auto all = column(rows("/api/conta_contabil"), "idctac");
    EXPECT_EQ(static_cast<std::int64_t>(all.size()),
              std::min<std::int64_t>(200, count("SELECT COUNT(*) FROM Conta_contabil")));
    EXPECT_TRUE(std::is_sorted(all.begin(), all.end()));

    std::vector<std::string> accounts;
    for (const auto& row : rows("/api/conta_contabil?descrc=E2E%20conta%25"))
        accounts.emplace_back(row.at("contac").as_string());
    EXPECT_EQ(accounts, (std::vector<std::string>{"9.9.1", "9.9.2"}));  // ordered by DescrC, not by key
    // The contac pattern alone matches both new accounts. A single row shows that the later
    // reduzidoconfirp decides.
    EXPECT_EQ(rows("/api/conta_contabil?contac=9.9.%25&reduzidoconfirp=R1").size(), 1u);
}

TEST(FinanceLists, UnitsWholeTableOrSearched) {
    sql("INSERT INTO Unidades (Unidade, Descricao, Multi, PKun) VALUES ('ZZ', 'E2E unidade', 12, 3)");
    EXPECT_EQ(static_cast<std::int64_t>(rows("/api/unidades").size()), count("SELECT COUNT(*) FROM Unidades"));
    const auto units = rows("/api/unidades?unidade=ZZ");
    ASSERT_EQ(units.size(), 1u);
    EXPECT_EQ(units[0].at("multi").as_int64(), 12);
    // "Descricao" comes later and decides.
    EXPECT_EQ(rows("/api/unidades?unidade=nothing&Descricao=E2E%20unid%25").size(), 1u);
    // The unit ZZ exists, but descricao decides and matches nothing, so the answer is empty. With
    // the line before, this shows the rule from both sides: the earlier key neither prevents a
    // match nor supplies one.
    EXPECT_EQ(rows("/api/unidades?unidade=ZZ&descricao=nothing").size(), 0u);
}

// These four lists answer a failing statement with an empty body: a column of their
// statement is taken away for the request.
TEST(FinanceLists, FailuresAnswerAnEmptyBody) {
    struct Case {
        std::string target, table, column;
    };
    // Lists with and without a search key are both covered where they run different statements.
    // The column is one that the statement names, as taking away any other would not make it fail.
    const Case cases[] = {
        {"/api/plantas", "PessoaFJ", "TipoTAXA"},    {"/api/contaspr", "ContasPR", "Obs"},
        {"/api/contaspr?dcto=x", "ContasPR", "Obs"}, {"/api/conta_contabil?descrc=x", "Conta_contabil", "DescrC"},
        {"/api/unidades", "Unidades", "PKun"},       {"/api/unidades?unidade=x", "Unidades", "PKun"},
    };
    for (const auto& c : cases) {
        // The column must be back under its name before the next case, since some cases take away
        // the same one and the database is shared. The request stands alone between the two
        // renames, so no check can end the test while the column is away.
        sql("ALTER TABLE " + c.table + " RENAME COLUMN " + c.column + " TO " + c.column + "_away");
        const auto reply = server().get(c.target);
        sql("ALTER TABLE " + c.table + " RENAME COLUMN " + c.column + "_away TO " + c.column);
        // The failure is told only by the empty body: the status stays 200, and there is no
        // failure prefix as in the price and partner lists.
        EXPECT_EQ(reply.status, 200) << c.target;
        EXPECT_EQ(reply.body, "") << c.target;
        EXPECT_EQ(reply.header("Content-Type"), "application/json;charset=utf-8");
    }
}

// --- routes in declaration order ----------------------------------------------------------------

std::vector<std::string> route_names(const web::ControllerDecl& controller) {
    // Each route becomes "METHOD path name". A route without a path leaves two spaces in a row, as
    // in "GET  GetPrecos", and the expected texts below must keep both.
    std::vector<std::string> out;
    for (const auto& r : controller.actions)
        out.push_back(std::string(web::http_method_name(r.method)) + " " + r.path + " " + r.name);
    return out;
}

// The complete ordered lists are compared, so a route that is added, renamed or merely moved fails
// the test. The controllers' declarations are read directly, without a request to the server.
TEST(Routes, DeclarationOrder) {
    using Names = std::vector<std::string>;
    // Builds the six routes shared by the controllers that have a list and the standard actions.
    // The delete route alone carries an extra path segment before the key, and bulk creation
    // shares POST with the plain create.
    const auto standard_with_list = [](const std::string& r) {
        return Names{"GET  Get" + r,
                     "GET /($ID) Get" + r + "ByID",
                     "PUT /($ID) Update" + r + "ByID",
                     "DELETE /deletar/($ID) Delete" + r,
                     "POST  Create" + r,
                     "POST /_bulk BulkCreate" + r};
    };
    Names partners = standard_with_list("PessoaFJ");
    // Position 1 puts the page counter right after the list and ahead of the route by key, as the
    // prices' literal GET paths also stand before "/($ID)".
    partners.insert(partners.begin() + 1, "GET /npages GetPessoaFJNPages");
    struct Case {
        web::ControllerDecl controller;
        Names routes;
    };
    const Case cases[] = {
        {Controller::Precos::TPrecosController::Declare(),
         {"GET  GetPrecos", "GET /npages GetPrecosNPages", "GET /look GetPrecosLook", "GET /cliente_ativo_ud GetClienteAtivoUd",
          "GET /pessoas_destino_ud GetPessoasDestinoUd", "GET /liberacao_ativa_via_ud GetLiberacaoAtivaUd",
          "GET /venda_ud GetVendaUd", "GET /($ID) GetPrecosByID", "PUT /($ID) UpdatePrecosByID",
          "DELETE /deletar/($ID) DeletePrecos", "POST  CreatePrecos", "POST /_bulk BulkCreatePrecos",
          "POST /une_pedidos UnePedidos", "POST /novo_preco NovoPreco", "POST /preco_padrao PrecoPadrao"}},
        {Controller::PessoaFJ::TPessoaFJController::Declare(), partners},
        {Controller::Plantas::TPlantasController::Declare(), standard_with_list("Plantas")},
        {Controller::ContasPR::TContasPRController::Declare(), standard_with_list("ContasPR")},
        {Controller::Conta_contabil::TConta_contabilController::Declare(), standard_with_list("Conta_contabil")},
        {Controller::Unidades::TUnidadesController::Declare(), standard_with_list("Unidades")},
    };
    for (const auto& c : cases) {
        // The class name is printed on a mismatch, since the same loop serves all the controllers
        // and the route names alone may not tell which one differs.
        EXPECT_EQ(route_names(c.controller), c.routes) << c.controller.class_name;
        for (const auto& r : c.controller.actions) {
            // A GET without "($" in its path takes no key and is therefore a list or a counter;
            // reading by key is left out of the check.
            if (r.method == web::httpGET && r.path.find("($") == std::string::npos) {
                EXPECT_TRUE(e2e::binds(r, "RQLFilter")) << r.name;  // every list declares the unused "rql"
            }
        }
    }
}

}  // namespace
