// The resource controllers over HTTP on the demo database: the six standard actions,
// the four variants, every mount point, and the list and command machinery on the
// real database.
#include <gtest/gtest.h>

#include <boost/json.hpp>

#include "controllers/command.hpp"
#include "controllers/data_module.hpp"
#include "controllers/resources.hpp"
#include "controllers/standard_actions.hpp"
#include "e2e/controllers_server.hpp"
#include "e2e/e2e_json.hpp"
#include "model/ceps.hpp"
#include "persistence/connections.hpp"

namespace {
using namespace tovrel;
using namespace e2e;
namespace json = boost::json;

// Drives the resource controllers through HTTP and checks their effect with SQL run on the same
// database over a separate connection. The later tests skip HTTP and call list_answer and
// run_command directly, which lets them use list profiles and commands made up for the test. The
// database is kept from one test to the next, so rows written by one stay visible to the others;
// tests therefore mark their rows with values of their own or compare with counts taken at that
// moment. The direct tests still need server() to have run first, since starting it sets the
// connection definitions.
const char* const json_content_type = "application/json;charset=utf-8";

// --- one plain resource, all six actions ---------------------------------------

TEST(StandardActions, ListWithAndWithoutRql) {
    auto reply = server().get("/api/bancos");
    ASSERT_EQ(reply.status, 200) << reply.body;
    EXPECT_EQ(reply.header("Content-Type"), json_content_type);
    const auto all = parse(reply);
    // The expected size is counted in the table itself, so the test does not depend on how many
    // rows the demo data holds.
    EXPECT_EQ(static_cast<std::int64_t>(all.at("data").as_array().size()), sql_integer("SELECT COUNT(*) FROM Bancos"));

    reply = server().get("/api/bancos?rql=eq(idbanco,1)");
    ASSERT_EQ(reply.status, 200) << reply.body;
    const auto one = parse(reply).at("data").as_array();
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0].at("idbanco").as_int64(), 1);

    // A filter that matches nothing is still a success with an empty list; the 404 is kept for
    // reads by key.
    reply = server().get("/api/bancos?rql=eq(idbanco,-5)");
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.body, R"({"data":[]})");

    reply = server().get("/api/bancos?rql=");  // empty: every row
    EXPECT_EQ(parse(reply).at("data").as_array().size(), all.at("data").as_array().size());

    reply = server().get("/api/bancos?rql=eq(idbanco");  // does not parse
    EXPECT_EQ(reply.status, 500);
}

TEST(StandardActions, ReadByKeyAndMissingKey) {
    auto reply = server().get("/api/bancos/1");
    ASSERT_EQ(reply.status, 200) << reply.body;
    // Read by key puts one object under "data", where the list puts an array.
    EXPECT_EQ(parse(reply).at("data").at("idbanco").as_int64(), 1);

    reply = server().get("/api/bancos/987654");
    EXPECT_EQ(reply.status, 404);
    EXPECT_EQ(error_message(reply), "No data found");
}

TEST(StandardActions, NonIntegerIdIsRefusedBeforeTheAction) {
    const auto reply = server().get("/api/bancos/abc");
    EXPECT_EQ(reply.status, 400);
    EXPECT_EQ(error_message(reply),
              "Invalid Integer value for param [ID] - [CLASS: EConvertError][MSG: 'abc' is not a valid integer value]");
}

