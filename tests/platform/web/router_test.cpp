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
        {"/API/Items", httpGET, "GetItems"},              // mount point without letter case
        {"/api/items/npages", httpGET, "GetItemsNPages"},  // fixed path declared before /($ID)
        {"/api/items/7", httpGET, "GetItemsByID"},
        {"/api/items/", httpGET, "GetItemsByID"},          // the placeholder may be empty
        {"/api/items/a%20b", httpGET, "GetItemsByID"},
        {"/api/items/7/8", httpGET, nullptr},              // one segment only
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

