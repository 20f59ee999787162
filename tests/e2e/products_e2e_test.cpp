// The products resource over HTTP on the demo database: the product search and its
// page counter, the product list with work orders, the look-ups, the three commands
// and the delete, each on fixture rows the tests insert themselves.
#include <gtest/gtest.h>

#include <boost/json.hpp>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "controllers/controller_classes.hpp"
#include "e2e/controllers_server.hpp"
#include "e2e/e2e_json.hpp"

namespace {
using namespace tovrel;
using namespace e2e;
namespace json = boost::json;
using Query = std::vector<std::pair<std::string, std::string>>;

// Compared as a whole string with the reply's header, so spacing and letter case count.
const char* const json_content_type = "application/json;charset=utf-8";

// Turns a text into an SQL literal by doubling each quote inside it: `it's` becomes `'it''s'`, and
// an empty text becomes `''`. The result brings its own outer quotes, so callers must not add
// more.
std::string sql_text(std::string_view text) {
    std::string out = "'";
    for (const char c : text) out += c == '\'' ? std::string("''") : std::string(1, c);
    return out + "'";
}

// Inserts one row and answers its key.
std::int64_t insert(const std::string& table, const std::string& key, const std::string& columns,
                    const std::string& values) {
    // The pieces are joined as they stand, so text values must arrive already quoted, by hand or
    // through sql_text. RETURNING hands back the key the database gave the row. Nothing removes
    // the row afterwards, so each test needs codes that no other test's pattern matches.
    return sql_integer("INSERT INTO " + table + " (" + columns + ") VALUES (" + values + ") RETURNING " + key);
}

// Percent-encodes a query value byte by byte. Operators, spaces, `%` and quotes need this, since
// the search values are full of them: `>0` becomes `%3E0`.
std::string encode(std::string_view text) {
    std::string out;
    // The bytes are read as unsigned because std::isalnum is undefined for negative values, which
    // the bytes of accented UTF-8 letters would be where char is signed.
    for (const unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.') {
            out += static_cast<char>(c);
        } else {
            // Room for the percent sign, two hex digits and the terminating zero.
            char hex[4];
            std::snprintf(hex, sizeof hex, "%%%02X", c);
            out += hex;
        }
    }
    return out;
}

// Builds the request target under the resource's path. Parameters keep the order of the list, and
// a name may occur twice; several tests depend on both, which is why Query is a vector of pairs
// and not a map. Only the values are encoded, so paths and names must already be fit for a URL.
// `{{"curso", ">0"}, {"fetch", "2"}}` gives `/api/produtos?curso=%3E0&fetch=2`.
std::string target(std::string_view path, const Query& query = {}) {
    std::string out = "/api/produtos" + std::string(path);
    for (std::size_t i = 0; i < query.size(); ++i)
        out += (i == 0 ? "?" : "&") + query[i].first + "=" + encode(query[i].second);
    return out;
}

// Answers a column as one comma-separated text, the form joined_column gives for a reply, so the
// two compare directly. The inner select must name its column `c`, and its ORDER BY decides the
// order of the list.
std::string concat(const std::string& select_one_column) {
    return sql("SELECT GROUP_CONCAT(c) FROM (" + select_one_column + ")");
}

// A trigger that makes the database refuse one kind of write while it stands.
class Refusal {
public:
    // `when` supplies everything between the trigger's name and its body: the timing, the event,
    // the table and an optional WHEN condition. RAISE(ABORT) makes the matching statement fail and
    // undoes what that statement had changed. The name goes into the SQL unquoted, so it must be a
    // plain identifier.
    Refusal(std::string name, const std::string& when) : name_(std::move(name)) {
        sql("CREATE TRIGGER " + name_ + " " + when + " BEGIN SELECT RAISE(ABORT, 'refused by the test'); END");
    }
    // Dropping the trigger at the end of the scope lets later writes through again, also when a
    // failed ASSERT leaves the test early.
    ~Refusal() { sql("DROP TRIGGER IF EXISTS " + name_); }

private:
    std::string name_;
};

// --- routes ---------------------------------------------------------------------

TEST(ProductRoutes, DeclaredInOrderWithTheirParameters) {
    // Reads the declared route table directly, without a request to the server.
    const auto products = Controller::Produtos::TProdutosController::Declare();
    EXPECT_EQ(products.mount, "/api/produtos");
    std::vector<std::string> routes;
    for (const auto& r : products.actions) {
        // The base path is empty, so its entries come out with two spaces in a row, as in `GET
        // GetProdutos`.
        routes.push_back(std::string(web::http_method_name(r.method)) + " " + r.path + " " + r.name);
        // Every GET but the read by key, and the idmain command, declare "rql"; only the
        // key routes take ID.
        const bool by_key = r.path.find("($ID)") != std::string::npos;
        EXPECT_EQ(binds(r, "RQLFilter"), (r.method == web::httpGET && !by_key) || r.path == "/zidmain") << r.name;
        EXPECT_EQ(binds(r, "ID"), by_key) << r.name;
    }
    // Comparing the whole vector fixes the order as well as the set: moving, adding or renaming a
    // route fails here.
    EXPECT_EQ(routes, (std::vector<std::string>{
                          "GET  GetProdutos", "GET /npages GetProdutosNPages", "POST /zidmain GetProdutosZIdMain",
                          "GET /lst_produtos_001 GetLST_Produtos_001", "GET /prod_cards GetProd_Cards",
                          "GET /prod_gcards GetProd_GCards", "GET /lk_categfisc GetLK_CategFISC",
                          "GET /look GetProdLook", "GET /($ID) GetProdutosByID", "PUT /($ID) UpdateProdutosByID",
                          "DELETE /deletar/($ID) DeleteProdutos", "POST  CreateProdutos",
                          "POST /_bulk BulkCreateProdutos", "POST /upcards UPCards", "POST /novo_produto NovoProduto"}));
}

TEST(ProductRoutes, NamedPathsWinOverTheKeyRoute) {
    // Each of these paths also has the shape of the GET route `/($ID)`, which would take the name
    // for a key.
    for (const char* path : {"/npages", "/lst_produtos_001", "/prod_cards", "/prod_gcards", "/lk_categfisc", "/look"}) {
        const auto reply = server().get(target(path));
        EXPECT_EQ(reply.status, 200) << path << " " << reply.body.substr(0, 200);
        // rfind with position 0 looks only at the start of the body, so this is a prefix test. A
        // named route answers an array in `data`.
        EXPECT_EQ(reply.body.rfind(R"({"data":[)", 0), 0u) << path << " " << reply.body.substr(0, 200);
    }
    const auto by_key = server().get(target("/1"));
    ASSERT_EQ(by_key.status, 200) << by_key.body;
    // The read by key answers a single object in `data`, not an array. The demo database must hold
    // a product with key 1.
    EXPECT_EQ(parse(by_key).at("data").at("idprod").as_int64(), 1);
}