TEST(StandardActions, CreateUpdateDelete) {
    auto reply = server().post("/api/bancos", R"({"banco":"E2E","nomebanco":"Banco de teste","ativa":true})");
    ASSERT_EQ(reply.status, 200) << reply.body;
    EXPECT_EQ(reply.header("Content-Type"), json_content_type);
    const auto created = parse(reply);
    // The key is assigned by the database and read from the answer; the update and delete below
    // work on this row alone.
    const std::int64_t key = created.at("idbanco").as_int64();
    EXPECT_GT(key, 0);
    EXPECT_EQ(created.at("nomebanco").as_string(), "Banco de teste");
    // This reads through the tests' own connection, so it passes only if the insert was committed.
    EXPECT_EQ(server().query_scalar("SELECT NomeBanco FROM Bancos WHERE IdBanco = " + std::to_string(key)),
              "Banco de teste");

    // The path's key wins over the body's.
    const std::string other_name = server().query_scalar("SELECT NomeBanco FROM Bancos WHERE IdBanco = 1");
    // The body claims key 1 while the path names the new row. The name of row 1 was saved above to
    // show that the row stays untouched.
    reply = server().put("/api/bancos/" + std::to_string(key), R"({"idbanco":1,"banco":"E2E","nomebanco":"Renomeado"})");
    ASSERT_EQ(reply.status, 200) << reply.body;
    EXPECT_EQ(parse(reply).at("idbanco").as_int64(), key);
    EXPECT_EQ(server().query_scalar("SELECT NomeBanco FROM Bancos WHERE IdBanco = " + std::to_string(key)), "Renomeado");
    EXPECT_EQ(server().query_scalar("SELECT NomeBanco FROM Bancos WHERE IdBanco = 1"), other_name);

    // An update that finds no row answers 404 with the entity and its key column, unlike the plain
    // "No data found" of read and delete.
    reply = server().put("/api/bancos/987654", R"({"banco":"x"})");
    EXPECT_EQ(reply.status, 404);
    EXPECT_EQ(error_message(reply), "No record updated for key [Entity: TBancos][PK: IdBanco]");

    reply = server().request("DELETE", "/api/bancos/deletar/" + std::to_string(key));
    EXPECT_EQ(reply.status, 204);
    EXPECT_EQ(reply.body, "");
    EXPECT_FALSE(reply.has_header("location"));
    EXPECT_EQ(sql_integer("SELECT COUNT(*) FROM Bancos WHERE IdBanco = " + std::to_string(key)), 0);

    // The row is already gone, so a repeated delete is a 404 and not a second 204.
    reply = server().request("DELETE", "/api/bancos/deletar/" + std::to_string(key));
    EXPECT_EQ(reply.status, 404);
    EXPECT_EQ(error_message(reply), "No data found");
}

TEST(StandardActions, BulkCreateIsAllOrNothing) {
    // An empty list is a valid batch: it creates nothing and still answers 201.
    auto reply = server().post("/api/bancos/_bulk", "[]");
    EXPECT_EQ(reply.status, 201);
    EXPECT_EQ(reply.body, "");

    reply = server().post("/api/bancos/_bulk", R"([{"banco":"BULK-OK"},{"banco":"BULK-OK"},{"banco":"BULK-OK"}])");
    EXPECT_EQ(reply.status, 201) << reply.body;
    EXPECT_FALSE(reply.has_header("location"));
    EXPECT_EQ(sql_integer("SELECT COUNT(*) FROM Bancos WHERE Banco = 'BULK-OK'"), 3);

    // The database refuses the second row: nothing of the batch stays, and the client
    // hears of it.
    server().query_scalar(
        "CREATE TRIGGER IF NOT EXISTS refuse_bulk BEFORE INSERT ON Bancos WHEN NEW.Banco = 'REFUSED' "
        "BEGIN SELECT RAISE(ABORT, 'refused by the test'); END");
    // The first item is acceptable and goes in before the trigger aborts the second. A count of 0
    // for both names below shows that the first was rolled back.
    reply = server().post("/api/bancos/_bulk", R"([{"banco":"BULK-FAIL"},{"banco":"REFUSED"},{"banco":"BULK-FAIL"}])");
    EXPECT_EQ(reply.status, 500);
    EXPECT_NE(reply.body, "");
    EXPECT_EQ(sql_integer("SELECT COUNT(*) FROM Bancos WHERE Banco IN ('BULK-FAIL', 'REFUSED')"), 0);
    // An item that does not read is found before anything is written, whatever the
    // database would have refused before it.
    reply = server().post("/api/bancos/_bulk", R"([{"banco":"REFUSED"},{"banco":"BULK-FAIL","multa_dia":"x"}])");
    // The trigger is dropped right after the last request that needs it, since it would stay in
    // the shared database.
    server().query_scalar("DROP TRIGGER refuse_bulk");
    // Had the first item reached the database, the trigger would have made this a 500, as above.
    // The 400 shows that all items are read before the first insert.
    EXPECT_EQ(reply.status, 400);
    EXPECT_NE(error_message(reply).find("multa_dia"), std::string::npos) << reply.body;
    EXPECT_EQ(sql_integer("SELECT COUNT(*) FROM Bancos WHERE Banco IN ('BULK-FAIL', 'REFUSED')"), 0);

    // A body that is not a list of entities writes nothing either.
    reply = server().post("/api/bancos/_bulk", R"({"banco":"x"})");
    EXPECT_GE(reply.status, 400);
}

