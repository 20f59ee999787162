/*
 * Checks the configuration table and the exceptions of the web layer. Settings are held as
 * strings, numbers and flags included, and can be changed until the table is frozen. An unknown
 * key and a late write both raise EMVCException, whose own status codes and reported class names
 * are tested last.
 */
#include <gtest/gtest.h>

#include "platform/web/config.hpp"
#include "platform/web/exceptions.hpp"

using namespace tovrel::web;

TEST(Config, EveryKeyHasItsDefault) {
    TMVCConfig c;
    const std::pair<const char*, const char*> expected[] = {{"sessiontimeout", "30"},
                                                            {"pathprefix", ""},
                                                            {"view_path", "templates"},
                                                            {"default_view_file_extension", "html"},
                                                            {"allow_unhandled_action", "false"},
                                                            {"server_name", "KorvaMVCFramework"},
                                                            {"xpoweredby", "true"},
                                                            {"default_content_type", "application/json"},
                                                            {"default_content_charset", "UTF-8"},
                                                            {"session_type", "memory"},
                                                            {"max_entities_record_count", "20"},
                                                            {"max_request_size", "5242880"},
                                                            {"hateos", "_links"},
                                                            {"load_system_controllers", "true"},
                                                            {"server_signature", "true"}};
    for (auto [k, v] : expected) EXPECT_EQ(c[k], v) << k;
    // The loop finds a changed or missing default; the size finds a key added to the table without
    // a row here.
    EXPECT_EQ(c.Table().size(), std::size(expected));
}

TEST(Config, UnknownKeyAndFrozenWrites) {
    TMVCConfig c;
    try {
        (void)c["nope"];
        // Reached only if the lookup did not throw, so a silent empty result for an unknown key
        // fails the test.
        FAIL();
    } catch (const EMVCException& e) { EXPECT_STREQ(e.what(), "Invalid config key [nope]"); }
    c.Set("sessiontimeout", "0");
    c.Freeze();
    // Freezing stops writes only; reads go on and give the value set before it.
    EXPECT_EQ(c["sessiontimeout"], "0");
    try {
        c.Set("sessiontimeout", "1");
        FAIL();
    } catch (const EMVCException& e) { EXPECT_STREQ(e.what(), "Configuration in freezed - no more changes allowed"); }
    // The refused write must leave the old value, so the check comes before any change to the
    // table.
    EXPECT_EQ(c["sessiontimeout"], "0");
}

TEST(Exceptions, StatusRangeAndClassNames) {
    EXPECT_EQ(EMVCException("x").HTTPStatusCode(), 500);
    EXPECT_EQ(EMVCException("x", 404).HTTPStatusCode(), 404);
    // 99 and 600 sit just outside the HTTP classes 1xx to 5xx.
    for (int bad : {99, 600, 0, -1}) {
        try {
            // The constructor itself throws, so e never exists. What the handler catches is
            // another EMVCException, which carries the default status 500 and not the bad number.
            EMVCException e("x", bad);
            FAIL() << bad;
        } catch (const EMVCException& e) {
            EXPECT_EQ(std::string(e.what()), "Invalid HTTP_STATUS [" + std::to_string(bad) + "]");
            EXPECT_EQ(e.HTTPStatusCode(), 500);
        }
    }
    EXPECT_STREQ(class_name_of(EConvertError("x")), "EConvertError");
    EXPECT_STREQ(class_name_of(EMVCConfigException("x")), "EMVCConfigException");
    // An exception from outside the framework is reported under the generic name "Exception" and
    // with status 500, while a framework exception keeps its own name and status.
    EXPECT_STREQ(class_name_of(std::runtime_error("x")), "Exception");
    EXPECT_EQ(http_status_of(std::runtime_error("x")), 500);
    EXPECT_EQ(http_status_of(EMVCDeserializationException("x", 400)), 400);
}