// --- product search ---------------------------------------------------------------

struct SearchRows {
    std::int64_t a1, a2, b1;
};

// Three products that only these tests name; their drawings and operators run against
// their codes so that each order shows.
const SearchRows& search_rows() {
    // A function-local static is filled once, on the first call, so the tests can run alone or in
    // any order and still share one set of rows.
    static const SearchRows rows = [] {
        const std::string columns = "Produto, DESCR, DESENHO, Und, RespCAD, Curso, Estoque, Gestao";
        // Braced initialisers run from left to right, so the inserts happen in the order a1, a2,
        // b1. The expected lists count on the keys growing in that order, while the drawings (3,
        // 2, 1) and the operators (z, y, x) run the other way.
        return SearchRows{insert("Produtos", "IdProd", columns,
                                 "'E2ESRCH-A1', 'E2E search one', 'E2E-DRW-3', 'E2EU', 'E2E-RESP-z', 5, 12.5, 2"),
                          insert("Produtos", "IdProd", columns,
                                 "'E2ESRCH-A2', 'E2E search two', 'E2E-DRW-2', 'E2EV', 'E2E-RESP-y', 0, 3, 1"),
                          insert("Produtos", "IdProd", columns,
                                 "'E2ESRCH-B1', 'E2E search three', 'E2E-DRW-1', 'E2EU', 'E2E-RESP-x', 7, 20, 2")};
    }();
    return rows;
}

TEST(ProductSearch, WithoutKeysTenProductsAboveZeroByKey) {
    // Puts a row on the wrong side of the `IdProd > 0` condition; if the search lost that
    // condition, this row would come first. An existing row with key 0 is left as it is.
    sql("INSERT INTO Produtos (IdProd, Produto) VALUES (0, 'E2E-KEY-ZERO') ON CONFLICT DO NOTHING");
    const auto rows = rows_of(server().get(target("")));
    EXPECT_EQ(rows.size(), 10u);
    EXPECT_EQ(joined_column(rows, "idprod"),
              concat("SELECT IdProd AS c FROM Produtos WHERE IdProd > 0 ORDER BY IdProd LIMIT 10"));
    // Every property of the product, in the class's order.
    const auto& first = rows.at(0).as_object();
    // The same 125 appears as 124 commas in the select list of the refused statement further down;
    // a new product property changes both numbers.
    EXPECT_EQ(first.size(), 125u);
    EXPECT_EQ(first.begin()->key(), "idprod");
    // Boost.JSON objects keep their insertion order, so the first and last names show the order in
    // which the properties were written.
    EXPECT_EQ((first.end() - 1)->key(), "nomrev");
}

TEST(ProductSearch, KeysCombineAndTheLastGivenOrders) {
    const auto& p = search_rows();
    const auto id = [](std::int64_t v) { return std::to_string(v); };
    struct Case {
        Query query;
        // The expected keys as joined_column writes them, in reply order; an empty text means no
        // rows.
        std::string ids;
    };
    // Some cases worked out: by code the rows are a1, a2, b1, so offset 1 with fetch 2 gives a2,
    // b1, and offset 3 skips all three. By drawing or operator they come reversed. Stock is 12.5,
    // 3 and 20, so `>=12.5` keeps a1 and b1. Where a name comes twice in different case, the first
    // one counts: `PRODUTO` beats `produto`. An empty `curso` is ignored instead of failing, and
    // `rql` has no effect on this search.
    const Case cases[] = {
        {{{"produto", "E2ESRCH-%"}}, id(p.a1) + "," + id(p.a2) + "," + id(p.b1)},
        {{{"curso", ">0"}, {"produto", "E2ESRCH-A%"}}, id(p.a1)},
        {{{"curso", " >= 5 "}, {"produto", "E2ESRCH-%"}}, id(p.a1) + "," + id(p.b1)},
        {{{"estoque", ">=12.5"}, {"produto", "E2ESRCH-%"}}, id(p.a1) + "," + id(p.b1)},
        {{{"estoque", "<12.5"}, {"produto", "E2ESRCH-%"}}, id(p.a2)},
        {{{"gestao", "=2"}, {"produto", "E2ESRCH-%"}}, id(p.a1) + "," + id(p.b1)},
        // "respcad" adds no condition, it only orders.
        {{{"produto", "E2ESRCH-%"}, {"respcad", "anything"}}, id(p.b1) + "," + id(p.a2) + "," + id(p.a1)},
        {{{"descr", "E2E search%"}, {"desenho", "E2E-DRW-%"}}, id(p.b1) + "," + id(p.a2) + "," + id(p.a1)},
        {{{"gestao", "<>2"}, {"und", "E2EV"}}, id(p.a2)},
        {{{"produto", "E2ESRCH-%"}, {"idprod", ">=" + id(p.a2)}}, id(p.a2) + "," + id(p.b1)},
        {{{"produto", "E2ESRCH-%"}, {"fetch", "2"}, {"offset", "1"}}, id(p.a2) + "," + id(p.b1)},
        {{{"PRODUTO", "E2ESRCH-%"}, {"produto", "nothing"}, {"curso", ""}}, id(p.a1) + "," + id(p.a2) + "," + id(p.b1)},
        {{{"produto", "E2ESRCH-%"}, {"offset", "3"}}, ""},
        {{{"produto", "E2ESRCH-%"}, {"rql", "eq(idprod,1)"}}, id(p.a1) + "," + id(p.a2) + "," + id(p.b1)},
    };
    for (const auto& c : cases) {
        const auto reply = server().get(target("", c.query));
        // The body is attached because a failed search also answers 200 and would otherwise show
        // only as missing rows.
        EXPECT_EQ(joined_column(rows_of(reply), "idprod"), c.ids) << reply.body.substr(0, 300);
    }
}