// --- the four variants ------------------------------------------------------------

TEST(Variants, CreateAnswersWithLocation) {
    struct Case {
        std::string mount, body, key_column, table;
    };
    for (const auto& c : {Case{"/api/categmp", R"({"categoria":"E2E"})", "IdCatMP", "CategMP"},
                          Case{"/api/categoriacv", R"({"categ":"E2E","nome_categoria":"Teste"})", "IdCtg", "CategoriaCV"}}) {
        const auto reply = server().post(c.mount, c.body);
        ASSERT_EQ(reply.status, 201) << c.mount << " " << reply.body;
        EXPECT_EQ(reply.body, "");
        // The answer has no body to take the key from. The row just inserted has the highest key,
        // as long as nothing else inserts into the table between the two calls.
        const std::string key = server().query_scalar("SELECT MAX(" + c.key_column + ") FROM " + c.table);
        EXPECT_EQ(reply.header("location"), c.mount + "/" + key);
        // No update and no delete below these mount points.
        EXPECT_EQ(server().put(c.mount + "/" + key, c.body).status, 404);
        // The row with this key exists, so the 404 means that no such route is there and not that
        // the record was not found.
        EXPECT_EQ(server().request("DELETE", c.mount + "/deletar/" + key).status, 404);
    }
}

TEST(Variants, FixedLookUpsWithoutRql) {
    auto reply = server().get("/api/lk_setores");
    ASSERT_EQ(reply.status, 200) << reply.body;
    const auto sectors = parse(reply).at("data").as_array();
    // The look-up stops at 500 rows; the smaller of that limit and the table's size holds for any
    // amount of demo data.
    EXPECT_EQ(static_cast<std::int64_t>(sectors.size()),
              std::min<std::int64_t>(500, sql_integer("SELECT COUNT(*) FROM Setores")));
    // The display text joins key and name, so sector 7 named "Corte" would read "7 - Corte".
    for (const auto& s : sectors)
        EXPECT_EQ(s.at("lk_texto").as_string(),
                  std::to_string(s.at("idsetor").as_int64()) + " - " + std::string(s.at("setor").as_string()));

    reply = server().get("/api/lk_vendedores");
    ASSERT_EQ(reply.status, 200) << reply.body;
    const auto sellers = parse(reply).at("data").as_array();
    // Here the limit is 200, and only people flagged as sellers count.
    EXPECT_EQ(static_cast<std::int64_t>(sellers.size()),
              std::min<std::int64_t>(200, sql_integer("SELECT COUNT(*) FROM PessoaFJ WHERE Ok_Vend = 1")));

    // With "rql" they are the standard list.
    reply = server().get("/api/lk_vendedores?rql=eq(idpess,1)");
    EXPECT_EQ(reply.status, 200) << reply.body;
}

// --- every mount point ------------------------------------------------------------

