// Product structure (links and the bill of materials), routing steps, work orders with
// their materials, and work centres, over HTTP on a fresh demo database with fixture
// rows of their own.
#include <gtest/gtest.h>

#include <boost/json.hpp>

#include <algorithm>
#include <map>
#include <optional>

#include "controllers/controller_classes.hpp"
#include "e2e/controllers_server.hpp"
#include "e2e/e2e_json.hpp"

namespace {
using namespace tovrel;
using namespace e2e;
namespace json = boost::json;

using Ints = std::vector<std::int64_t>;
// One integer column of every row.
Ints ints(const json::array& rows, std::string_view key) {
    // A value that is missing, null or has a fraction makes at or to_number throw, which ends the
    // calling test as failed rather than yielding a shorter list. A whole number sent as 2.0 is
    // accepted, which as_int64 would refuse.
    Ints out;
    for (const auto& r : rows) out.push_back(r.at(key).to_number<std::int64_t>());
    return out;
}
// Same as ints for a text column: row order is kept, so callers can compare the result against an
// expected order. A null in place of a text throws.
std::vector<std::string> texts(const json::array& rows, std::string_view key) {
    std::vector<std::string> out;
    for (const auto& r : rows) out.emplace_back(r.at(key).as_string());
    return out;
}
// Reads the page count out of a counter's answer, which must be exactly one row with an integer
// "npages".
std::int64_t npages(const std::string& target) {
    const auto rows = get_rows(target);
    // Any other number of rows is recorded as a failure here, naming the request. The -1 keeps
    // rows[0] from being read on an empty list and equals no count the tests expect.
    if (rows.size() != 1) {
        ADD_FAILURE() << target;
        return -1;
    }
    return rows[0].at("npages").as_int64();
}

// --- fixture ------------------------------------------------------------------------
// Products and rows far above the demo data's keys, with codes that sort last.

struct Product {
    // Key as stored in IdProd. It is given explicitly, so tests can name products by constant
    // instead of looking them up.
    std::int64_t id;
    // Goes into SQL between single quotes without escaping, so it must hold no quote. Lists that
    // order by product code sort on it.
    std::string code;
    // Value of the Gestao column. The bill of materials orders components by it before their code,
    // and the materials list leaves out 0 and 40.
    int gestao;
};

// The structure of top product T: T -> A -> A1, T -> B, T -> a missing product, and
// A -> a missing product. D1 -> D2 -> ... -> D11 -> {D12a, D12b} is deeper than the ten
// shown levels. L has no components.
constexpr std::int64_t T = 990001, A = 990002, B = 990003, A1 = 990004, L = 990005;
// Keys that links point to but that get no row in Produtos. One hangs directly below T and the
// other below A, because the bill of materials treats the two depths differently: the first keeps
// its row, the second disappears.
constexpr std::int64_t missing_level2 = 999991, missing_level3 = 999992;
constexpr std::int64_t D1 = 990101;  // D1 .. D11 = 990101 .. 990111, D12a 990112, D12b 990113
// A cycle: CX -> CY -> CX, and CY -> CZ, which has no components.
constexpr std::int64_t CX = 990601, CY = 990602, CZ = 990603;
// Routing steps of S; S2 has none.
constexpr std::int64_t S = 990201, S2 = 990202;
// Work orders of product Q: two in project R, one whose project does not exist.
constexpr std::int64_t Q = 990301, R = 990401, O1 = 990501, O2 = 990502, O3 = 990503;
// The digits in the names are the Gestao values. Keys, insertion order and expected order all
// differ on purpose: Gestao 1 with code ZZ-M4 comes first, then Gestao 2 with ZZ-M0 (990315), then
// Gestao 2 with ZZ-M1 (990311). A list sorted by key or by code alone would therefore be caught.
constexpr std::int64_t M_stocked2 = 990311, M_gestao40 = 990312, M_gestao0 = 990313, M_stocked1 = 990314, M_first2 = 990315;

// Key of the link between two products. The fixture inserts links without an IdElo, so the
// database assigns it and tests have to look it up. No parent and component pair occurs twice in
// the fixture, so one row matches.
std::int64_t link_id(std::int64_t parent, std::int64_t component) {
    return sql_integer("SELECT IdElo FROM Elo WHERE IdProd = " + std::to_string(parent) +
                       " AND IdEle = " + std::to_string(component));
}

// Inserts the fixture rows on the first call and does nothing on later ones, because the
// initialiser of a local static runs once per process. Nothing removes the rows afterwards, so the
// tests share them and must leave them as they found them. If an insert throws, the static stays
// uninitialised and the next call starts over from the first insert.
void add_fixture() {
    static const bool added = [] {
        const std::vector<Product> products{
            {T, "ZZ-T", 1},           {A, "ZZ-A", 1},
            {B, "ZZ-B", 1},           {A1, "ZZ-A1", 1},
            {L, "ZZ-L", 1},           {S, "ZZ-S", 1},
            {S2, "ZZ-S2", 1},         {Q, "ZZ-Q", 1},
            {M_stocked2, "ZZ-M1", 2}, {M_gestao40, "ZZ-M2", 40},
            {M_gestao0, "ZZ-M3", 0},  {M_stocked1, "ZZ-M4", 1},
            {M_first2, "ZZ-M0", 2},   {CX, "ZZ-CX", 1},
            {CY, "ZZ-CY", 1},         {CZ, "ZZ-CZ", 1},
        };
        // Stock 7.5, gross weight 1.25, unit PC and IdMain 42 are the same for each product. The
        // bill of materials test reads these values back through columns of different levels.
        auto insert = [](const Product& p) {
            sql("INSERT INTO Produtos (IdProd, Produto, DESCR, Gestao, Estoque, PesoBruto, Und, IdMain) VALUES (" +
                std::to_string(p.id) + ", '" + p.code + "', 'desc " + p.code + "', " + std::to_string(p.gestao) +
                ", 7.5, 1.25, 'PC', 42)");
        };
        for (const auto& p : products) insert(p);
        // Thirteen products, 990101 to 990113, with codes ZZ-D100 to ZZ-D112. Counting from 100
        // keeps the codes equally long, so their text order is also their key order.
        for (int n = 0; n < 13; ++n) insert({D1 + n, "ZZ-D" + std::to_string(100 + n), 1});
        // One row in Elo: the parent product, its component, the quantity used and whether the
        // component is optional. The component needs no row in Produtos, which is how the links to
        // missing products are made.
        auto link = [](std::int64_t parent, std::int64_t component, double qtd, int optional) {
            sql("INSERT INTO Elo (IdProd, IdEle, Qtd, Opcional) VALUES (" + std::to_string(parent) + ", " +
                std::to_string(component) + ", " + std::to_string(qtd) + ", " + std::to_string(optional) + ")");
        };
        // The one optional link of the fixture. Its quantity 2 differs from the 4 of A to A1, so a
        // test can tell which link a quantity column was taken from.
        link(T, A, 2, 1);
        link(T, B, 3, 0);
        link(T, missing_level2, 1, 0);
        link(A, A1, 4, 0);
        link(A, missing_level3, 1, 0);
        // Ten links, 990101 to 990102 up to 990110 to 990111, make a single chain of eleven
        // products.
        for (int n = 0; n < 10; ++n) link(D1 + n, D1 + n + 1, 1, 0);
        // The chain forks only at its end, from 990111 to 990112 and 990113. The two paths thus
        // share their first eleven products and differ at the twelfth, below what the list shows.
        link(D1 + 10, D1 + 11, 1, 0);
        link(D1 + 10, D1 + 12, 1, 0);
        // CY gets two components, the way back to CX and the way out to CZ, so each round of the
        // cycle adds one path that ends and one that goes on.
        link(CX, CY, 1, 0);
        link(CY, CX, 1, 0);
        link(CY, CZ, 1, 0);

        // Work centres 101 and 102 are local, 118 is not; 9999 does not exist.
        auto step = [](int fase, int work_centre, const std::string& operation) {
            // One routing step of S. The operation text is placed between single quotes as it
            // stands, so it must not contain one.
            sql("INSERT INTO Processos (IdProd, Fase, CodeR, Operacao) VALUES (" + std::to_string(S) + ", " +
                std::to_string(fase) + ", " + std::to_string(work_centre) + ", '" + operation + "')");
        };
        // Phases go in as 30, 10, 20, 40, so a list that comes back as 10, 20, 30, 40 was sorted
        // and did not just keep insertion order.
        step(30, 101, "Tornear");
        step(10, 118, "Cortar");
        step(20, 102, "Furar");
        // A step whose work centre has no row in Recursos: the plain list of steps shows it, while
        // the pick list, which joins the work centres, drops it.
        step(40, 9999, "Pintar");

        // The only project row added. Work orders and reservations meet through its key.
        sql("INSERT INTO Projetos (IdPRJ, Projeto, IdProdP) VALUES (" + std::to_string(R) + ", 4401, 0)");
        // Inserts a work order of product Q. The order number is a double because the tests search
        // for one with a fraction, 4512.5.
        auto order = [](std::int64_t id, std::int64_t project, double idof) {
            sql("INSERT INTO OFs_New (IdOrdem, IdProd, IdPRJ, IdOF, Estado, Qtd_Pedida) VALUES (" + std::to_string(id) +
                ", " + std::to_string(Q) + ", " + std::to_string(project) + ", " + std::to_string(idof) + ", 1, 12)");
        };
        // O1 and O2 share product and project and differ in key and order number, so the
        // reservations below belong to both. Only a search by key or number separates them.
        order(O1, R, 4512.5);
        order(O2, R, 4513);
        // No project 999999 exists. The order list joins the projects and leaves this order out,
        // but its counter reads OFs_New alone and includes it.
        order(O3, 999999, 4514);
        // A reservation names the parent product and the project, never an order. These five rows
        // become materials of O1 and O2 through the join on that pair.
        for (auto material : {M_stocked2, M_gestao40, M_gestao0, M_stocked1, M_first2})
            sql("INSERT INTO Reservas (IdMat, IdPai, IdPRJ, Uso, Consumo, Requisitou, Reserva) VALUES (" +
                std::to_string(material) + ", " + std::to_string(Q) + ", " + std::to_string(R) + ", 2, 1, 0, 3)");

        // Two work centres whose type has no short text: 3 lies outside the known 0 to 2, and the
        // next one has no type at all. Both must come out as "?" in the look-up.
        sql("INSERT INTO Recursos (CodeR, Recurso, TipoRec, Local) VALUES (9901, 'ZZ-Centro3', 3, 0)");
        sql("INSERT INTO Recursos (CodeR, Recurso, TipoRec, Local) VALUES (9902, 'ZZ-CentroN', NULL, 0)");
        // The value carries no meaning; the static needs one to be initialised with.
        return true;
    }();
    (void)added;
}

// Base of the tests that go through the server and read fixture rows. The route declarations are
// tested without it, since they need neither server nor database.
class Structure : public ::testing::Test {
protected:
    // Runs before each test, so any single test can be run alone or in any order and still finds
    // the rows.
    void SetUp() override { add_fixture(); }
};

// Makes a table unreachable for the life of the scope, so that statements naming it fail.
class HiddenTable {
public:
    // The name is pasted into the statement, so it must be a plain table name. While the object
    // lives the data stays intact under the name with "_hidden" added, and only statements using
    // the old name fail.
    explicit HiddenTable(std::string name) : name_(std::move(name)) {
        sql("ALTER TABLE " + name_ + " RENAME TO " + name_ + "_hidden");
    }
    // Undoes the renaming when the scope is left, including an early return from a failed ASSERT.
    // Without it the tests that follow would run against a database lacking the table.
    ~HiddenTable() { sql("ALTER TABLE " + name_ + "_hidden RENAME TO " + name_); }
    // A copy would rename the table back a second time, when the "_hidden" name no longer exists.
    HiddenTable(const HiddenTable&) = delete;
    HiddenTable& operator=(const HiddenTable&) = delete;

private:
    // Kept for the destructor, which needs the original name to undo the renaming.
    std::string name_;
};

// --- routes ---------------------------------------------------------------------------

std::vector<std::string> routes_of(const web::ControllerDecl& c) {
    // One text for each action, made of method, full path and action name, in the order the
    // controller declares them. Mount and path are joined with nothing between, giving for example
    // "GET /api/elo/npages GetEloNPages".
    std::vector<std::string> out;
    for (const auto& r : c.actions)
        out.push_back(std::string(web::http_method_name(r.method)) + " " + c.mount + r.path + " " + r.name);
    return out;
}

// Compares whole lists, so a route that is missing, added, renamed or moved fails. The order
// matters because a named path such as "/npages" also fits the pattern "/($ID)" and stands ahead
// of it in these lists.
TEST(Routes, InDeclarationOrder) {
    struct Case {
        web::ControllerDecl declared;
        std::vector<std::string> routes;
    };
    // The expected texts are written out by hand. In the work centres' list, "/npages" and
    // "/($ID)" name the same action, GetRecursosByID, and the test of named paths below relies on
    // that.
    const Case cases[] = {
        {Controller::Elo::TEloController::Declare(),
         {"GET /api/elo GetElo", "GET /api/elo/npages GetEloNPages", "GET /api/elo/testej GetTesteJ",
          "GET /api/elo/testex GetTesteX", "GET /api/elo/($ID) GetEloByID", "PUT /api/elo/($ID) UpdateEloByID",
          "DELETE /api/elo/deletar/($ID) DeleteElo", "POST /api/elo CreateElo", "POST /api/elo/_bulk BulkCreateElo"}},
        {Controller::Estrutura10::TEstrutura10Controller::Declare(),
         {"GET /api/estrutura10 GetEstrutura10", "GET /api/estrutura10/npages GetEstrutura10NPages"}},
        {Controller::Processos::TProcessosController::Declare(),
         {"GET /api/processos GetProcessos", "GET /api/processos/npages GetProcessosNPages",
          "GET /api/processos/lst_processos_001 GetLST_Processos_001", "GET /api/processos/($ID) GetProcessosByID",
          "PUT /api/processos/($ID) UpdateProcessosByID", "DELETE /api/processos/deletar/($ID) DeleteProcessos",
          "POST /api/processos CreateProcessos", "POST /api/processos/_bulk BulkCreateProcessos"}},
        {Controller::OFs_New::TOFs_NewController::Declare(),
         {"GET /api/ofs_new GetOFs_New", "GET /api/ofs_new/materiais GetMateriais",
          "GET /api/ofs_new/npages GetOFs_NewNPages", "GET /api/ofs_new/($ID) GetOFs_NewByID",
          "PUT /api/ofs_new/($ID) UpdateOFs_NewByID", "DELETE /api/ofs_new/deletar/($ID) DeleteOFs_New",
          "POST /api/ofs_new CreateOFs_New", "POST /api/ofs_new/_bulk BulkCreateOFs_New"}},
        {Controller::Recursos::TRecursosController::Declare(),
         {"GET /api/recursos GetRecursos", "GET /api/recursos/lk_recursos LookRecursos",
          "GET /api/recursos/npages GetRecursosByID", "GET /api/recursos/($ID) GetRecursosByID",
          "PUT /api/recursos/($ID) UpdateRecursosByID", "DELETE /api/recursos/deletar/($ID) DeleteRecursos",
          "POST /api/recursos CreateRecursos", "POST /api/recursos/_bulk BulkCreateRecursos"}},
    };
    // Printing the class name tells which controller's list differs, as all of them pass through
    // this one line.
    for (const auto& c : cases) EXPECT_EQ(routes_of(c.declared), c.routes) << c.declared.class_name;
}

// The "message" of an error answer, or the whole body when it is no error object, so a
// mismatch shows what came instead.
std::string message_or_body(const HttpReply& reply) {
    // Broken JSON, an absent "message" and one that is not a text all throw something derived from
    // std::exception, so one handler covers them. The caller gets a text to compare in every one
    // of these cases.
    try {
        return std::string(json::parse(reply.body).at("message").as_string());
    } catch (const std::exception&) { return "not an error object: " + reply.body; }
}

// Which action answered is judged from the start of the body: a counter begins with a row holding
// "npages", a list with the "data" array. Searching with rfind from position 0 can match only at
// the very start, so the result is 0 for a body with that prefix and npos otherwise.
TEST_F(Structure, NamedPathsWinOverTheKeyRoute) {
    // Each answers its own action, never the read by key.
    for (const char* path : {"/api/elo/npages", "/api/estrutura10/npages", "/api/processos/npages", "/api/ofs_new/npages"})
        EXPECT_EQ(server().get(path).body.rfind(R"({"data":[{"npages":)", 0), 0u) << path;
    // Asking for a product with no steps keeps the answer to two fixed rows. Without a product the
    // list would hold rows for the whole demo database.
    EXPECT_EQ(server().get("/api/processos/lst_processos_001?idprod=" + std::to_string(S2)).status, 200);
    EXPECT_EQ(server().get("/api/ofs_new/materiais").body.rfind(R"({"data":[)", 0), 0u);
    EXPECT_EQ(server().get("/api/recursos/lk_recursos").body.rfind(R"({"data":[)", 0), 0u);

    // The work centres' "/npages" is the read by key without a key.
    const auto reply = server().get("/api/recursos/npages");
    // The message carries the name of the action that refused the request, which shows that the
    // read by key took it and not a page counter.
    EXPECT_EQ(reply.status, 400);
    EXPECT_EQ(message_or_body(reply),
              "Invalid parameter ID for action GetRecursosByID (Hint: Here parameters names are case-sensitive)");
    // IdRec is assigned by the database, so the centre's key is looked up by its code before it is
    // read over HTTP.
    const std::int64_t centre = sql_integer("SELECT IdRec FROM Recursos WHERE CodeR = 9901");
    const auto by_key = server().get("/api/recursos/" + std::to_string(centre));
    ASSERT_EQ(by_key.status, 200) << by_key.body;
    // A read by key answers with one object under "data", where the lists answer with an array.
    EXPECT_EQ(json::parse(by_key.body).at("data").at("recurso").as_string(), "ZZ-Centro3");

    // The standard read by key of the links stays below the named paths.
    const std::int64_t link = link_id(T, A);
    // A number after the mount matches none of the named paths and reaches the read by key, here
    // for the link from T to A.
    const auto elo = server().get("/api/elo/" + std::to_string(link));
    ASSERT_EQ(elo.status, 200) << elo.body;
    EXPECT_EQ(json::parse(elo.body).at("data").at("idele").as_int64(), A);
}

// Creates, reads and deletes one row through each controller. The deletion also protects the other
// tests: the bodies give L a component, S2 a step and Q another order in project R, and those
// tests expect L and S2 to have none and Q to list only O1 and O2.
TEST_F(Structure, StandardActionsStayInPlace) {
    struct Case {
        // The key is named twice because JSON fields are in lower case, such as "idelo", while the
        // check in the database uses the column name, such as IdElo.
        std::string mount, body, key, table, key_column;
    };
    const Case cases[] = {
        {"/api/elo", R"({"idprod":990005,"idele":990004,"qtd":1.5})", "idelo", "Elo", "IdElo"},
        {"/api/processos", R"({"idprod":990202,"fase":5,"operacao":"Lixar"})", "idprocesso", "Processos", "IdProcesso"},
        {"/api/ofs_new", R"({"idprod":990301,"idprj":990401})", "idordem", "OFs_New", "IdOrdem"},
        {"/api/recursos", R"({"coder":9903,"recurso":"ZZ-Novo"})", "idrec", "Recursos", "IdRec"},
    };
    // The steps depend on each other: the key comes from the creation answer and is used to read
    // and then delete. A failed creation therefore stops the test at once instead of going on
    // without a key.
    for (const auto& c : cases) {
        const auto created = server().post(c.mount, c.body);
        ASSERT_EQ(created.status, 200) << c.mount << " " << created.body;
        // The creation answer has the key at its top level, whereas the read further down has it
        // inside "data".
        const std::string key = std::to_string(json::parse(created.body).at(c.key).as_int64());
        const auto read = server().get(c.mount + "/" + key);
        EXPECT_EQ(read.status, 200) << c.mount;
        EXPECT_EQ(json::parse(read.body).at("data").at(c.key).as_int64(), std::stoll(key));
        EXPECT_EQ(server().request("DELETE", c.mount + "/deletar/" + key).status, 204) << c.mount;
        // Counts in the database itself, so the row has to be gone and not merely hidden from the
        // service's answers.
        EXPECT_EQ(sql_integer("SELECT COUNT(*) FROM " + c.table + " WHERE " + c.key_column + " = " + key), 0);
    }
}

// --- links ----------------------------------------------------------------------------

TEST_F(Structure, LinkListKeys) {
    // The two keys narrow the list together: T with A gives one link. T with A1 gives none, since
    // A1 hangs below A and only direct links count.
    const std::string t = std::to_string(T), a = std::to_string(A);
    struct Case {
        std::string query;
        Ints components;
    };
    const Case cases[] = {
        {"idprod=" + t, Ints{A, B, missing_level2}},
        {"idprod=" + t + "&idfilho=" + a, Ints{A}},
        {"idfilho=" + a, Ints{A}},
        {"idprod=" + t + "&idfilho=" + std::to_string(A1), {}},
        {"idprod=" + t + "&fetch=2&offset=1", Ints{B, missing_level2}},
    };
    for (const auto& c : cases) {
        // The list orders by parent alone and T's three links tie on it, so the components are
        // sorted before they are compared with the expected keys.
        auto components = ints(get_rows("/api/elo?" + c.query), "idele");
        std::sort(components.begin(), components.end());
        EXPECT_EQ(components, c.components) << c.query;
    }
}

// As soon as idelo is given, whatever its value, the other keys are dropped and the filter becomes
// IdElo > 0, the same as with no keys. That is why "anything" is accepted and why the T and A keys
// beside it do not narrow the list. An rql parameter has no effect either.
TEST_F(Structure, LinkListWithoutKeysOrWithIdeloShowsEveryLink) {
    // The same first page, worked out directly in the database: ten parents in ascending order,
    // joined by commas into one text.
    const std::string first_parents =
        "SELECT group_concat(IdProd) FROM (SELECT IdProd FROM Elo WHERE IdElo > 0 ORDER BY IdProd LIMIT 10)";
    std::string expected = server().query_scalar(first_parents);
    for (const char* query : {"", "?idelo=1", "?idelo=anything&idprod=990001&idfilho=990002", "?rql=eq(idelo,1)"}) {
        const auto rows = get_rows(std::string("/api/elo") + query);
        EXPECT_EQ(rows.size(), 10u) << query;
        std::string parents;
        // Only the parents are compared. Several links can share a parent, and the ordering does
        // not settle which of them comes first.
        for (const auto p : ints(rows, "idprod")) parents += (parents.empty() ? "" : ",") + std::to_string(p);
        EXPECT_EQ(parents, expected) << query;
    }
    // With both keys the list holds just this link, so its values can be checked against the
    // fixture: quantity 2 and optional.
    const auto row = get_rows("/api/elo?idprod=" + std::to_string(T) + "&idfilho=" + std::to_string(A)).at(0);
    EXPECT_EQ(row.at("idelo").as_int64(), link_id(T, A));
    EXPECT_EQ(row.at("qtd").to_number<double>(), 2.0);
    EXPECT_EQ(row.at("opcional").as_bool(), true);
    // Fourteen is the number of columns in the list's SELECT, which the test of failing statements
    // spells out.
    EXPECT_EQ(row.as_object().size(), 14u);
}

// The counter filters on idelo and ignores the parent and component keys that the list obeys, so
// list and counter may disagree for the same query.
TEST_F(Structure, LinkCounterReadsIdeloAlone) {
    // Adding 9 before the whole-number division rounds up to pages of ten: 30 links give 39 / 10 =
    // 3 pages, 31 give 40 / 10 = 4.
    const std::int64_t every = sql_integer("SELECT (COUNT(*) + 9) / 10 FROM Elo");
    EXPECT_EQ(npages("/api/elo/npages"), every);
    EXPECT_EQ(npages("/api/elo/npages?idprod=" + std::to_string(T) + "&idfilho=" + std::to_string(A)), every);
    EXPECT_EQ(npages("/api/elo/npages?idelo=" + std::to_string(link_id(T, A))), 1);
    // No link has a negative key, and zero rows make zero pages, not one.
    EXPECT_EQ(npages("/api/elo/npages?idelo=-5"), 0);
    // A page size of 1000 is cut to 100, so the expected value rounds up with 99 and divides by
    // 100.
    EXPECT_EQ(npages("/api/elo/npages?fetch=1000"), sql_integer("SELECT (COUNT(*) + 99) / 100 FROM Elo"));
    // With one row to a page the page count equals the row count. The counter does not read the
    // offset, so "zz" does no harm here, while the list fails on an offset that is no number.
    EXPECT_EQ(npages("/api/elo/npages?fetch=1&offset=zz"), sql_integer("SELECT COUNT(*) FROM Elo"));
}

// The bodies are checked as texts. The first one is not valid JSON, having bare names such as
// type: and whole functions in it, so a JSON parser would refuse it.
TEST_F(Structure, DemonstrationGridsAreFixedTexts) {
    for (const char* path : {"/api/elo/testej", "/api/elo/testex"}) {
        const auto first = server().get(path);
        EXPECT_EQ(first.status, 200);
        EXPECT_EQ(first.header("Content-Type"), "application/json;charset=utf-8");
        // Query parameters must not change a single byte, which is what makes the text fixed.
        EXPECT_EQ(server().get(std::string(path) + "?rql=x&fetch=1").body, first.body) << path;
    }
    const std::string script = server().get("/api/elo/testej").body;
    EXPECT_EQ(script.rfind("{header:[{\"caption\":\"#\",\"width\":60,type:\"label\"},", 0), 0u) << script;
    EXPECT_NE(script.find("{\"caption\":\"Evolução\",\"width\":80,\"type\":\"progress\"}],rows:[["), std::string::npos);
    EXPECT_NE(script.find(R"(editorListItems:["BR","AR","UY","PY","CL","PE"])"), std::string::npos);
    // Counts each place where the text starts, moving on one character after a match.
    auto occurrences = [](const std::string& text, std::string_view what) {
        std::size_t n = 0;
        for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
        return n;
    };
    // Column definitions and rows are counted instead of comparing the whole text: two renderer
    // functions and ten captions, one for each column.
    EXPECT_EQ(occurrences(script, "cellRenderer:function("), 2u);
    EXPECT_EQ(occurrences(script, "\"caption\":"), 10u);
    EXPECT_EQ(occurrences(script, ",'#"), 15u);  // one colour per row, in single quotes
    // The last three characters close the last row, the array of rows and the object, so a text
    // cut short would fail here.
    EXPECT_EQ(script.substr(script.size() - 3), "]]}");

    const std::string xml = server().get("/api/elo/testex").body;
    EXPECT_EQ(xml.rfind("<data><header><caption>no</caption><width>60</width><type>label</type></header>"
                        "<header><caption>country</caption><width>60</width><type>listbox</type>"
                        "<editorListItems>BR</editorListItems>",
                        0),
              0u)
        << xml;
    EXPECT_NE(xml.find("<header><caption>progress</caption><type>progress</type><width>120</width></header><rows>"),
              std::string::npos);
    // Ten headers, ten rows and a hundred cells: each row has one cell for each column, 10 times
    // 10.
    EXPECT_EQ(occurrences(xml, "<header>"), 10u);
    EXPECT_EQ(occurrences(xml, "<rows>"), 10u);
    EXPECT_EQ(occurrences(xml, "<cells>"), 100u);
    EXPECT_EQ(occurrences(xml, "<editorListItems>"), 6u);
    // The closing tags of the last row and of the document are seven characters each, hence 14.
    EXPECT_EQ(xml.substr(xml.size() - 14), "</rows></data>");
}

// --- bill of materials ------------------------------------------------------------------

TEST_F(Structure, BillOfMaterialsPaths) {
    // T has three paths: to the missing component, to A and on to A1, and to B. The order is by
    // Gestao and then code at each level, so A and B, both with Gestao 1, follow as ZZ-A and ZZ-B.
    const auto rows = get_rows("/api/estrutura10?idpai=" + std::to_string(T));
    // Stops the test here if a row is missing, because rows[1] is read further down.
    ASSERT_EQ(rows.size(), 3u);
    // The path to the missing component keeps its row with empty product columns (an
    // empty integer reads as 0); its empty "Gestão" orders it first. Below A, the missing
    // component is left out.
    EXPECT_EQ(ints(rows, "idfilho"), (Ints{0, A, B}));
    // The link key is present even where the product is missing, since the first link is joined
    // for certain and only the product behind it may be absent.
    EXPECT_EQ(ints(rows, "idelofilho"), (Ints{link_id(T, missing_level2), link_id(T, A), link_id(T, B)}));
    // The third level is 0 for the missing component and for B because neither has anything below
    // it.
    EXPECT_EQ(ints(rows, "idneto"), (Ints{0, A1, 0}));

    const auto& a_path = rows[1].as_object();
    // One IdMain, ten levels with five columns each (key, code, Gestao, stock, description), seven
    // weights, seven units, and three columns for each of nine links: 1 + 50 + 14 + 27 = 92.
    EXPECT_EQ(a_path.size(), 92u);
    EXPECT_EQ(a_path.at("idmain").as_int64(), 42);
    EXPECT_EQ(a_path.at("idpai").as_int64(), T);
    EXPECT_EQ(a_path.at("pai").as_string(), "ZZ-T");
    EXPECT_EQ(a_path.at("filho").as_string(), "ZZ-A");
    EXPECT_EQ(a_path.at("neto").as_string(), "ZZ-A1");
    EXPECT_EQ(a_path.at("dneto").as_string(), "desc ZZ-A1");
    EXPECT_EQ(a_path.at("gfilho").as_int64(), 1);
    EXPECT_EQ(a_path.at("estpai").to_number<double>(), 7.5);
    // The numbered weight and unit columns count from the level below the top product: pb1 and
    // und1 belong to "filho", pb2 to "neto". This value is therefore the weight of A1, and und1
    // below is the unit of A.
    EXPECT_EQ(a_path.at("pb2").to_number<double>(), 1.25);
    EXPECT_EQ(a_path.at("und1").as_string(), "PC");
    // Quantities belong to links, not to products: 2 is stored on the link from T to A, and 4 on
    // the one from A to A1.
    EXPECT_EQ(a_path.at("usofilho").to_number<double>(), 2.0);
    EXPECT_EQ(a_path.at("usoneto").to_number<double>(), 4.0);
    EXPECT_EQ(a_path.at("ideloneto").as_int64(), link_id(A, A1));
    EXPECT_EQ(a_path.at("opcfilho").as_bool(), true);
    EXPECT_EQ(a_path.at("opcneto").as_bool(), false);
    // The path ends at the third level. Text columns of the levels after it come back as empty
    // texts, as their integer columns come back as 0.
    EXPECT_EQ(a_path.at("bis").as_string(), "");
}

TEST_F(Structure, BillOfMaterialsDepthAndCounter) {
    // Twelve levels below D1: the levels past ten are not shown but still multiply rows.
    const auto deep = get_rows("/api/estrutura10?idpai=" + std::to_string(D1));
    // The fork lies at the twelfth product, so each branch produces its own row.
    ASSERT_EQ(deep.size(), 2u);
    // The tenth and last level shown is D1 + 9 = 990110. The fork comes two levels later.
    EXPECT_EQ(deep[0].at("idtata05").as_int64(), D1 + 9);
    // With the difference out of sight the two rows are equal in every field, and the list must
    // still keep both.
    EXPECT_EQ(deep[0], deep[1]);

    // The same top product is given to list and counter, which join differently. The list needs a
    // first link and follows thirteen products; the counter accepts a product without links and
    // follows nine.
    struct Case {
        std::int64_t top;
        std::int64_t list_rows, counted_paths;
    };
    const Case cases[] = {
        {T, 3, 3},
        {D1, 2, 1},  // the counter joins nine products: one path
        {L, 0, 1},   // without components: not listed, but counted
        {999999, 0, 0},
    };
    for (const auto& c : cases) {
        const std::string key = "idpai=" + std::to_string(c.top);
        EXPECT_EQ(get_rows("/api/estrutura10?" + key).size(), static_cast<std::size_t>(c.list_rows)) << key;
        // One path to a page turns the page count into the number of paths.
        EXPECT_EQ(npages("/api/estrutura10/npages?fetch=1&" + key), c.counted_paths) << key;
    }
    // With the standard page of 500, three paths fill one page, and asking for 1000 a page gives
    // the same answer.
    EXPECT_EQ(npages("/api/estrutura10/npages?idpai=" + std::to_string(T)), 1);
    EXPECT_EQ(npages("/api/estrutura10/npages?fetch=1000&idpai=" + std::to_string(T)), 1);
}

// A structure with a cycle ends: the thirteen levels of the list and the nine of the
// counter bound every path.
TEST_F(Structure, BillOfMaterialsOfACycleEnds) {
    // Products alternate along a path: CX on odd levels, CY on even ones, and CZ may end it on any
    // odd level from 3. Thirteen levels allow CZ on 3, 5, 7, 9, 11 and 13, six paths, plus the one
    // that is still in the cycle at level 13: seven rows.
    const auto rows = get_rows("/api/estrutura10?idpai=" + std::to_string(CX));
    // A path ends at CZ on level 3, 5, ... 13, or runs through CX to level 13; CX orders
    // before CZ, so the deeper paths come first. Levels 11 to 13 are not shown.
    ASSERT_EQ(rows.size(), 7u);
    // The second level is CY in each row, because it is the only component CX has.
    EXPECT_EQ(ints(rows, "idfilho"), Ints(7, CY));
    // Reading one column for each of several levels shows the order: the path that leaves the
    // cycle earliest, with CZ on level 3, is the last row, and the one before it has CZ on level
    // 5.
    EXPECT_EQ(ints(rows, "idneto"), (Ints{CX, CX, CX, CX, CX, CX, CZ}));
    EXPECT_EQ(ints(rows, "idtata"), (Ints{CX, CX, CX, CX, CX, CZ, 0}));
    EXPECT_EQ(ints(rows, "idtata02"), (Ints{CX, CX, CX, CX, CZ, 0, 0}));
    EXPECT_EQ(ints(rows, "idtata04"), (Ints{CX, CX, CX, CZ, 0, 0, 0}));
    // This is level 10, the last one shown. Only the three paths that end on level 11 or 13 still
    // have a product there, and on an even level that is CY.
    EXPECT_EQ(ints(rows, "idtata05"), (Ints{CY, CY, CY, 0, 0, 0, 0}));
    // The third level is reached from CY either back to CX or out to CZ, so its link key must
    // follow the product in the same row.
    const std::int64_t back = link_id(CY, CX), out = link_id(CY, CZ);
    EXPECT_EQ(ints(rows, "ideloneto"), (Ints{back, back, back, back, back, back, out}));
    // Nine products: CZ on level 3, 5, 7 or 9, or CX on level 9.
    EXPECT_EQ(npages("/api/estrutura10/npages?fetch=1&idpai=" + std::to_string(CX)), 5);
}

// Without a top product the list runs over every product that has components. The page size asked
// for is limited to 500, and the demo data has enough paths to fill such a page.
TEST_F(Structure, BillOfMaterialsWithoutKeyPagesBy500) {
    const auto rows = get_rows("/api/estrutura10?fetch=1000");
    ASSERT_EQ(rows.size(), 500u);
    const auto codes = texts(rows, "pai");
    // Rows of one product repeat its code, and is_sorted allows equal neighbours. The comparison
    // is by bytes.
    EXPECT_TRUE(std::is_sorted(codes.begin(), codes.end()));
    for (const auto& r : rows) EXPECT_GT(r.at("idelofilho").as_int64(), 0);  // only products with components
    // A page size below the limit is used as given, also together with an offset.
    EXPECT_EQ(get_rows("/api/estrutura10?fetch=7&offset=3").size(), 7u);
}

// --- routing steps ------------------------------------------------------------------------

TEST_F(Structure, RoutingSteps) {
    // Steps are listed by phase for one product, including the step on work centre 9999, since
    // this list does not join the work centres.
    const std::string s = std::to_string(S);
    auto phases = [](const std::string& target) { return ints(get_rows(target), "fase"); };
    EXPECT_EQ(phases("/api/processos?idprod=" + s), (Ints{10, 20, 30, 40}));
    // The offset skips rows, not pages: one step is passed over and the next two are returned.
    EXPECT_EQ(phases("/api/processos?idprod=" + s + "&fetch=2&offset=1"), (Ints{20, 30}));
    EXPECT_EQ(server().get("/api/processos").body, R"({"data":[]})");  // product 0
    EXPECT_EQ(server().get("/api/processos/npages").body, R"({"data":[{"npages":0}]})");
    // Four steps fit on one standard page of ten. With three to a page they need two, as the next
    // line checks.
    EXPECT_EQ(npages("/api/processos/npages?idprod=" + s), 1);
    EXPECT_EQ(npages("/api/processos/npages?fetch=3&idprod=" + s), 2);
    // The first row by phase is the step inserted second, phase 10, which confirms that sorting
    // comes before paging.
    const auto row = get_rows("/api/processos?idprod=" + s + "&fetch=1").at(0).as_object();
    EXPECT_EQ(row.size(), 75u);
    EXPECT_EQ(row.at("operacao").as_string(), "Cortar");
    EXPECT_EQ(row.at("coder").as_int64(), 118);
}

TEST_F(Structure, OperationPickList) {
    // The pick list is a union of the product's steps with two fixed rows, "Sem processo" at phase
    // 0 and "Processo temporário" at phase 9999. Sorting by phase puts the fixed rows at the two
    // ends. They are drawn from the product table, so a product without steps has them and an
    // unknown product gets no rows at all.
    const std::string s = std::to_string(S);
    struct Case {
        std::string query;
        Ints phases;
        std::vector<std::string> operations;
    };
    const Case cases[] = {
        // The step on work centre 9999 (none such) is not offered.
        {"idprod=" + s, Ints{0, 10, 20, 30, 9999}, {"Sem processo", "Cortar", "Furar", "Tornear", "Processo temporário"}},
        {"idprod=" + s + "&local=1", Ints{0, 20, 30, 9999}, {"Sem processo", "Furar", "Tornear", "Processo temporário"}},
        {"idprod=" + s + "&local=0", Ints{0, 10, 9999}, {"Sem processo", "Cortar", "Processo temporário"}},
        {"idprod=" + std::to_string(S2), Ints{0, 9999}, {"Sem processo", "Processo temporário"}},
        {"idprod=999999", {}, {}},
    };
    // The local key filters only the steps, through their work centre. With local=1 the step on
    // 118 goes and both fixed rows stay.
    for (const auto& c : cases) {
        const auto rows = get_rows("/api/processos/lst_processos_001?" + c.query);
        EXPECT_EQ(ints(rows, "fase"), c.phases) << c.query;
        EXPECT_EQ(texts(rows, "operacao"), c.operations) << c.query;
        for (const auto& r : rows) {
            // Fixed rows must carry the product asked for as well. The product is recognised by
            // its key in the query text, and for 999999 there are no rows to check.
            EXPECT_EQ(r.at("idprod").as_int64(), c.query.find(std::to_string(S2)) != std::string::npos ? S2 : S);
            const auto fase = r.at("fase").as_int64();
            // The fixed rows have negative keys, so they cannot be mistaken for stored steps.
            if (fase == 0) { EXPECT_EQ(r.at("idprocesso").as_int64(), -1); }
            if (fase == 9999) { EXPECT_EQ(r.at("idprocesso").as_int64(), -9999); }
        }
    }

    // Without a product: up to 500 steps and two fixed rows for every product.
    const auto all = get_rows("/api/processos/lst_processos_001?local=1");
    // Each of these products contributes two fixed rows, whether it has steps or not.
    const std::int64_t products = sql_integer("SELECT COUNT(*) FROM Produtos WHERE IdProd > 0");
    // The limit of 500 applies to the steps alone, not to the union, so it is taken before the
    // fixed rows are added. With 20 steps and 100 products the list would hold 20 + 200 = 220
    // rows.
    const std::int64_t steps = std::min<std::int64_t>(
        500, sql_integer("SELECT COUNT(*) FROM Processos INNER JOIN Recursos ON Processos.CodeR = Recursos.CodeR "
                         "WHERE Processos.IdProd > 0 AND Recursos.Local = 1"));
    EXPECT_EQ(static_cast<std::int64_t>(all.size()), steps + 2 * products);
    const auto phases = ints(all, "fase");
    EXPECT_TRUE(std::is_sorted(phases.begin(), phases.end()));
}

// --- work orders ---------------------------------------------------------------------------

TEST_F(Structure, WorkOrders) {
    // Covers the search keys, the counter, the first page and the columns of the order list. List
    // and counter differ over O3, whose project does not exist.
    const std::string q = std::to_string(Q);
    // Keys are sorted because these checks are about which orders appear; the order of the list
    // itself is checked further down.
    auto orders = [](const std::string& target) {
        auto keys = ints(get_rows(target), "idordem");
        std::sort(keys.begin(), keys.end());
        return keys;
    };
    // The order without a project is not listed, but counted.
    EXPECT_EQ(orders("/api/ofs_new?idprod=" + q), (Ints{O1, O2}));
    EXPECT_EQ(orders("/api/ofs_new?idordem=" + std::to_string(O1) + "&idprod=" + q), (Ints{O1, O2}));  // the last wins
    // Asking for the order by its own key does not bring it back, because the join with the
    // projects removes it.
    EXPECT_EQ(orders("/api/ofs_new?idordem=" + std::to_string(O3)), (Ints{}));
    // A search value is bound, never part of the statement.
    EXPECT_EQ(server().get("/api/ofs_new?idprod=%27%20OR%201%3D1%20--").body, R"({"data":[]})");
    // The counter does not join the projects, so it sees O1, O2 and O3. One row to a page makes
    // the page count three.
    EXPECT_EQ(npages("/api/ofs_new/npages?fetch=1&idprod=" + q), 3);
    EXPECT_EQ(npages("/api/ofs_new/npages?fetch=1&idordem=" + std::to_string(O3)), 1);
    EXPECT_EQ(npages("/api/ofs_new/npages"), sql_integer("SELECT (COUNT(*) + 9) / 10 FROM OFs_New"));

    // Without keys the first ten orders come back in ascending order of their key.
    const auto first = get_rows("/api/ofs_new");
    EXPECT_EQ(first.size(), 10u);
    const auto keys = ints(first, "idordem");
    EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));
    const auto row = get_rows("/api/ofs_new?idordem=" + std::to_string(O1)).at(0).as_object();
    EXPECT_EQ(row.size(), 51u);
    EXPECT_EQ(row.at("idprj").as_int64(), R);
    // The order number keeps its fraction on the way through the database and JSON, which
    // searching by 4512.5 depends on.
    EXPECT_EQ(row.at("idof").to_number<double>(), 4512.5);
}