TEST(ProductSearch, UnreadableValuesAndRefusedStatementsTakeTheFailurePath) {
    // A value that does not read fails before anything is assembled.
    for (const Query& q : {Query{{"estoque", "5"}}, Query{{"curso", "> 1,5"}}, Query{{"idprod", "= 'x'"}},
                           Query{{"gestao", "LIKE '2'"}}, Query{{"offset", "abc"}}}) {
        // Each value breaks the rule of its key: a number without an operator, a fraction for a
        // whole number, a quoted text for a number, an operator that is not accepted, and an
        // offset that is no number.
        const auto reply = server().get(target("", q));
        EXPECT_EQ(reply.status, 200);
        EXPECT_EQ(reply.header("Content-Type"), json_content_type);
        // Nothing follows the prefix, because no statement text existed yet when the value failed.
        EXPECT_EQ(reply.body, failure_prefix) << q[0].first;
    }
    // A statement the database refuses answers it as assembled.
    const auto reply = server().get(target("", {{"curso", ">0"}, {"produto", "AB%"}, {"offset", "-1"}}));
    EXPECT_EQ(reply.status, 200);
    const std::string head = failure_prefix + "SELECT IdProd, IdOld, IdPlanta, OrdemHI, Gestao, ";
    const std::string tail =
        ", Revisao, DatRev, NomRev FROM Produtos WHERE (Produtos.IdProd > 0) AND (curso > :p1) "
        "AND (Produto LIKE :p2) ORDER BY Produto OFFSET -1 ROWS FETCH NEXT 10 ROWS ONLY";
    // Must stop the test here: with a shorter body the subtraction below would wrap around and
    // substr would throw.
    ASSERT_GT(reply.body.size(), head.size() + tail.size()) << reply.body;
    EXPECT_EQ(reply.body.substr(0, head.size()), head);
    EXPECT_EQ(reply.body.substr(reply.body.size() - tail.size()), tail);
    // Cutting at the first ` FROM ` keeps the commas of the rest out of the count. The failure
    // prefix is still included, so the count holds only while that prefix has no comma.
    const std::string select_list = reply.body.substr(0, reply.body.find(" FROM "));
    EXPECT_EQ(std::count(select_list.begin(), select_list.end(), ','), 124);  // 125 columns
}

TEST(ProductSearch, OrderedByTheLastKeyGivenAndRespcadOnlyOrders) {
    struct Case {
        Query query;
        std::string where_and_order;
    };
    // "Last" here does not mean last in the request. `respcad` sent before `und` still sets the
    // order, and `idprod` sent before `respcad` still wins over it, so the keys have a fixed rank
    // of their own. `respcad` also takes no parameter number: with `respcad` and `und` together,
    // `und` is still `:p1`. Without any key the order is `idprod`.
    const Case cases[] = {
        {{{"offset", "-1"}}, "WHERE (Produtos.IdProd > 0) ORDER BY idprod"},
        {{{"respcad", "= not a comparison"}, {"offset", "-1"}}, "WHERE (Produtos.IdProd > 0) ORDER BY RespCAD"},
        {{{"produto", "AB%"}, {"respcad", "x"}, {"offset", "-1"}},
         "WHERE (Produtos.IdProd > 0) AND (Produto LIKE :p1) ORDER BY RespCAD"},
        {{{"idprod", "> 0"}, {"respcad", "x"}, {"offset", "-1"}},
         "WHERE (Produtos.IdProd > 0) AND (idprod > :p1) ORDER BY idprod"},
        {{{"respcad", "x"}, {"und", "UN"}, {"offset", "-1"}},
         "WHERE (Produtos.IdProd > 0) AND (Und LIKE :p1) ORDER BY RespCAD"},
    };
    for (const auto& c : cases) {
        const auto body = server().get(target("", c.query)).body;
        // The select list is left out on purpose, so these cases depend only on the conditions,
        // the order and the paging.
        const std::string tail = " FROM Produtos " + c.where_and_order + " OFFSET -1 ROWS FETCH NEXT 10 ROWS ONLY";
        ASSERT_GT(body.size(), tail.size()) << body;
        EXPECT_EQ(body.substr(body.size() - tail.size()), tail) << c.where_and_order;
    }
}

// --- page counter -----------------------------------------------------------------

TEST(ProductPageCounter, LastKeyDecidesAndCompareOnlyWithCursoOrIdmain) {
    // Called before the table of cases is built, so that the three rows already exist when the
    // expected counts are taken from the database.
    const auto& p = search_rows();
    // Whole-number division rounded up: 3 rows in pages of 2 give (3 + 1) / 2 = 2, and no rows
    // give 0 pages.
    const auto pages = [](std::int64_t rows, std::int64_t size) { return (rows + size - 1) / size; };
    struct Case {
        Query query;
        std::int64_t npages;
    };
    // The first case expects a count of every product, without the search's `IdProd > 0`
    // condition. `offset` is not read, so `abc` does no harm. In `E2E-RESP-_` the underscore
    // stands for one character and matches x, y and z. A `fetch` of 1000 is expected to count in
    // pages of 100, the upper limit. `idmain` and `curso` change how the deciding value is read
    // but add no condition when a later key decides.
    const Case cases[] = {
        {{}, pages(sql_integer("SELECT COUNT(*) FROM Produtos"), 10)},
        {{{"produto", "E2ESRCH-%"}, {"fetch", "2"}, {"offset", "abc"}}, 2},
        // "estoque" and "desenho" are not read here.
        {{{"produto", "E2ESRCH-%"}, {"estoque", "5"}, {"desenho", "nothing"}, {"fetch", "1"}}, 3},
        // Without "curso" or "idmain" the value is a LIKE pattern, even for "idprod".
        {{{"idprod", ">100"}}, 0},
        {{{"respcad", "E2E-RESP-_"}, {"fetch", "1"}}, 3},
        {{{"gestao", "2"}, {"fetch", "100"}}, pages(sql_integer("SELECT COUNT(*) FROM Produtos WHERE Gestao = 2"), 100)},
        // With "curso" the deciding key's value carries its own comparison.
        {{{"curso", ">0"}, {"produto", "= 'E2ESRCH-A1'"}}, 1},
        {{{"curso", ">4"}, {"fetch", "1000"}}, pages(sql_integer("SELECT COUNT(*) FROM Produtos WHERE Curso > 4"), 100)},
        {{{"idmain", ">=0"}, {"idprod", "> " + std::to_string(p.a2)}, {"fetch", "1"}},
         sql_integer("SELECT COUNT(*) FROM Produtos WHERE IdProd > " + std::to_string(p.a2))},
    };
    for (const auto& c : cases) {
        const auto reply = server().get(target("/npages", c.query));
        // The whole body is compared, so the count has to be the only field of the only row.
        EXPECT_EQ(reply.body, R"({"data":[{"npages":)" + std::to_string(c.npages) + "}]}")
            << (c.query.empty() ? "" : c.query[0].first + "=" + c.query[0].second);
    }
    // "AB%" is no comparison: the counter fails where the search would match it.
    EXPECT_EQ(server().get(target("/npages", {{"curso", ">0"}, {"produto", "AB%"}})).body, failure_prefix);
}