TEST(MountPoints, EveryResourceAnswersItsStandardReads) {
    for (const auto& entry : controllers::resource_table()) {
        const std::string mount(entry.mount);
        // The list is preferred, and read by key is tried only where there is no list. A resource
        // that offers neither is passed over.
        if (entry.standard & controllers::action_list) {
            const auto reply = server().get(mount);
            EXPECT_EQ(reply.status, 200) << mount << " " << reply.body.substr(0, 300);
            // A search from position 0 for the prefix checks just the start of the body, so the
            // rows themselves do not matter.
            EXPECT_EQ(reply.body.rfind(R"({"data":[)", 0), 0u) << mount;
        } else if (entry.standard & controllers::action_by_key) {
            const auto reply = server().get(mount + "/1");
            // Key 1 need not exist in every table. The message tells a missing record, which is
            // fine, from a mount point that leads nowhere.
            if (reply.status == 404) {
                EXPECT_EQ(error_message(reply), "No data found") << mount;
            } else {
                EXPECT_EQ(reply.status, 200) << mount << " " << reply.body.substr(0, 300);
                EXPECT_EQ(reply.body.rfind(R"({"data":{)", 0), 0u) << mount;
            }
        }
        // A mount point written in capitals reaches the same controller.
    }
    EXPECT_EQ(server().get("/API/BANCOS/1").status, 200);
}

// --- the machinery on the real database --------------------------------------------

// 23 postal codes "PAGE23", added once.
void ensure_page_rows() {
    // The initializer of a local static runs once per process, however many tests call this. A
    // second run would leave 46 rows and change the page counts expected below.
    static const bool added = [] {
        for (int i = 0; i < 23; ++i) server().query_scalar("INSERT INTO CEPs (cep, log_nome) VALUES ('PAGE23', 'x')");
        return true;
    }();
    (void)added;
}

class OnRequestConnection : public ::testing::Test {
protected:
    void SetUp() override {
        // This comes first because it uses server(), whose start makes the "DEFAULT" definition
        // known; the registry can then connect by that name.
        ensure_page_rows();
        persistence::ActiveRecordConnectionsRegistry().AddDefaultConnection("DEFAULT");
    }
    // The default connection is taken away after each test, so the next SetUp can add it again.
    void TearDown() override { persistence::ActiveRecordConnectionsRegistry().RemoveDefaultConnection(false); }
};

TEST_F(OnRequestConnection, PageCounter) {
    // The profile counts pages instead of listing rows, and "cep" is the one query key it filters
    // by.
    const controllers::ListProfile counter{.row = controllers::table_of<Model::CEPs::TCEPs_NPages>(),
                                           .paging = controllers::Paging::page_count,
                                           .keys = {{"cep", "cep"}},
                                           .default_column = "idcep",
                                           .source = "CEPs"};
    struct Case {
        std::vector<std::pair<std::string, std::string>> query;
        std::string body;
    };
    // The count is rows divided by page size, rounded up. 23 rows make 3 pages at the default size
    // of 10, 1 page at 23 and 5 pages at 5. An offset that is not a number does no harm here, and
    // no rows make 0 pages.
    const Case cases[] = {
        {{{"cep", "PAGE23"}}, R"({"data":[{"npages":3}]})"},
        {{{"cep", "PAGE23"}, {"fetch", "23"}}, R"({"data":[{"npages":1}]})"},
        {{{"cep", "PAGE23"}, {"fetch", "5"}, {"offset", "abc"}}, R"({"data":[{"npages":5}]})"},
        {{{"cep", "NOTHING"}}, R"({"data":[{"npages":0}]})"},
    };
    for (const auto& c : cases) {
        controllers::ActionRequest request;
        request.query = controllers::QueryParameters(c.query);
        EXPECT_EQ(controllers::list_answer(counter, request).body, c.body);
    }
}

