// Every table entity reads its table on the embedded demo database: the select of
// all its readable columns runs and loads, and a row read back by its key writes the
// same JSON.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>

#include "model/entity_json.hpp"
#include "model/registry.hpp"
#include "persistence/connections.hpp"
#include "persistence/queries.hpp"
#include "platform/data/connection_defs.hpp"
#include "schema/demo_database.hpp"

namespace {
using namespace tovrel;
using namespace tovrel::persistence;
namespace fs = std::filesystem;

// The database is built once for the suite and shared, while the default connection is added and
// removed around each test.
class DemoDatabase : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The C library picks up the changed TZ only through tzset, so both come before the
        // database is built.
        setenv("TZ", "America/Sao_Paulo", 1);
        tzset();
        // The process id keeps concurrent runs apart; a folder left by an earlier process with the
        // same id is removed first.
        folder_ = fs::temp_directory_path() / ("tovrel_model_" + std::to_string(::getpid()));
        fs::remove_all(folder_);
        fs::create_directories(folder_);
        const fs::path database = folder_ / "demo.db";
        schema::build_demo_database(database, schema::DemoSize::small);
        // The section name is the connection name that SetUp registers, so the two must stay
        // equal.
        data::FDManager::instance().load_from_text("[DEFAULT]\nDriverID=SQLite\nDatabase=" + database.string() + "\n");
    }
    static void TearDownTestSuite() { fs::remove_all(folder_); }

    void SetUp() override { ActiveRecordConnectionsRegistry().AddDefaultConnection("DEFAULT"); }
    void TearDown() override { ActiveRecordConnectionsRegistry().RemoveDefaultConnection(false); }

    static inline fs::path folder_;
};

TEST_F(DemoDatabase, EveryTableEntityReadsItsTableAndRoundTripsByKey) {
    int tables = 0;
    for (const model::ModelClass& mc : model::all_classes()) {
        if (mc.kind != model::EntityKind::table_entity) continue;
        const EntityClass& cls = mc.entity_class();
        SCOPED_TRACE(cls.qualified_name());
        // Counted before the read, so an entity whose select fails still counts towards the total
        // below.
        ++tables;
        TMVCActiveRecordList rows;
        try {
            rows = TMVCActiveRecordHelper::All(cls);
        } catch (const std::exception& e) {
            // A non-fatal failure lets the loop go on and report every broken table in one run.
            ADD_FAILURE() << e.what();
            continue;
        }
        EXPECT_FALSE(rows.empty());
        // front() on an empty list is undefined, so the loop moves on after the failed
        // expectation.
        if (rows.empty()) continue;

        // The key of the first row reads the same entity again.
        const TMVCActiveRecord& first = *rows.records().front();
        std::size_t key = EntityClass::npos;
        for (std::size_t i = 0; i < cls.members().size(); ++i)
            if (cls.members()[i].options & foPrimaryKey) key = i;
        // The key member must hold a NullableInt32, because std::get throws for another
        // alternative.
        const NullableInt32 id = std::get<NullableInt32>(first.value(key));
        EXPECT_TRUE(id.HasValue());
        try {
            const auto again = TMVCActiveRecordHelper::GetByPK(cls, std::int64_t{id.value});
            EXPECT_EQ(model::to_json(*again), model::to_json(first));
        } catch (const std::exception& e) { ADD_FAILURE() << "read by key: " << e.what(); }
    }
    // Adding or removing a table entity means changing this number; it also catches a registry
    // that lists none.
    EXPECT_EQ(tables, 64);
}

}  // namespace