// --- products with their work orders ------------------------------------------------

struct OrderListRows {
    // `project_number` is the number users search by (Projeto), `project` the key of that row
    // (IdPRJ). The reply carries both, and the tests must not mix them up.
    std::int64_t with_orders, without, first_order, second_order, foreign_order, project_number, project;
};

// A product with two work orders of its own project and one of another product's
// project, and a product without orders.
const OrderListRows& order_list_rows() {
    // Filled once and shared by the tests of this group, whichever runs first.
    static const OrderListRows rows = [] {
        OrderListRows r{};
        r.with_orders = insert("Produtos", "IdProd", "Produto, DESCR, Gestao", "'E2ELST-1', 'E2E list one', 3");
        r.without = insert("Produtos", "IdProd", "Produto, DESCR, Gestao", "'E2ELST-2', 'E2E list two', 4");
        r.project_number = 987101;
        r.project = insert("Projetos", "IdPRJ", "Projeto, IdProdP",
                           std::to_string(r.project_number) + ", " + std::to_string(r.with_orders));
        // This project belongs to the product without orders. An order that pairs it with the
        // first product therefore fails the join condition that project and order name the same
        // product.
        const auto other = insert("Projetos", "IdPRJ", "Projeto, IdProdP", "987102, " + std::to_string(r.without));
        const auto order = [](std::int64_t product, std::int64_t project) {
            return insert("OFs_New", "IdOrdem", "IdProd, IdPRJ", std::to_string(product) + ", " + std::to_string(project));
        };
        r.first_order = order(r.with_orders, r.project);
        r.second_order = order(r.with_orders, r.project);
        // Exists only to be left out: asking for it by `idordem` must give no rows, although the
        // order itself is there.
        r.foreign_order = order(r.with_orders, other);
        return r;
    }();
    return rows;
}

TEST(ProductOrderList, CriterionSourceAndOrderFollowTheLastKey) {
    const auto& r = order_list_rows();
    const auto id = [](std::int64_t v) { return std::to_string(v); };
    const std::string project = id(r.project_number);
    struct Case {
        Query query;
        std::string ids, projects, prjs;
    };
    // The project search gives the first product twice because two of its orders belong to that
    // project. Adding `gestao` 4 leaves nothing, since that product has 3.
    const Case cases[] = {
        // By code or description: the products alone, projects as 0.
        {{{"conjunto", "E2ELST-%"}}, id(r.with_orders) + "," + id(r.without), "0,0", "0,0"},
        {{{"descr", "E2E list t%"}}, id(r.without), "0", "0"},
        {{{"conjunto", "E2ELST-%"}, {"gestao", "4"}}, id(r.without), "0", "0"},
        // By work order or project: the join, once per order of the product's own project.
        {{{"idordem", id(r.second_order)}}, id(r.with_orders), project, id(r.project)},
        {{{"idordem", id(r.foreign_order)}}, "", "", ""},
        {{{"projeto", project}},
         id(r.with_orders) + "," + id(r.with_orders),
         project + "," + project,
         id(r.project) + "," + id(r.project)},
        {{{"projeto", project}, {"gestao", "4"}}, "", "", ""},
    };
    for (const auto& c : cases) {
        const auto rows = rows_of(server().get(target("/lst_produtos_001", c.query)));
        EXPECT_EQ(joined_column(rows, "idprod"), c.ids) << c.query[0].first;
        EXPECT_EQ(joined_column(rows, "projeto"), c.projects) << c.query[0].first;
        EXPECT_EQ(joined_column(rows, "idprj"), c.prjs) << c.query[0].first;
    }
}