TEST_F(OnRequestConnection, ListPagingAndFailureText) {
    const controllers::ListProfile list{.row = controllers::table_of<Model::CEPs::TCEPs>(),
                                        .keys = {{"idcep", "idcep"}, {"cep", "cep"}},
                                        .default_column = "idcep",
                                        .source = "CEPs"};
    controllers::ActionRequest request;
    // The "%" works as a LIKE wildcard and matches the 23 "PAGE23" rows. Skipping 2 leaves 21, so
    // the fetch size of 4 sets the number of rows returned.
    request.query = controllers::QueryParameters(
        std::vector<std::pair<std::string, std::string>>{{"cep", "PAGE%"}, {"fetch", "4"}, {"offset", "2"}});
    auto answer = controllers::list_answer(list, request);
    EXPECT_EQ(answer.status, 200);
    // parse takes an HttpReply, so the answer's body is wrapped in one.
    EXPECT_EQ(parse(HttpReply{200, {}, answer.body}).at("data").as_array().size(), 4u) << answer.body;

    // A negative offset fails, yet the status stays 200: the list reports failure in its body, as
    // the prefix followed by the statement. A caller that looks at the status alone would miss it.
    request.query = controllers::QueryParameters(std::vector<std::pair<std::string, std::string>>{{"offset", "-1"}});
    answer = controllers::list_answer(list, request);
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.body.rfind(failure_prefix + "SELECT ", 0), 0u) << answer.body;

    // A select list that misses a mapped column fails the load: the failure text.
    controllers::ListProfile short_list = list;
    // The row type still maps all its columns, but the statement now returns just one of them.
    short_list.select = "idcep";
    request.query = {};
    answer = controllers::list_answer(short_list, request);
    // With no query the defaults show: a filter and an order on the default column, offset 0 and
    // 10 rows. The text quotes the statement with its parameter name, not its value, and in SQL
    // Server's paging syntax although the database is SQLite.
    EXPECT_EQ(answer.body, failure_prefix +
                               "SELECT idcep FROM CEPs WHERE (idcep LIKE :p1) ORDER BY idcep "
                               "OFFSET 0 ROWS FETCH NEXT 10 ROWS ONLY");
}

TEST(Commands, FailingSecondStatementLeavesNothingOfTheFirst) {
    (void)server();
    // Each statement pairs its SQL parameters with keys of the JSON body, so :Nome takes the value
    // of "nome". The first statement is valid by itself; the second names a table that does not
    // exist.
    const controllers::CommandDecl rename_then_fail{
        .keys = {{"idbanco", "1"}, {"nome", "Alterado"}},
        .statements = {
            {"UPDATE Bancos SET NomeBanco = :Nome WHERE IdBanco = :IdBanco", {{"Nome", "nome"}, {"IdBanco", "idbanco"}}},
            {"UPDATE TabelaQueNaoExiste SET x = :IdBanco", {{"IdBanco", "idbanco"}}},
        }};
    const std::string before = server().query_scalar("SELECT NomeBanco FROM Bancos WHERE IdBanco = 2");
    // The exception reaches the caller, and the update that had already run must be undone with
    // it, which the saved name confirms.
    EXPECT_ANY_THROW(
        controllers::run_command(R"({"idbanco":2,"nome":"Nunca"})", rename_then_fail, controllers::main_data_module()));
    EXPECT_EQ(server().query_scalar("SELECT NomeBanco FROM Bancos WHERE IdBanco = 2"), before);

    // Without the failing statement the change is committed.
    controllers::CommandDecl rename_only = rename_then_fail;
    // Only the failing statement is removed, so the change that sticks below is the very update
    // that was rolled back above.
    rename_only.statements.pop_back();
    controllers::run_command(R"({"idbanco":2,"nome":"Agora"})", rename_only, controllers::main_data_module());
    EXPECT_EQ(server().query_scalar("SELECT NomeBanco FROM Bancos WHERE IdBanco = 2"), "Agora");
}

}  // namespace
