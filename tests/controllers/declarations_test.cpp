/*
 * Checks the table of REST controllers that all_controllers() returns: how many there are, their
 * order, mounts, routes and parameters. The helpers turn a route into one line of text, so a whole
 * controller can be compared as a list. Other tests build a fresh controller with
 * standard_controller, extend it with add and reorder it with arrange, which leaves the shared
 * table untouched. Route order is part of what is checked, so a route moved in a declaration can
 * fail a test even when its own data is right.
 */
#include "controllers/controller.hpp"
#include "controllers/standard_actions.hpp"
#include "platform/web/controller.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

namespace {
using namespace tovrel::controllers;

// The path stands between two blanks, so a route on the mount itself, with an empty path, shows
// two blanks in a row: "GET  GetBancos".
std::string describe(const ActionDecl& a) {
    return std::string(tovrel::web::http_method_name(a.method)) + " " + a.path + " " + a.name;
}

// Compares the declared parameter name, not the query name: the list action binds "RQLFilter",
// although the request spells it "rql".
bool binds(const ActionDecl& a, std::string_view name) {
    return std::any_of(a.params.begin(), a.params.end(), [&](const auto& p) { return p.name == name; });
}

std::vector<std::string> routes_of(const ControllerDecl& c) {
    std::vector<std::string> out;
    for (const auto& a : c.actions) out.push_back(describe(a));
    return out;
}

TEST(ControllerDeclarations, AllSixInStandardOrderWithTheirNames) {
    const auto& controllers = all_controllers();
    // Asserted, not expected, since the lines below index into the list. Adding or removing a
    // controller means changing this count, here and in AsTheEngineRegistersThem.
    ASSERT_EQ(controllers.size(), 65u);
    // The map borrows pointers that the controller list owns. Looking up with at() makes a missing
    // class fail the test by exception instead of yielding a null pointer.
    std::map<std::string, const ControllerDecl*> by_class;
    for (const auto& c : controllers) by_class[c->class_name] = c.get();
    EXPECT_EQ(controllers[1]->class_name, "TBancosController");
    EXPECT_EQ(routes_of(*controllers[1]),
              (std::vector<std::string>{"GET  GetBancos", "GET /($ID) GetBancosByID", "PUT /($ID) UpdateBancosByID",
                                        "DELETE /deletar/($ID) DeleteBancos", "POST  CreateBancos",
                                        "POST /_bulk BulkCreateBancos"}));
    EXPECT_TRUE(binds(controllers[1]->actions[0], "RQLFilter"));
    EXPECT_TRUE(binds(controllers[1]->actions[1], "ID"));
    EXPECT_FALSE(binds(controllers[1]->actions[4], "ID"));

    // Action names can differ between controllers: this update has no ByID ending, unlike
    // UpdateBancosByID.
    EXPECT_EQ(by_class.at("TEstadosController")->actions[2].name, "UpdateEstados");
    EXPECT_EQ(routes_of(*by_class.at("TCategMPController")),
              (std::vector<std::string>{"GET  GetCategMP", "GET /($ID) GetCategMPByID", "POST  CreateCategMP",
                                        "POST /_bulk BulkCreateCategMP"}));
    EXPECT_EQ(routes_of(*by_class.at("TLK_CFOPController")),
              (std::vector<std::string>{"GET  GetLK_CFOP", "GET /($ID) GetLK_CFOPByID"}));
    // No standard action: only its own list and counter.
    EXPECT_EQ(routes_of(*by_class.at("TEstrutura10Controller")),
              (std::vector<std::string>{"GET  GetEstrutura10", "GET /npages GetEstrutura10NPages"}));
    EXPECT_EQ(by_class.at("TNatFiscalController")->mount, "/api/cfop");
    EXPECT_EQ(by_class.at("TxUsuariosController")->mount, "/api/xpwrds");
    EXPECT_EQ(routes_of(*by_class.at("TLK_SetoresController")).size(), 5u);
}

TEST(ControllerDeclarations, FixedGetPathsGoAheadOfTheKeyRoute) {
    // The text /npages also fits the pattern /($ID), so a fixed GET path has to stand ahead of the
    // key route to be reached as itself.
    for (const auto& c : all_controllers()) EXPECT_TRUE(fixed_get_paths_come_first(*c)) << c->class_name;

    ControllerDecl c = standard_controller(resource_entry("Bancos"), nullptr);
    c.add(get_action("/npages", "GetBancosNPages", {}));
    c.add(post_action("/une", "Une", {}));
    EXPECT_TRUE(fixed_get_paths_come_first(c));
    // The added GET lands between the list at index 0 and the key route, while the added POST goes
    // to the end.
    EXPECT_EQ(c.actions[1].path, "/npages");
    EXPECT_EQ(c.actions.back().path, "/une");
}

TEST(ControllerDeclarations, AsTheEngineRegistersThem) {
    const auto& web = all_controllers();
    ASSERT_EQ(web.size(), 65u);
    const auto& bancos = *web[1];
    EXPECT_EQ(bancos.unit, "Controller.Bancos");
    EXPECT_EQ(bancos.class_name, "TBancosController");
    EXPECT_EQ(bancos.mount, "/api/bancos");
    ASSERT_EQ(bancos.actions.size(), 6u);
    using tovrel::web::ParamSource;
    using tovrel::web::TMVCHTTPMethodType;
    const auto& list = bancos.actions[0];
    EXPECT_EQ(list.method, TMVCHTTPMethodType::httpGET);
    ASSERT_EQ(list.params.size(), 1u);
    EXPECT_EQ(list.params[0].source, ParamSource::query);
    EXPECT_EQ(list.params[0].name, "RQLFilter");
    // Two names for one parameter: the action knows it as RQLFilter, the query string carries it
    // as rql.
    EXPECT_EQ(list.params[0].query_name, "rql");
    EXPECT_EQ(list.params[0].type, tovrel::web::ParamType::text);  // absent: empty text
    const auto& remove = bancos.actions[3];
    EXPECT_EQ(remove.name, "DeleteBancos");
    EXPECT_EQ(remove.method, TMVCHTTPMethodType::httpDELETE);
    EXPECT_EQ(remove.path, "/deletar/($ID)");
    ASSERT_EQ(remove.params.size(), 1u);
    EXPECT_EQ(remove.params[0].source, ParamSource::path);
    EXPECT_EQ(remove.params[0].name, "ID");
    EXPECT_TRUE(bancos.actions[4].params.empty());  // create reads the body itself
    EXPECT_EQ(web.back()->unit, "Controller.xUsuarios");
}

TEST(ControllerDeclarations, ArrangePutsRoutesInDeclarationOrder) {
    ControllerDecl c = standard_controller(resource_entry("Bancos"), nullptr);
    c.add(post_action("/une", "Une", {}));
    // Seven names for seven routes, the six standard ones and Une; arrange wants each route named
    // exactly once.
    c.arrange({"Une", "GetBancosByID", "GetBancos", "UpdateBancosByID", "DeleteBancos", "CreateBancos", "BulkCreateBancos"});
    EXPECT_EQ(routes_of(c), (std::vector<std::string>{"POST /une Une", "GET /($ID) GetBancosByID", "GET  GetBancos",
                                                      "PUT /($ID) UpdateBancosByID", "DELETE /deletar/($ID) DeleteBancos",
                                                      "POST  CreateBancos", "POST /_bulk BulkCreateBancos"}));

    // A route left out, a name twice or a name of no route is a declaration mistake,
    // and leaves the routes as they were.
    const auto before = routes_of(c);
    EXPECT_THROW(c.arrange({"Une"}), std::logic_error);
    // Eight names for seven routes: every route is covered, but Une comes twice.
    EXPECT_THROW(c.arrange({"Une", "Une", "GetBancosByID", "GetBancos", "UpdateBancosByID", "DeleteBancos",
                            "CreateBancos", "BulkCreateBancos"}),
                 std::logic_error);
    // The count is right, yet Unir names no route and Une is left out.
    EXPECT_THROW(c.arrange({"Unir", "GetBancosByID", "GetBancos", "UpdateBancosByID", "DeleteBancos", "CreateBancos",
                            "BulkCreateBancos"}),
                 std::logic_error);
    // A name twice in place of another, the count still right.
    EXPECT_THROW(
        c.arrange({"Une", "Une", "GetBancos", "UpdateBancosByID", "DeleteBancos", "CreateBancos", "BulkCreateBancos"}),
        std::logic_error);
    // Compared after the four refused calls, so a partial reordering by one of them would show
    // here.
    EXPECT_EQ(routes_of(c), before);
    // Index 2 is GetBancos and index 1 GetBancosByID in the new order, so the parameters moved
    // along with their names.
    EXPECT_TRUE(binds(c.actions[2], "RQLFilter"));  // actions keep what they were declared with
    EXPECT_TRUE(binds(c.actions[1], "ID"));
}

}  // namespace