TEST(ProductOrderList, WithoutKeysEveryProductOncePerOwnOrder) {
    (void)order_list_rows();
    // 100 rows are needed for a full page, so the database must hold at least that many product
    // and order pairs.
    const auto rows = rows_of(server().get(target("/lst_produtos_001", {{"fetch", "100"}})));
    ASSERT_EQ(rows.size(), 100u);
    // The same pairs as the outer join computes them, in any order within a product; the
    // product the page cuts through is left out.
    const std::string last = json::serialize(rows.back().at("idprod"));
    std::vector<std::string> got;
    for (const auto& row : rows)
        if (json::serialize(row.at("idprod")) != last)
            got.push_back(json::serialize(row.at("idprod")) + ":" + json::serialize(row.at("idprj")));
    std::vector<std::string> expected;
    // Computes the same `product:project` pairs without the action, with 0 where a product has no
    // order of its own project, as in `12:0`. The `<` condition leaves out the same last product
    // as the loop above.
    const std::string pairs = concat(
        "SELECT Produtos.IdProd || ':' || COALESCE(OFs_New.IdPRJ, 0) AS c FROM Produtos LEFT JOIN "
        "(Projetos INNER JOIN OFs_New ON Projetos.IdPRJ = OFs_New.IdPRJ AND Projetos.IdProdP = OFs_New.IdProd) "
        "ON OFs_New.IdProd = Produtos.IdProd WHERE Produtos.IdProd < " +
        last + " ORDER BY Produtos.IdProd");
    // Splits the list at its commas. The bound is `<=` and the end is capped at the size, so that
    // the last piece, which has no comma after it, is taken too: `a,b` gives `a` with from = 0,
    // `b` with from = 2, and the loop ends at from = 4.
    for (std::size_t from = 0; from <= pairs.size();) {
        const auto comma = std::min(pairs.find(',', from), pairs.size());
        expected.push_back(pairs.substr(from, comma - from));
        from = comma + 1;
    }
    // Neither side fixes the order of a product's orders, so both are sorted as text before they
    // are compared.
    std::sort(got.begin(), got.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(got, expected);
    // The sorting above hides the order of the reply, so it is checked here on the untouched rows.
    // Equal neighbours are allowed, for a product with several orders.
    for (std::size_t i = 1; i < rows.size(); ++i)
        EXPECT_LE(rows[i - 1].at("idprod").as_int64(), rows[i].at("idprod").as_int64());
}

TEST(ProductOrderList, FailurePath) {
    EXPECT_EQ(server().get(target("/lst_produtos_001", {{"idordem", "abc"}})).body, failure_prefix);
    // `gestao` is a plain whole number in this list, while the product search wants it with an
    // operator.
    EXPECT_EQ(server().get(target("/lst_produtos_001", {{"gestao", "> 1"}})).body, failure_prefix);
    // A code search reads the products alone, where the order's criterion has no table.
    const auto reply = server().get(target("/lst_produtos_001", {{"conjunto", "E2ELST-%"}, {"idordem", "1"}}));
    EXPECT_EQ(reply.status, 200);
    // The expected text shows that the order's criterion takes the place of the one by code: only
    // `idordem` is in the WHERE, although `conjunto` chose the source.
    EXPECT_EQ(reply.body,
              failure_prefix +
                  "SELECT Produtos.IdProd, Produto, DESENHO, DESCR, Gestao, ProdEAN13, PMPp, Estoque, Lancou, Curso, "
                  "Estoque_minimo, Estoque_seguro, Und, IdCatFISC, IdCatFAM, Origem, StatusP, ALTTEC, HFase, LEPA, "
                  "0 AS Projeto, 0 AS IdPRJ FROM Produtos WHERE (OFs_New.IdOrdem = :p1) ORDER BY Produtos.IdProd "
                  "OFFSET 0 ROWS FETCH NEXT 10 ROWS ONLY");
    // A negative offset again brings the statement into the reply, here to show the joined source
    // and its order by project.
    EXPECT_EQ(server().get(target("/lst_produtos_001", {{"projeto", "5"}, {"offset", "-1"}})).body,
              failure_prefix +
                  "SELECT Produtos.IdProd, Produto, DESENHO, DESCR, Gestao, ProdEAN13, PMPp, Estoque, Lancou, Curso, "
                  "Estoque_minimo, Estoque_seguro, Und, IdCatFISC, IdCatFAM, Origem, StatusP, ALTTEC, HFase, LEPA, "
                  "Projetos.Projeto, OFs_New.IdPRJ FROM Projetos INNER JOIN OFs_New ON Projetos.IdPRJ = OFs_New.IdPRJ "
                  "AND Projetos.IdProdP = OFs_New.IdProd RIGHT OUTER JOIN Produtos ON OFs_New.IdProd = Produtos.IdProd "
                  "WHERE (Projetos.Projeto = :p1) ORDER BY Projetos.Projeto OFFSET -1 ROWS FETCH NEXT 10 ROWS ONLY");
}

// --- cards of a shipping volume --------------------------------------------------------

TEST(ProductCards, PerUnitAndPerProduct) {
    // Only a number carried by the units; no row for the volume itself is inserted. It must not
    // occur on other units, or the exact lists below would grow.
    const std::int64_t volume = 987201;
    const auto product = [](const std::string& code, int gestao) {
        return insert("Produtos", "IdProd", "Produto, DESCR, Gestao, Und",
                      sql_text(code) + ", 'E2E card', " + std::to_string(gestao) + ", 'PC'");
    };
    const auto unit = [&](std::int64_t prod, std::int64_t in_volume) {
        return insert("ItensNF_UDs", "IdUD", "IdProd, IdUdV, QtdeUD",
                      std::to_string(prod) + ", " + std::to_string(in_volume) + ", 1");
    };
    // The bolt is inserted first although its code sorts after the axle's, so an order by key and
    // an order by code give different lists.
    const auto bolt = product("E2ECARD-B", 1), axle = product("E2ECARD-A", 2);
    // The bolt's unit also comes first, which gives the axle the later first unit and so the first
    // place in the grouped list.
    const auto bolt_unit = unit(bolt, volume), axle_unit1 = unit(axle, volume), axle_unit2 = unit(axle, volume);
    // Volume 0 means that the unit is in no volume.
    const auto loose_unit = unit(bolt, 0);
    const auto id = [](std::int64_t v) { return std::to_string(v); };

    auto rows = rows_of(server().get(target("/prod_cards", {{"idudv", id(volume)}})));
    EXPECT_EQ(joined_column(rows, "idud"), id(axle_unit1) + "," + id(axle_unit2) + "," + id(bolt_unit));
    EXPECT_EQ(joined_column(rows, "idprod"), id(axle) + "," + id(axle) + "," + id(bolt));
    EXPECT_EQ(joined_column(rows, "gestao"), "2,2,1");
    EXPECT_EQ(joined_column(rows, "produto"), "E2ECARD-A,E2ECARD-A,E2ECARD-B");

    // One row per product with its unit count, the product whose first unit came last first.
    rows = rows_of(server().get(target("/prod_gcards", {{"idudv", id(volume)}, {"fetch", "1"}})));
    EXPECT_EQ(joined_column(rows, "idprod"), id(axle) + "," + id(bolt));
    // In the grouped list `idud` carries the number of units, not the key of one: two axles and
    // one bolt.
    EXPECT_EQ(joined_column(rows, "idud"), "2,1");
    EXPECT_EQ(joined_column(rows, "und"), "PC,PC");

    // Without "idudv": the units of no volume, at most 500.
    rows = rows_of(server().get(target("/prod_cards")));
    // The expected size is capped like the reply, so the check holds however many loose units the
    // database has.
    EXPECT_EQ(static_cast<std::int64_t>(rows.size()),
              std::min<std::int64_t>(500, sql_integer("SELECT COUNT(*) FROM ItensNF_UDs INNER JOIN Produtos ON "
                                                      "Produtos.IdProd = ItensNF_UDs.IdProd WHERE IdUdV = 0")));
    const auto units = joined_column(rows, "idud");
    // Looked up only when the list was not cut at 500, since the unit could lie beyond the cut.
    // The commas on both sides make it a search for the whole key, so that 12 is not found inside
    // 112.
    if (rows.size() < 500) { EXPECT_NE(("," + units + ",").find("," + id(loose_unit) + ","), std::string::npos); }

    EXPECT_EQ(server().get(target("/prod_cards", {{"idudv", "x1"}})).body, failure_prefix);
    EXPECT_EQ(server().get(target("/prod_gcards", {{"idudv", "1.5"}})).body, failure_prefix);
}

// --- fiscal categories -------------------------------------------------------------------

TEST(ProductFiscalCategories, FixedOrRql) {
    // An empty `rql` counts as none given and leads to the fixed list.
    auto rows = rows_of(server().get(target("/lk_categfisc", {{"rql", ""}})));
    EXPECT_EQ(static_cast<std::int64_t>(rows.size()),
              std::min<std::int64_t>(500, sql_integer("SELECT COUNT(*) FROM CategFISC")));
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows[0].as_object().size(), 3u);
    // The database compares each pair of neighbours under the CI_AI collation, because a byte
    // comparison in C++ would rank case and accents differently. The select answers 1 when the
    // pair is in order.
    for (std::size_t i = 1; i < rows.size(); ++i)
        EXPECT_EQ(sql_integer("SELECT " + sql_text(rows[i - 1].at("categoriaf").as_string()) +
                              " <= " + sql_text(rows[i].at("categoriaf").as_string()) + " COLLATE CI_AI"),
                  1);

    rows = rows_of(server().get(target("/lk_categfisc", {{"rql", "eq(idcatfisc,2)"}})));
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].at("categoriaf").as_string(), sql("SELECT CategoriaF FROM CategFISC WHERE IdCatFISC = 2"));

    // No failure path here: a bad filter is the engine's error.
    EXPECT_EQ(server().get(target("/lk_categfisc", {{"rql", "eq(idcatfisc"}})).status, 500);
}

