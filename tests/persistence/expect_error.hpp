#pragma once
// Asserts that `action` fails with an error of type E carrying exactly `message` and,
// when given, the HTTP status the engine would answer it with.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "platform/web/exceptions.hpp"

namespace tovrel::persistence::testing {

template <class E, class Action>
void expect_error(Action&& action, std::string_view message, int status = 0) {
    try {
        action();
        ADD_FAILURE() << "expected the error \"" << message << "\"";
    } catch (const E& e) {
        EXPECT_EQ(std::string_view(e.what()), message);
        if (status != 0) { EXPECT_EQ(web::http_status_of(e), status) << message; }
    }
}

}  // namespace tovrel::persistence::testing
