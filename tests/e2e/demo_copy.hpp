#pragma once
// A copy of the demo database for a server process of its own, reached as the embedded
// database or through SQLite's ODBC driver, to which the service speaks SQL Server's
// T-SQL (DriverID=MSSQL) as it would to SQL Server. The test reads the copy directly.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

#include "e2e/direct_database.hpp"

namespace tovrel::e2e {

class DemoCopy {
public:
    enum class Road { embedded, odbc };

    explicit DemoCopy(Road road) : road_(road) {
        const char* demo = std::getenv("TOVREL_E2E_DEMO_DATABASE");
        if (!demo) throw std::runtime_error("TOVREL_E2E_DEMO_DATABASE is not set");
        static int copies = 0;
        file_ = std::filesystem::path(demo).parent_path() /
                ((road == Road::odbc ? "odbc-copy-" : "embedded-copy-") + std::to_string(::getpid()) + "-" +
                 std::to_string(copies++) + ".db");
        std::filesystem::copy_file(demo, file_, std::filesystem::copy_options::overwrite_existing);
    }
    ~DemoCopy() {
        direct_.reset();
        std::error_code ignored;
        std::filesystem::remove(file_, ignored);
    }
    DemoCopy(const DemoCopy&) = delete;
    DemoCopy& operator=(const DemoCopy&) = delete;

    std::string connection_defs() const {
        std::string defs;
        for (const char* name : {"DEFAULT", "MSSQL_Demo"}) {
            defs += std::string("[") + name + "]\n";
            defs += road_ == Road::odbc ? std::string("DriverID=MSSQL\nODBCDriver=") + driver + "\n" : "DriverID=SQLite\n";
            defs += "Database=" + file_.string() + "\n\n";
        }
        return defs;
    }

    // The first column of the first row of a statement on the copy, as text; "" for none.
    // The connection is opened on first use and kept: opening the file reads its whole
    // schema, which took most of a test's time where it checks hundreds of values.
    std::string scalar(std::string_view sql) const { return direct().scalar(std::string(sql)); }
    // Runs statements on the copy by other means than the service (fixture values).
    void exec(std::string_view sql) const { direct().exec(std::string(sql)); }

    static constexpr const char* driver = "/usr/lib/x86_64-linux-gnu/odbc/libsqlite3odbc.so";  // Debian's libsqliteodbc

private:
    DirectDatabase& direct() const {
        if (!direct_) direct_ = std::make_unique<DirectDatabase>(file_);
        return *direct_;
    }
    Road road_;
    std::filesystem::path file_;
    mutable std::unique_ptr<DirectDatabase> direct_;  // one thread's: the tests read the copy from their own
};

}  // namespace tovrel::e2e