// --- product look-up -------------------------------------------------------------------

TEST(ProductLookUp, JoinsAndKeys) {
    const auto location = insert("Kardex_Local", "IdKLC", "LocalCode, xAlmox", "'E2E-LOC', 0");
    const auto ncm = insert("IPI", "IdIPI", "NCM", "'E2E-NCM'");
    // The returned key is not needed: the product reaches this row through the text in `Chave`,
    // while the other two joins go by key.
    insert("Especificações", "IdEMP", "Chave, Especificacao", "'E2E-ESP-KEY', 'E2E especificacao'");
    const auto product = insert(
        "Produtos", "IdProd", "Produto, Und, NGY, Chave, IdIPIp, Gestao",
        "'E2ELOOK-1', 'E2EL1', " + std::to_string(location) + ", 'E2E-ESP-KEY', " + std::to_string(ncm) + ", 5");
    // Has no location, specification or fiscal code. It must still be found below, which it would
    // not be if the joins were inner ones.
    const auto bare = insert("Produtos", "IdProd", "Produto, Und, Gestao", "'E2ELOOK-2', 'E2EL2', 3");

    auto rows = rows_of(server().get(target("/look", {{"produto", "E2ELOOK-1"}})));
    ASSERT_EQ(rows.size(), 1u);
    // Comparing the serialised row checks the names, the values and the order of the fields at
    // once, and that there are no others.
    EXPECT_EQ(json::serialize(rows[0]),
              R"({"idprod":)" + std::to_string(product) +
                  R"(,"ncm":"E2E-NCM","especificacao":"E2E especificacao","localcode":"E2E-LOC"})");

    struct Case {
        Query query;
        std::string ids;
    };
    // Both rows match the patterns, the linked product first, so offset 1 with fetch 1 leaves the
    // bare one.
    const Case cases[] = {
        {{{"und", "E2EL_"}}, std::to_string(product) + "," + std::to_string(bare)},
        {{{"und", "E2EL_"}, {"gestao", "3"}}, std::to_string(bare)},
        {{{"produto", "E2ELOOK-%"}, {"idprod", std::to_string(bare)}}, std::to_string(bare)},  // the last wins
        {{{"produto", "E2ELOOK-%"}, {"fetch", "1"}, {"offset", "1"}}, std::to_string(bare)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(joined_column(rows_of(server().get(target("/look", c.query))), "idprod"), c.ids) << c.query[0].first;

    // "gestao" alone narrows every product code.
    rows = rows_of(server().get(target("/look", {{"gestao", "3"}, {"fetch", "100"}})));
    // Keeps the comparison below from passing on an empty or one-row list, which would say nothing
    // about the order.
    EXPECT_GT(rows.size(), 1u);
    EXPECT_EQ(joined_column(rows, "idprod"),
              concat("SELECT IdProd AS c FROM Produtos WHERE Gestao = 3 ORDER BY IdProd LIMIT 100"));

    EXPECT_EQ(server().get(target("/look", {{"gestao", "six"}})).body, failure_prefix);
    EXPECT_EQ(server().get(target("/look", {{"produto", "E2ELOOK-1"}, {"gestao", "5"}, {"offset", "-1"}})).body,
              failure_prefix +
                  "SELECT Produtos.IdProd, IPI.NCM, Especificações.Especificacao, Kardex_Local.LocalCode FROM Produtos "
                  "LEFT OUTER JOIN Kardex_Local ON Produtos.NGY = Kardex_Local.IdKLC LEFT OUTER JOIN Especificações ON "
                  "Produtos.Chave = Especificações.Chave LEFT OUTER JOIN IPI ON Produtos.IdIPIp = IPI.IdIPI WHERE "
                  "(Produto LIKE :p1) AND (Produtos.Gestao = :p2) ORDER BY Produto OFFSET -1 ROWS FETCH NEXT 10 ROWS ONLY");
}

// --- idmain of every product --------------------------------------------------------------

TEST(ProductSetIdMain, EveryProductOrNothing) {
    // One short text that stands for the column over all products: how many different values it
    // has and their sum. Comparing it before and after a request shows whether the command wrote.
    const std::string spread = "SELECT COUNT(DISTINCT IdMain) || ':' || SUM(IdMain) FROM Produtos";
    // Spreads the values 0, 1 and 2 over the products, so that writing one value to all of them
    // has to change the text.
    sql("UPDATE Produtos SET IdMain = IdProd % 3");
    const std::string before = sql(spread);

    // A missing key and an empty one are both accepted and write nothing, unlike a text that is no
    // number.
    for (const Query& q : {Query{}, Query{{"idmain", ""}}}) {
        const auto reply = server().request("POST", target("/zidmain", q));
        EXPECT_EQ(reply.status, 200);
        EXPECT_EQ(reply.body, "");
        EXPECT_EQ(sql(spread), before);
    }
    auto reply = server().request("POST", target("/zidmain", {{"idmain", "abc"}}));
    EXPECT_EQ(reply.status, 500);
    EXPECT_EQ(error_message(reply), "'abc' is not a valid integer value");
    EXPECT_EQ(sql(spread), before);

    {
        // One product the database refuses to change: no product changes.
        const Refusal refusal("e2e_refuse_idmain", "BEFORE UPDATE OF IdMain ON Produtos WHEN OLD.IdProd = 2");
        reply = server().request("POST", target("/zidmain", {{"IDMAIN", "4"}}));
        EXPECT_EQ(reply.status, 500);
        EXPECT_EQ(sql(spread), before);
    }

    // The first of the two spellings counts, so 4 is written and not 9. The body is no JSON and
    // must not matter.
    reply = server().request("POST", target("/zidmain", {{"IDMAIN", "4"}, {"idmain", "9"}}), "[not read]");
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.body, "");
    // One distinct value, and a sum of four times the number of products: with 200 products the
    // text is `1:800`.
    EXPECT_EQ(sql(spread), "1:" + std::to_string(4 * sql_integer("SELECT COUNT(*) FROM Produtos")));
}

// --- the card rack ------------------------------------------------------------------------

class CardRack : public ::testing::Test {
protected:
    // Only the rack products of a test carry an IdMain.
    void SetUp() override { sql("UPDATE Produtos SET IdMain = 0"); }

    static std::int64_t rack_product(const std::string& code, int positions) {
        return insert("Produtos", "IdProd", "Produto, IdMain", sql_text(code) + ", " + std::to_string(positions));
    }
    // Positions per product ("product:count" by product), and the distinct TxT2 values.
    static std::string placed() {
        // Ordered by product key, not by code, so expected texts must list the products in the
        // order of their insertion. Positions with product 0 are free and not counted.
        return concat("SELECT IdProd || ':' || COUNT(*) AS c FROM Regua WHERE IdProd <> 0 GROUP BY IdProd ORDER BY IdProd");
    }
    // A rebuild writes the same number to every position, namely how many products asked for a
    // place, so one value is expected after it. Several values, as in `0,6`, mean that the rack
    // was not rebuilt.
    static std::string counts() { return concat("SELECT DISTINCT TxT2 AS c FROM Regua ORDER BY c"); }
    static std::int64_t positions() { return sql_integer("SELECT COUNT(*) FROM Regua"); }
};

TEST_F(CardRack, EachProductTakesTheFirstFreePositionsInCodeOrder) {
    // The B code is inserted before the A code, so the order by key differs from the order by code
    // and a mix-up of the two would show.
    const auto second = rack_product("E2ERACK-B", 2), first = rack_product("E2ERACK-A", 1);
    const auto reply = server().post(target("/upcards"), "{}");
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.body, "");
    EXPECT_EQ(placed(), std::to_string(second) + ":2," + std::to_string(first) + ":1");
    EXPECT_EQ(counts(), "2");
    // The first product by code holds the smallest position, the next ones the two after it.
    EXPECT_EQ(concat("SELECT IdProd AS c FROM Regua WHERE IdProd <> 0 ORDER BY IdRegua"),
              std::to_string(first) + "," + std::to_string(second) + "," + std::to_string(second));
    // Three positions whose keys span only 2 lie next to each other, so no free one was skipped.
    EXPECT_EQ(sql_integer("SELECT MAX(IdRegua) - MIN(IdRegua) FROM Regua WHERE IdProd <> 0"), 2);
}

