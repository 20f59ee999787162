#include <gtest/gtest.h>

#include "engine_fixture.hpp"
#include "platform/web/router.hpp"

using namespace tovrel::web;
using namespace tovrel::web::test;

namespace {
std::optional<RouteMatch> route(std::string_view path, TMVCHTTPMethodType m) {
    static const std::vector<std::shared_ptr<const CompiledController>> controllers{
        compile_controller(system_controller()), compile_controller(items_controller())};
    return find_route(controllers, {path, m});
}
}  // namespace

TEST(Router, PatternOfAPath) {
    std::vector<std::string> names;
    EXPECT_EQ(route_pattern("/api/a.b/($ID)", &names), R"(^/api/a\.b/([ @\._,%\w\d\-:]*)$)");
    EXPECT_EQ(names, std::vector<std::string>{"ID"});
}

TEST(Router, ChoosesByPathMethodAndOrder) {
    struct Case {
        const char* path;
        TMVCHTTPMethodType method;
        const char* action;  // nullptr: no route
    };
    const Case cases[] = {
        {"/api/items", httpGET, "GetItems"},
        {"/API/Items", httpGET, "GetItems"},               // mount point without letter case
        {"/api/items/npages", httpGET, "GetItemsNPages"},  // fixed path declared before /($ID)
        {"/api/items/7", httpGET, "GetItemsByID"},
        {"/api/items/", httpGET, "GetItemsByID"},  // the placeholder may be empty
        {"/api/items/a%20b", httpGET, "GetItemsByID"},
        {"/api/items/7/8", httpGET, nullptr},  // one segment only
        {"/api/items/7", httpPUT, "UpdateItemsByID"},
        {"/api/items/7", httpDELETE, nullptr},
        {"/api/items/deletar/7", httpDELETE, "DeleteItems"},
        {"/api/items", httpPOST, "CreateItems"},
        {"/api/items", httpPATCH, nullptr},
        {"/api/itemsx", httpGET, nullptr},
        {"/system/describeserver.info", httpGET, "DescribeServer"},
        {"/system/describeserverXinfo", httpGET, nullptr},  // dots are literal
        {"/api/items/\xff\xfe", httpGET, nullptr},          // invalid UTF-8 never matches
    };
    for (const auto& c : cases) {
        auto m = route(c.path, c.method);
        if (!c.action) {
            EXPECT_FALSE(m) << c.path;
            continue;
        }
        ASSERT_TRUE(m) << c.path;
        EXPECT_EQ(m->action->name, c.action) << c.path;
    }
}

TEST(Router, PathParametersAreDecoded) {
    auto m = route("/api/items/a%20b", httpGET);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->path_params.at(0), (std::pair<std::string, std::string>{"ID", "a b"}));
}

// Mount points are prefixes compared without ASCII letter case: an empty one holds every
// path, and of two that begin alike each keeps its own paths, in registration order.
TEST(Router, MountPointsAsPrefixesInAnyLetterCase) {
    auto controller = [](std::string mount, std::string action, std::string path) {
        return compile_controller(std::make_shared<const ControllerDecl>(
            ControllerDecl{.unit = "U",
                           .class_name = "T",
                           .mount = std::move(mount),
                           .actions = {{.name = std::move(action), .method = httpGET, .path = std::move(path)}}}));
    };
    const std::vector<std::shared_ptr<const CompiledController>> controllers{
        controller("/api/Item", "OneItem", "/($ID)"), controller("/api/items", "AllItems", ""),
        controller("", "Ping", "/ping"), controller("/api/b", "Last", "/x")};
    const std::pair<const char*, const char*> cases[] = {
        {"/api/item/7", "OneItem"}, {"/API/ITEM/7", "OneItem"}, {"/api/items", "AllItems"}, {"/api/itemS", "AllItems"},
        {"/ping", "Ping"},          {"/PING", "Ping"},          {"/api/B/x", "Last"},       {"/api/items/7", nullptr},
        {"/api/ite", nullptr},      {"/api/c/x", nullptr},
    };
    for (const auto& [path, action] : cases) {
        const auto m = find_route(controllers, {path, httpGET});
        if (!action) {
            EXPECT_FALSE(m) << path;
            continue;
        }
        ASSERT_TRUE(m) << path;
        EXPECT_EQ(m->action->name, action) << path;
    }
}
