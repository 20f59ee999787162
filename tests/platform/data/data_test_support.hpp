#pragma once
// A fresh folder and connection definitions for each test.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/data/connection_defs.hpp"
#include "platform/data/field_types.hpp"
#include "platform/data/sqlite_dialect.hpp"

namespace tovrel::data {
inline void PrintTo(TFieldType t, std::ostream* os) { *os << field_type_name(t); }
}  // namespace tovrel::data

namespace tovrel::data::testing {

class TempDir {
public:
    TempDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "tovrel-data-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
    }
    ~TempDir() { std::filesystem::remove_all(path_); }
    std::string file(const std::string& name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

// Definitions "DEFAULT" (creating the file) and "MSSQL_Demo" on one SQLite database.
// These tests speak SQLite's own SQL, so they run with the pass-through dialect.
class SqliteDbTest : public ::testing::Test {
protected:
    void SetUp() override {
        set_sqlite_dialect(std::make_shared<PassThroughDialect>());
        define();
    }
    void TearDown() override {
        FDManager::instance().reset();
        set_sqlite_dialect(nullptr);
    }
    void define(const std::string& extra = "") {
        FDManager::instance().load_from_text("[DEFAULT]\nDriverID=SQLite\nOpenMode=CreateUTF8\nDatabase=" + db_path() +
                                             "\n" + extra + "\n[MSSQL_Demo]\nDriverID=SQLite\nDatabase=" +
                                             db_path() + "\n" + extra + "\n");
    }
    std::string db_path() const { return dir.file("test.db"); }
    TempDir dir;
};

}  // namespace tovrel::data::testing