TEST_F(CardRack, NoProductFreesTheRack) {
    // Fills every position first, so that an empty rack afterwards can only come from the rebuild.
    sql("UPDATE Regua SET IdProd = 7, TxT2 = 9");
    EXPECT_EQ(server().post(target("/upcards"), R"({"iduser":"5"})").status, 200);
    EXPECT_EQ(placed(), "");
    EXPECT_EQ(counts(), "0");
}

TEST_F(CardRack, LaterProductsGetWhatIsLeft) {
    // Takes all positions but one. The next product asks for 5 and gets that one, the third asks
    // for 3 and gets none.
    const auto big = rack_product("E2ERACK-C", static_cast<int>(positions()) - 1);
    const auto late = rack_product("E2ERACK-D", 5);
    const auto none = rack_product("E2ERACK-E", 3);
    EXPECT_EQ(server().post(target("/upcards"), "{}").status, 200);
    EXPECT_EQ(placed(), std::to_string(big) + ":" + std::to_string(positions() - 1) + "," + std::to_string(late) + ":1");
    // Still 3: the product that found no place is counted as well.
    EXPECT_EQ(counts(), "3");
    (void)none;
}

TEST_F(CardRack, AFailureLeavesTheRackAsItWas) {
    const auto first = rack_product("E2ERACK-F", 2);
    const auto refused = rack_product("E2ERACK-G", 1);
    // Clears whatever earlier tests left before four positions are marked, so that the state to be
    // kept is known: `11:4`, and the TxT2 values 0 and 6. The rack must have more than four
    // positions for the 0 to remain.
    sql("UPDATE Regua SET IdProd = 0, TxT2 = 0");
    sql("UPDATE Regua SET IdProd = 11, TxT2 = 6 WHERE IdRegua IN (SELECT IdRegua FROM Regua ORDER BY IdRegua LIMIT 4)");
    const std::string rack_before = placed();
    {
        // The refused product is second by code. The trigger looks only at its key, so freeing
        // positions and placing the first product are not stopped, and the rebuild has work to
        // undo when it fails.
        const Refusal refusal("e2e_refuse_rack",
                              "BEFORE UPDATE OF IdProd ON Regua WHEN NEW.IdProd = " + std::to_string(refused));
        const auto reply = server().post(target("/upcards"), "{}");
        EXPECT_EQ(reply.status, 500);
    }
    EXPECT_EQ(placed(), rack_before);
    EXPECT_EQ(counts(), "0,6");
    (void)first;
}

TEST_F(CardRack, RebuildsAtTheSameTimeDoNotInterleave) {
    // Enough products that the rebuilds overlap; each holds two positions.
    std::string expected;
    // Starting the numbers at 100 keeps them at three digits, so the order as text equals the
    // order of insertion. The 40 products need 80 positions in the rack.
    for (int i = 0; i < 40; ++i) {
        const auto product = rack_product("E2ERACK-I" + std::to_string(100 + i), 2);
        expected += (expected.empty() ? "" : ",") + std::to_string(product) + ":2";
    }
    std::vector<std::thread> callers;
    // Sized before the threads start, because each of them writes its own element through a
    // reference and the vector must not move meanwhile.
    std::vector<int> statuses(6);
    // `i` is captured by value because the loop goes on changing it while the threads run.
    for (std::size_t i = 0; i < statuses.size(); ++i)
        callers.emplace_back([&, i] { statuses[i] = server().post(target("/upcards"), "{}").status; });
    // All threads must have ended before the statuses are read and before the locals they refer to
    // go away.
    for (auto& caller : callers) caller.join();
    EXPECT_EQ(statuses, std::vector<int>(statuses.size(), 200));
    // Each rebuild ran whole: every product holds its own number of positions, once.
    EXPECT_EQ(placed(), expected);
    EXPECT_EQ(counts(), "40");
}

TEST_F(CardRack, BodiesThatAreNoObjectRunNothing) {
    rack_product("E2ERACK-H", 1);
    // The 4 is a marker. A rebuild with this one product would place it and write 1, so the checks
    // at the end would see any run.
    sql("UPDATE Regua SET IdProd = 0, TxT2 = 4");
    for (const char* body : {"", " ", "[]", "{\"a\":", "17"}) {
        const auto reply = server().post(target("/upcards"), body);
        EXPECT_EQ(reply.status, 500) << body;
        EXPECT_EQ(error_message(reply), "Formato do JSON Inválido!") << body;
    }
    // This body is an object, but its null user fails too. Only the status is checked, not the
    // message.
    EXPECT_EQ(server().post(target("/upcards"), R"({"iduser":null})").status, 500);
    EXPECT_EQ(placed(), "");
    EXPECT_EQ(counts(), "4");
}

