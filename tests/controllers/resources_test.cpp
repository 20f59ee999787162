#include "controllers/resources.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "platform/text/ascii.hpp"

namespace {
using namespace tovrel::controllers;

TEST(ResourceTable, SixtyFiveControllersInRegistrationOrder) {
    const auto table = resource_table();
    ASSERT_EQ(table.size(), 65u);
    EXPECT_EQ(table.front().resource, "Almoxarifados");
    EXPECT_EQ(table[20].resource, "Estrutura10");
    EXPECT_EQ(table.back().resource, "xUsuarios");
    int plain = 0;
    for (const auto& e : table)
        if (e.standard == all_six &&
            (e.variant == Variant::none || e.variant == Variant::update_named_without_by_id))  // only a name differs
            ++plain;
    EXPECT_EQ(plain, 33);  // the 32 plain controllers and Recursos, which adds actions of its own
}

TEST(ResourceTable, MountPointsFollowTheNameBarFourExceptions) {
    std::set<std::string> mounts;
    for (const auto& e : resource_table()) {
        EXPECT_TRUE(mounts.insert(std::string(e.mount)).second) << e.mount;
        const std::string expected = "/api/" + tovrel::text::to_lower_ascii(e.resource);
        if (e.resource == "NatFiscal") EXPECT_EQ(e.mount, "/api/cfop");
        else if (e.resource == "ItensNF_UDs") EXPECT_EQ(e.mount, "/api/itensnfuds");
        else if (e.resource == "LK_CFOP") EXPECT_EQ(e.mount, "/api/lk_cfops");
        else if (e.resource == "xUsuarios") EXPECT_EQ(e.mount, "/api/xpwrds");
        else EXPECT_EQ(e.mount, expected);
    }
    // No mount point is a prefix of another one followed by a path segment boundary.
    for (const auto& a : mounts)
        for (const auto& b : mounts)
            if (a != b) { EXPECT_NE(b.rfind(a + "/", 0), 0u) << a << " " << b; }
}

}  // namespace