TEST_F(Structure, MaterialsOfAnOrder) {
    // Both search keys must hold at once. Number 4512.5 belongs to O1, so together with the key of
    // O2, whose number is 4513, it finds nothing.
    const std::string o1 = std::to_string(O1);
    struct Case {
        std::string query;
        Ints materials;
    };
    const Case cases[] = {
        // Gestão 0 and 40 are never listed; ordered by Gestão, then material code.
        {"idordem=" + o1, Ints{M_stocked1, M_first2, M_stocked2}},
        {"idof=4512.5", Ints{M_stocked1, M_first2, M_stocked2}},
        {"idof=4512.5&idordem=" + o1, Ints{M_stocked1, M_first2, M_stocked2}},
        {"idof=4512.5&idordem=" + std::to_string(O2), {}},
        {"idordem=" + o1 + "&fetch=1&offset=1", Ints{M_first2}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ints(get_rows("/api/ofs_new/materiais?" + c.query), "idmat"), c.materials) << c.query;

    // The first row is the material with the lowest Gestao, 1, although its code ZZ-M4 is the
    // highest of those listed.
    const auto row = get_rows("/api/ofs_new/materiais?idordem=" + o1).at(0).as_object();
    EXPECT_EQ(row.at("material").as_string(), "ZZ-M4");
    EXPECT_EQ(row.at("gestao").as_int64(), 1);
    // The same reservation also belongs to O2, so the order key in the row shows that the search
    // picked the right one of the two.
    EXPECT_EQ(row.at("idordem").as_int64(), O1);
    EXPECT_EQ(row.at("reserva").to_number<double>(), 3.0);

    // Without a search key the materials of all orders are listed together, up to the page size,
    // and both exclusions and the ordering by Gestao must still hold.
    const auto all = get_rows("/api/ofs_new/materiais?fetch=100");
    std::vector<std::int64_t> gestao;
    for (const auto& r : all) gestao.push_back(r.at("gestao").as_int64());
    EXPECT_FALSE(gestao.empty());
    EXPECT_TRUE(std::is_sorted(gestao.begin(), gestao.end()));
    // Adding the two counts checks both excluded values at once, as neither count can be negative.
    EXPECT_EQ(std::count(gestao.begin(), gestao.end(), 0) + std::count(gestao.begin(), gestao.end(), 40), 0);
}

// --- work centres --------------------------------------------------------------------------

TEST_F(Structure, WorkCentreLookUp) {
    // The rql parameter asks for one centre and is ignored: the look-up returns all of them, up to
    // 500.
    const auto rows = get_rows("/api/recursos/lk_recursos?rql=eq(coder,101)");
    EXPECT_EQ(static_cast<std::int64_t>(rows.size()),
              std::min<std::int64_t>(500, sql_integer("SELECT COUNT(*) FROM Recursos")));
    const auto names = texts(rows, "recurso");
    EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
    // The types that have a short text. A type not found here is expected as "?".
    const std::map<std::int64_t, std::string> type_texts{{0, "MS"}, {1, "CL"}, {2, "LH"}};
    for (const auto& r : rows) {
        const std::int64_t code = r.at("coder").as_int64();
        // The text joins code and name with a hyphen and a blank after it, for example "9901-
        // ZZ-Centro3".
        EXPECT_EQ(r.at("lk_texto").as_string(), std::to_string(code) + "- " + std::string(r.at("recurso").as_string()));
        // An empty type arrives in JSON as 0, which is also the real type "MS". Only the database
        // can tell the two apart, so it is asked for each centre.
        const std::string type_null = server().query_scalar("SELECT TipoRec IS NULL FROM Recursos WHERE CodeR = " +
                                                            std::to_string(code));
        const auto known = type_texts.find(r.at("tiporec").as_int64());
        // The short text is expected only for a type that is both present and known. Centre 9901
        // with type 3 fails the second condition, and 9902 without a type fails the first.
        const std::string expected = type_null == "0" && known != type_texts.end() ? known->second : "?";
        EXPECT_EQ(r.at("xtiporec").as_string(), expected) << code;
    }
    // Makes sure both special centres were among the rows, so the two ways to "?" have really been
    // checked above.
    EXPECT_EQ(
        std::count(names.begin(), names.end(), "ZZ-Centro3") + std::count(names.begin(), names.end(), "ZZ-CentroN"), 2);
}

// --- failure path ----------------------------------------------------------------------------

// A value that does not read as its key requires fails before anything is assembled.
TEST_F(Structure, BadKeyValuesFailBeforeAssembly) {
    // The values include a fraction and a decimal comma, an exponent, a lone sign, trailing
    // letters and a number too large for 32 bits. In the third one idelo would drop the idprod
    // condition, yet the bad idprod still fails the request.
    for (const char* target :
         {"/api/elo?idprod=abc", "/api/elo?idfilho=1.5", "/api/elo?idprod=x&idelo=1", "/api/elo?offset=ten",
          "/api/estrutura10?offset=1e3", "/api/processos?idprod=12a", "/api/processos/npages?idprod=-",
          "/api/processos/lst_processos_001?idprod=1%3B%20DROP", "/api/processos/lst_processos_001?idprod=5&local=sim",
          "/api/ofs_new?offset=-", "/api/ofs_new/materiais?idof=1%2C5", "/api/ofs_new/materiais?idordem=99999999999"}) {
        const auto reply = server().get(target);
        // The failure is told in the body and not by the status, so the status alone cannot show
        // that a request failed.
        EXPECT_EQ(reply.status, 200) << target;
        EXPECT_EQ(reply.header("Content-Type"), "application/json;charset=utf-8") << target;
        // The body is the prefix and nothing after it, because no statement existed yet. The next
        // test expects the statement behind the same prefix.
        EXPECT_EQ(reply.body, failure_prefix) << target;
    }
    // A key standing with an empty value counts as not given.
    EXPECT_EQ(server().get("/api/processos/npages?idprod=&fetch=").body, R"({"data":[{"npages":0}]})");
}

// A statement the database refuses answers 200 with the statement as assembled.
TEST_F(Structure, FailingStatementIsShown) {
    // An empty hidden_table means the request fails by itself, through an offset of -1. Counters
    // and look-ups put no offset into their statement, so their table is hidden instead.
    struct Case {
        std::string target, hidden_table, statement;
    };
    // The statements show parameter names, never values. Names are numbered by their place in the
    // statement, not in the query: with idordem before idof in the address, IdOF is still :p1. A
    // value used in several parts of a union gets a new name each time, as :p1, :p3 and :p4 do for
    // one product.
    const Case cases[] = {
        {"/api/elo?offset=-1&idprod=12&idfilho=34", "",
         "SELECT IdElo, IdProd, IdEle, Qtd, Identificar, IdUni, Peso_L, Peso_B, Consumo, Opcional, NRefugar, "
         "Perda, IdSubs, Qtd_Limite FROM Elo WHERE (IdProd = :p1) AND (IdEle = :p2) ORDER BY IdProd OFFSET -1 "
         "ROWS FETCH NEXT 10 ROWS ONLY"},
        {"/api/elo?offset=-1&idprod=12&idelo=x", "",
         "SELECT IdElo, IdProd, IdEle, Qtd, Identificar, IdUni, Peso_L, Peso_B, Consumo, Opcional, NRefugar, "
         "Perda, IdSubs, Qtd_Limite FROM Elo WHERE (IdElo > 0) ORDER BY IdProd OFFSET -1 ROWS FETCH NEXT 10 "
         "ROWS ONLY"},
        {"/api/elo/npages?idprod=12", "Elo",
         "SELECT CONVERT(INT, CEILING(CONVERT(FLOAT, COUNT(*))/10)) AS NPages FROM Elo WHERE (idelo LIKE :p1)"},
        {"/api/estrutura10?offset=-1&fetch=1000", "",
         "SELECT P_1.IdMain, P_1.IdProd AS IdPai, P_2.IdProd AS IdFilho, P_3.IdProd AS IdNeto, P_4.IdProd AS "
         "IdBis, P_5.IdProd AS IdTata, P_6.IdProd AS IdTata01, P_7.IdProd AS IdTata02, P_8.IdProd AS "
         "IdTata03, P_9.IdProd AS IdTata04, P_10.IdProd AS IdTata05, P_1.Produto AS Pai, P_2.Produto AS "
         "Filho, P_3.Produto AS Neto, P_4.Produto AS Bis, P_5.Produto AS Tata, P_6.Produto AS Tata01, "
         "P_7.Produto AS Tata02, P_8.Produto AS Tata03, P_9.Produto AS Tata04, P_10.Produto AS Tata05, "
         "P_1.Gestão AS GPai, P_2.Gestão AS GFilho, P_3.Gestão AS GNeto, P_4.Gestão AS GBis, P_5.Gestão AS "
         "GTata, P_6.Gestão AS GTata01, P_7.Gestão AS GTata02, P_8.Gestão AS GTata03, P_9.Gestão AS GTata04, "
         "P_10.Gestão AS GTata05, P_1.Estoque AS EstPai, P_2.Estoque AS EstFilho, P_3.Estoque AS EstNeto, "
         "P_4.Estoque AS EstBis, P_5.Estoque AS EstTata, P_6.Estoque AS EstTata01, P_7.Estoque AS EstTata02, "
         "P_8.Estoque AS EstTata03, P_9.Estoque AS EstTata04, P_10.Estoque AS EstTata05, P_1.DESCR AS DPai, "
         "P_2.DESCR AS DFilho, P_3.DESCR AS DNeto, P_4.DESCR AS DBis, P_5.DESCR AS DTata, P_6.DESCR AS "
         "DTata01, P_7.DESCR AS DTata02, P_8.DESCR AS DTata03, P_9.DESCR AS DTata04, P_10.DESCR AS DTata05, "
         "P_1.[Peso Bruto] AS PBPai, P_2.[Peso Bruto] AS PB1, P_3.[Peso Bruto] AS PB2, P_4.[Peso Bruto] AS "
         "PB3, P_5.[Peso Bruto] AS PB4, P_6.[Peso Bruto] AS PB5, P_7.[Peso Bruto] AS PB6, P_1.Und AS UndPai, "
         "P_2.Und AS Und1, P_3.Und AS Und2, P_4.Und AS Und3, P_5.Und AS Und4, P_6.Und AS Und5, P_7.Und AS "
         "Und6, Elo_1.Qtd AS UsoFilho, Elo_2.Qtd AS UsoNeto, Elo_3.Qtd AS UsoBis, Elo_4.Qtd AS UsoTata, "
         "Elo_5.Qtd AS UsoTata01, Elo_6.Qtd AS UsoTata02, Elo_7.Qtd AS UsoTata03, Elo_8.Qtd AS UsoTata04, "
         "Elo_9.Qtd AS UsoTata05, Elo_1.IdElo AS IdEloFilho, Elo_2.IdElo AS IdEloNeto, Elo_3.IdElo AS "
         "IdEloBis, Elo_4.IdElo AS IdEloTata, Elo_5.IdElo AS IdEloTata01, Elo_6.IdElo AS IdEloTata02, "
         "Elo_7.IdElo AS IdEloTata03, Elo_8.IdElo AS IdEloTata04, Elo_9.IdElo AS IdEloTata05, Elo_1.Opcional "
         "AS OpcFilho, Elo_2.Opcional AS OpcNeto, Elo_3.Opcional AS OpcBis, Elo_4.Opcional AS OpcTata, "
         "Elo_5.Opcional AS OpcTata01, Elo_6.Opcional AS OpcTata02, Elo_7.Opcional AS OpcTata03, "
         "Elo_8.Opcional AS OpcTata04, Elo_9.Opcional AS OpcTata05 FROM dbo.Produtos AS P_1 INNER JOIN "
         "dbo.Elo AS Elo_1 ON P_1.IdProd = Elo_1.IdProd LEFT OUTER JOIN dbo.Produtos AS P_2 ON Elo_1.IdEle = "
         "P_2.IdProd LEFT OUTER JOIN (dbo.Elo AS Elo_2 INNER JOIN dbo.Produtos AS P_3 ON Elo_2.IdEle = "
         "P_3.IdProd) ON Elo_1.IdEle = Elo_2.IdProd LEFT OUTER JOIN (dbo.Elo AS Elo_3 INNER JOIN dbo.Produtos "
         "AS P_4 ON Elo_3.IdEle = P_4.IdProd) ON Elo_2.IdEle = Elo_3.IdProd LEFT OUTER JOIN (dbo.Elo AS Elo_4 "
         "INNER JOIN dbo.Produtos AS P_5 ON Elo_4.IdEle = P_5.IdProd) ON Elo_3.IdEle = Elo_4.IdProd LEFT "
         "OUTER JOIN (dbo.Elo AS Elo_5 INNER JOIN dbo.Produtos AS P_6 ON Elo_5.IdEle = P_6.IdProd) ON "
         "Elo_4.IdEle = Elo_5.IdProd LEFT OUTER JOIN (dbo.Elo AS Elo_6 INNER JOIN dbo.Produtos AS P_7 ON "
         "Elo_6.IdEle = P_7.IdProd) ON Elo_5.IdEle = Elo_6.IdProd LEFT OUTER JOIN (dbo.Elo AS Elo_7 INNER "
         "JOIN dbo.Produtos AS P_8 ON Elo_7.IdEle = P_8.IdProd) ON Elo_6.IdEle = Elo_7.IdProd LEFT OUTER JOIN "
         "(dbo.Elo AS Elo_8 INNER JOIN dbo.Produtos AS P_9 ON Elo_8.IdEle = P_9.IdProd) ON Elo_7.IdEle = "
         "Elo_8.IdProd LEFT OUTER JOIN (dbo.Elo AS Elo_9 INNER JOIN dbo.Produtos AS P_10 ON Elo_9.IdEle = "
         "P_10.IdProd) ON Elo_8.IdEle = Elo_9.IdProd LEFT OUTER JOIN (dbo.Elo AS Elo_10 INNER JOIN "
         "dbo.Produtos AS P_11 ON Elo_10.IdEle = P_11.IdProd) ON Elo_9.IdEle = Elo_10.IdProd LEFT OUTER JOIN "
         "(dbo.Elo AS Elo_11 INNER JOIN dbo.Produtos AS P_12 ON Elo_11.IdEle = P_12.IdProd) ON Elo_10.IdEle = "
         "Elo_11.IdProd LEFT OUTER JOIN (dbo.Elo AS Elo_12 INNER JOIN dbo.Produtos AS P_13 ON Elo_12.IdEle = "
         "P_13.IdProd) ON Elo_11.IdEle = Elo_12.IdProd WHERE (P_1.IdProd LIKE :p1) ORDER BY P_1.Produto, "
         "P_2.Gestão, P_2.Produto, P_3.Gestão, P_3.Produto, P_4.Gestão, P_4.Produto, P_5.Gestão, P_5.Produto, "
         "P_6.Gestão, P_6.Produto, P_7.Gestão, P_7.Produto, P_8.Gestão, P_8.Produto, P_9.Gestão, P_9.Produto, "
         "P_10.Gestão, P_10.Produto, P_11.Gestão, P_11.Produto, P_12.Gestão, P_12.Produto, P_13.Gestão, "
         "P_13.Produto OFFSET -1 ROWS FETCH NEXT 500 ROWS ONLY"},
        {"/api/estrutura10/npages?idpai=5", "Elo",
         "SELECT CONVERT(INT, CEILING(CONVERT(FLOAT, COUNT(*))/500)) AS NPages FROM Produtos AS P_1 LEFT "
         "OUTER JOIN Elo AS Elo_1 ON P_1.IdProd = Elo_1.IdProd LEFT OUTER JOIN Produtos AS P_2 ON Elo_1.IdEle "
         "= P_2.IdProd LEFT OUTER JOIN (Elo AS Elo_2 INNER JOIN Produtos AS P_3 ON P_3.IdProd = Elo_2.IdEle) "
         "ON Elo_2.IdProd = Elo_1.IdEle LEFT OUTER JOIN (Elo AS Elo_3 INNER JOIN Produtos AS P_4 ON "
         "P_4.IdProd = Elo_3.IdEle) ON Elo_3.IdProd = Elo_2.IdEle LEFT OUTER JOIN (Elo AS Elo_4 INNER JOIN "
         "Produtos AS P_5 ON P_5.IdProd = Elo_4.IdEle) ON Elo_4.IdProd = Elo_3.IdEle LEFT OUTER JOIN (Elo AS "
         "Elo_5 INNER JOIN Produtos AS P_6 ON P_6.IdProd = Elo_5.IdEle) ON Elo_5.IdProd = Elo_4.IdEle LEFT "
         "OUTER JOIN (Elo AS Elo_6 INNER JOIN Produtos AS P_7 ON P_7.IdProd = Elo_6.IdEle) ON Elo_6.IdProd = "
         "Elo_5.IdEle LEFT OUTER JOIN (Elo AS Elo_7 INNER JOIN Produtos AS P_8 ON P_8.IdProd = Elo_7.IdEle) "
         "ON Elo_7.IdProd = Elo_6.IdEle LEFT OUTER JOIN (Elo AS Elo_8 INNER JOIN Produtos AS P_9 ON "
         "P_9.IdProd = Elo_8.IdEle) ON Elo_8.IdProd = Elo_7.IdEle WHERE (P_1.IdProd LIKE :p1)"},
        {"/api/processos?offset=-1", "",
         "SELECT IdProd, Ficha, Fase, Amostra, IdProcesso, CodeR, CodeSERV, WK, IT, IdOP, tps_prog, "
         "tps_setup, tps_usinage, tps_ctrl, tps_transit, THCProg, THCSetup, THCFab, THCTrans, THCCtrl, TT_Ac, "
         "TT_Rem, THCProg_AC, THCSetup_AC, THCFab_AC, THCTrans_AC, THCCtrl_AC, IdUni, IdUniNew, QtdUn, Un, "
         "VFilhos_N1, TProg, TSetup, TFab, TTrans, TCtrl, VFilhos, VProg, VSet, VFab, VServ, VTrans, "
         "VFilhos_Ac, VProg_Ac, VSet_Ac, VFab_Ac, VServ_Ac, VTrans_Ac, VCtrl_Ac, VFase_AC, tps_usinageOLD, "
         "Valor, PesoLiqF, PesoBruF, tpr_prog, tpr_setup, tpr_usinage, tpr_ctrl, tpr_transit, tpr_usi_Medio, "
         "LastIdNFServ, aPDI, aPDT, aCPM, VFase_padrao, MLMF, QMobraS, FImprime, Action, IdProc_Antes, "
         "IdAlmox, tpr_filhos, Operacao, Frequencia FROM Processos WHERE (IdProd = 0) ORDER BY Fase OFFSET -1 "
         "ROWS FETCH NEXT 10 ROWS ONLY"},
        {"/api/processos/npages", "Processos",
         "SELECT CONVERT(INT, CEILING(CONVERT(FLOAT, COUNT(*))/10)) AS NPages FROM Processos WHERE (IdProd = "
         "0)"},
        {"/api/processos/lst_processos_001", "Processos",
         "SELECT TOP 500 IdProcesso, IdProd, Fase, Operacao FROM Processos INNER JOIN Recursos ON "
         "Processos.CodeR = Recursos.CodeR WHERE (IdProd > 0) UNION SELECT -1 AS IdProcesso, IdProd, 0 AS "
         "Fase, 'Sem processo' AS Operacao FROM Produtos WHERE (IdProd > 0) UNION SELECT -9999 AS IdProcesso, "
         "IdProd, 9999 AS Fase, 'Processo temporário' AS Operacao FROM Produtos WHERE (IdProd > 0) ORDER BY "
         "Fase"},
        {"/api/processos/lst_processos_001?local=1&idprod=5", "Processos",
         "SELECT TOP 500 IdProcesso, IdProd, Fase, Operacao FROM Processos INNER JOIN Recursos ON "
         "Processos.CodeR = Recursos.CodeR WHERE (IdProd = :p1) AND (Recursos.Local = :p2) UNION SELECT -1 AS "
         "IdProcesso, IdProd, 0 AS Fase, 'Sem processo' AS Operacao FROM Produtos WHERE (IdProd = :p3) UNION "
         "SELECT -9999 AS IdProcesso, IdProd, 9999 AS Fase, 'Processo temporário' AS Operacao FROM Produtos "
         "WHERE (IdProd = :p4) ORDER BY Fase"},
        {"/api/ofs_new?offset=-1", "",
         "SELECT IdOrdem, Num_OF, IdProd, TipoOF, Estado, IdCliente, IdOF, OFs_New.Prazo, NVProjeto, "
         "SEQProjeto, TFNProjeto, CCNProjeto, Qtd_Pedida, Iniciadas, Iniciar, Terminadas, Prontas_Ok, "
         "Prontas_RJ, Qtd_Curso, BaixaPLAN, Place, MenorFase, MaiorFase, Total_Prontas, Sem_Reservas, "
         "ImprimiuOF, OrigemOF, IdProcessoAtual, QtdEstocar, UltimaDataApto, IdProcessoProx, OfTAG, MarcarOF, "
         "Projeto_maiorCPM, Projeto_CPM, Projeto_SaldoHoras, Projeto_HorasOF, Qtd_Faturar, IdProg, OF_Ano, "
         "ObsOF, OFs_New.IdPRJ, Prioridade, IdMDL, Resp_Criou, Host_Exclusao, Data_Exclusao, Iniciadas_Ok, "
         "Terminar_Ok, IdRNDIT, xIdPlanta FROM OFs_New INNER JOIN Projetos ON OFs_New.IdPRJ = Projetos.IdPRJ "
         "WHERE (idordem LIKE :p1) ORDER BY idordem OFFSET -1 ROWS FETCH NEXT 10 ROWS ONLY"},
        {"/api/ofs_new/npages", "OFs_New",
         "SELECT CONVERT(INT, CEILING(CONVERT(FLOAT, COUNT(*))/10)) AS NPages FROM OFs_New WHERE (idordem "
         "LIKE :p1)"},
        {"/api/ofs_new/materiais?offset=-1", "",
         "SELECT OFs_New.IdOrdem, OFs_New.Estado, Reservas.IdRes, Reservas.IdMat, Produtos.Produto AS "
         "Material, Produtos.DESCR, Produtos.Und, Produtos.Estoque, Produtos.Gestão AS Gestao, "
         "OFs_New.Qtd_Pedida, Reservas.Uso, Reservas.Consumo, Reservas.Requisitou, Reservas.Reserva FROM "
         "Reservas INNER JOIN Projetos ON Reservas.IdPRJ = Projetos.IdPRJ INNER JOIN Produtos ON "
         "Reservas.IdMat = Produtos.IdProd INNER JOIN OFs_New ON OFs_New.IdPRJ = Projetos.IdPRJ AND "
         "Reservas.IdPai = OFs_New.IdProd WHERE (Produtos.Gestão <> 40) AND (Produtos.Gestão <> 0) ORDER BY "
         "Produtos.Gestão, Material OFFSET -1 ROWS FETCH NEXT 10 ROWS ONLY"},
        {"/api/ofs_new/materiais?offset=-1&idordem=2&idof=1.5", "",
         "SELECT OFs_New.IdOrdem, OFs_New.Estado, Reservas.IdRes, Reservas.IdMat, Produtos.Produto AS "
         "Material, Produtos.DESCR, Produtos.Und, Produtos.Estoque, Produtos.Gestão AS Gestao, "
         "OFs_New.Qtd_Pedida, Reservas.Uso, Reservas.Consumo, Reservas.Requisitou, Reservas.Reserva FROM "
         "Reservas INNER JOIN Projetos ON Reservas.IdPRJ = Projetos.IdPRJ INNER JOIN Produtos ON "
         "Reservas.IdMat = Produtos.IdProd INNER JOIN OFs_New ON OFs_New.IdPRJ = Projetos.IdPRJ AND "
         "Reservas.IdPai = OFs_New.IdProd WHERE (OFs_New.IdOF = :p1) AND (OFs_New.IdOrdem = :p2) AND "
         "(Produtos.Gestão <> 40) AND (Produtos.Gestão <> 0) ORDER BY Produtos.Gestão, Material OFFSET -1 "
         "ROWS FETCH NEXT 10 ROWS ONLY"},
        {"/api/recursos/lk_recursos", "Recursos",
         "SELECT TOP (500) CodeR, Recurso, CAST(CodeR AS NvarChar) + '- ' + Recurso AS LK_Texto, TipoRec, "
         "Local, CASE TipoRec WHEN 0 THEN 'MS' WHEN 1 THEN 'CL' WHEN 2 THEN 'LH' ELSE '?' END AS xTipoRec "
         "FROM Recursos ORDER BY Recurso"},
    };
    for (const auto& c : cases) {
        // Declared inside the loop so that it is destroyed at the end of each pass, which brings
        // the table back before the next case needs it. It stays empty for the cases that hide
        // nothing.
        std::optional<HiddenTable> hidden;
        // The object is built in place because it cannot be copied.
        if (!c.hidden_table.empty()) hidden.emplace(c.hidden_table);
        const auto reply = server().get(c.target);
        EXPECT_EQ(reply.status, 200) << c.target;
        // An exact comparison: a change in column order, spacing or parameter numbering in the
        // assembled statement fails here, even if the database would return the same rows.
        EXPECT_EQ(reply.body, failure_prefix + c.statement) << c.target;
    }
    EXPECT_EQ(server().get("/api/recursos/lk_recursos").status, 200);  // the table is back
}

}  // namespace