// --- new product --------------------------------------------------------------------------

TEST(NewProduct, InsertedOnlyWhenTheCodeIsNewAndTheUserExists) {
    // The text the insert is expected to store in RespCAD: the user's Registro and Nome with a
    // slash between them. It needs a user with key 1.
    const std::string operator_text = sql("SELECT Registro || '/' || Nome FROM Usuarios WHERE IdUser = 1");
    ASSERT_FALSE(operator_text.empty());
    const auto count_of = [](const std::string& code) {
        return sql_integer("SELECT COUNT(*) FROM Produtos WHERE Produto = " + sql_text(code));
    };

    auto reply = server().post(target("/novo_produto"),
                               R"({"produto":"E2ENEW-1","desenho":"D-1","descr":"Novo","und":"PC","iduser":1})");
    auto rows = rows_of(reply);
    ASSERT_EQ(rows.size(), 1u) << reply.body;
    const auto key = rows[0].at("idprod").as_int64();
    // Shows what a new product answers for fields the request did not send: zeros for numbers, an
    // empty text for the bar code, and 0 for `idud`, as there is no unit.
    EXPECT_EQ(json::serialize(rows[0]),
              R"({"idprod":)" + std::to_string(key) +
                  R"(,"produto":"E2ENEW-1","descr":"Novo","desenho":"D-1","gestao":0,"prodean13":"","estoque":0,)"
                  R"("lancou":0,"curso":0,"und":"PC","idud":0})");
    EXPECT_EQ(sql("SELECT RespCAD FROM Produtos WHERE IdProd = " + std::to_string(key)), operator_text);
    EXPECT_EQ(
        sql_integer("SELECT COUNT(*) FROM Produtos WHERE DATACAD IS NOT NULL AND IdProd = " + std::to_string(key)), 1);

    // The same code again: nothing new, the existing product answers. Any content type
    // reaches the command.
    reply = server().request("POST", target("/novo_produto"), R"({"produto":"E2ENEW-1","descr":"Outro","iduser":"1"})",
                             {{"Content-Type", "text/plain"}});
    EXPECT_EQ(joined_column(rows_of(reply), "idprod"), std::to_string(key));
    EXPECT_EQ(count_of("E2ENEW-1"), 1);

    // A user that does not exist: nothing inserted, the rows with that code answer.
    reply = server().post(target("/novo_produto"), R"({"produto":"E2ENEW-2","iduser":987654})");
    EXPECT_EQ(reply.body, R"({"data":[]})");
    EXPECT_EQ(count_of("E2ENEW-2"), 0);

    // Absent keys take their defaults: empty texts and user 0, which names nobody.
    reply = server().post(target("/novo_produto"), R"({"produto":12345,"iduser":1})");
    rows = rows_of(reply);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].at("produto").as_string(), "12345");
    // In SQL, joining anything to NULL gives NULL, so the answer `||` also proves that the absent
    // fields were stored as empty texts.
    EXPECT_EQ(sql("SELECT DESENHO || '|' || DESCR || '|' || Und FROM Produtos WHERE Produto = '12345'"), "||");
    EXPECT_EQ(server().post(target("/novo_produto"), R"({"produto":"E2ENEW-3"})").body, R"({"data":[]})");
    EXPECT_EQ(count_of("E2ENEW-3"), 0);
}

TEST(NewProduct, BadBodiesAndRefusedInsertsWriteNothing) {
    const std::string before = sql("SELECT COUNT(*) FROM Produtos");
    struct Case {
        std::string body;
        // An empty message means that only the status is compared for that case.
        std::string message;
    };
    const Case cases[] = {
        {"[]", "Formato do JSON Inválido!"},
        {"", "Formato do JSON Inválido!"},
        {R"({"produto":null,"iduser":1})", ""},
        {R"({"produto":"E2ENEW-4","iduser":[1]})", ""},
    };
    for (const auto& c : cases) {
        const auto reply = server().post(target("/novo_produto"), c.body);
        EXPECT_EQ(reply.status, 500) << c.body;
        if (!c.message.empty()) { EXPECT_EQ(error_message(reply), c.message); }
    }
    {
        const Refusal refusal("e2e_refuse_product", "BEFORE INSERT ON Produtos WHEN NEW.Produto = 'E2ENEW-5'");
        EXPECT_EQ(server().post(target("/novo_produto"), R"({"produto":"E2ENEW-5","iduser":1})").status, 500);
    }
    // Taken once after all cases, so a row written by any of them would show.
    EXPECT_EQ(sql("SELECT COUNT(*) FROM Produtos"), before);
}

// --- standard actions and the delete ---------------------------------------------------------

TEST(ProductDelete, MissingRefusedAndDeleted) {
    // The standard create answers the product itself, with `idprod` at the top level and no `data`
    // around it.
    auto reply = server().post(target(""), R"({"produto":"E2EDEL-1","descr":"apagar"})");
    ASSERT_EQ(reply.status, 200) << reply.body;
    const auto key = std::to_string(parse(reply).at("idprod").as_int64());

    reply = server().request("DELETE", target("/deletar/987654321"));
    EXPECT_EQ(reply.status, 404);
    EXPECT_EQ(error_message(reply), "No data found");

    {
        const Refusal refusal("e2e_refuse_delete", "BEFORE DELETE ON Produtos WHEN OLD.Produto = 'E2EDEL-1'");
        reply = server().request("DELETE", target("/deletar/" + key));
        // A refused delete has an answer of its own, status 405 with a fixed text, while a missing
        // key gives 404.
        EXPECT_EQ(reply.status, 405);
        EXPECT_EQ(reply.body, "Erro desconhecido");
        EXPECT_EQ(reply.header("Content-Type"), json_content_type);
        EXPECT_EQ(sql_integer("SELECT COUNT(*) FROM Produtos WHERE IdProd = " + key), 1);
    }

    // Works now because the trigger went away with the block above; the same request was refused
    // while it stood.
    reply = server().request("DELETE", target("/deletar/" + key));
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.body, "");
    EXPECT_EQ(sql_integer("SELECT COUNT(*) FROM Produtos WHERE IdProd = " + key), 0);
}

}  // namespace
