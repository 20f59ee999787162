#pragma once
// A fresh embedded database per test with the fixture schema of the test entities, its
// connection definition "DEFAULT", and the test thread's "default" connection on it.
#include <gtest/gtest.h>

#include <string>

#include "persistence/connections.hpp"
#include "platform/data/connection.hpp"
#include "platform/data/query.hpp"

namespace tovrel::persistence::testing {

class DatabaseTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Runs a statement on the test thread's connection.
    void exec(const std::string& sql);
    // The first column of the first row, as text ("<null>" for NULL, "<none>" for no row).
    std::string scalar(const std::string& sql);
    // The same, read straight from the database file in SQLite's own SQL (stored forms).
    std::string stored(const std::string& sqlite_sql);

    std::string database_path;
};

// The fixture schema as the embedded database runs it.
extern const char* const fixture_schema;

}  // namespace tovrel::persistence::testing
