// Typed queries on the embedded database.
#include "persistence/queries.hpp"

#include <gtest/gtest.h>

#include "persistence/errors.hpp"
#include "persistence/fixture.hpp"
#include "persistence/test_entities.hpp"

namespace {
using namespace tovrel;
using namespace tovrel::persistence;
using namespace tovrel::persistence::testing;
using H = TMVCActiveRecordHelper;

class TypedQueries : public DatabaseTest {
protected:
    void SetUp() override {
        DatabaseTest::SetUp();
        exec("INSERT INTO Bancos (Banco, NomeBanco, Ativa, multa_dia) VALUES "
             "('001', 'Banco do Brasil', 1, 0.5), ('237', 'Bradesco', 0, 1), ('341', 'Itau', 1, 2)");
    }
    static std::vector<std::string> codes(const TObjectList<TBancosT>& list) {
        std::vector<std::string> out;
        for (const TBancosT& b : list) out.push_back(b.get<std::string>("Banco"));
        return out;
    }
};

TEST_F(TypedQueries, GetByPKFindsOrAnswers404) {
    auto found = H::GetByPK<TBancosT>(2);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->get<std::string>("NomeBanco"), "Bradesco");
    try {
        H::GetByPK<TBancosT>(0);
        FAIL();
    } catch (const EMVCActiveRecordNotFound& e) {
        EXPECT_STREQ(e.what(), "No data found");
        EXPECT_EQ(e.HTTPStatusCode(), 404);
    }
    EXPECT_EQ(H::GetByPK<TBancosT>(0, false), nullptr);
    EXPECT_TRUE(H::GetByPK<TBancosT>("3", data::TFieldType::ftInteger));
    EXPECT_TRUE(H::GetByPK(TBancosT::Class(), std::int64_t{1}));
}

TEST_F(TypedQueries, AllWhereAndSelect) {
    auto all = H::All<TBancosT>();
    EXPECT_EQ(all.Count(), 3u);

    auto active = H::Where<TBancosT>("Ativa = :ativa ORDER BY Banco DESC", {true});
    EXPECT_EQ(codes(active), (std::vector<std::string>{"341", "001"}));
    // A condition that is only an ordering follows the table name directly.
    auto sorted = H::Where<TBancosT>("/*sort*/ ORDER BY NomeBanco DESC");
    EXPECT_EQ(codes(sorted), (std::vector<std::string>{"341", "237", "001"}));

    // Values bind in marker order, typed when types are given.
    auto typed = H::Select<TBancosT>("SELECT * FROM Bancos WHERE IdBanco >= :desde AND Banco <> :nao ORDER BY IdBanco",
                                     {std::string("2"), std::string("341")},
                                     {data::TFieldType::ftInteger, data::TFieldType::ftString});
    EXPECT_EQ(codes(typed), (std::vector<std::string>{"237"}));
    auto untyped = H::Select<TBancosT>("SELECT * FROM Bancos WHERE IdBanco = :id OR NomeBanco = :nome",
                                       {std::int64_t{1}, std::string("Itau")});
    EXPECT_EQ(untyped.Count(), 2u);
    auto none = H::Select<TBancosT>("SELECT * FROM Bancos WHERE Banco = :b", {TParamValue{}});
    EXPECT_TRUE(none.empty());
    EXPECT_THROW(H::Select<TBancosT>("SELECT * FROM Bancos WHERE Banco = :b", {std::string("1"), std::string("2")}),
                 EMVCActiveRecord);

    exec("DELETE FROM Bancos");
    EXPECT_TRUE(H::All<TBancosT>().empty());
}

TOVREL_ENTITY(TFlagOnly, "Test.FlagOnly", "[Bancos]", col("Flag", int32));

TEST_F(TypedQueries, ARowThatFailsStopsTheReadAndKeepsWhatWasRead) {
    const char* sql = "SELECT 1 AS Flag UNION ALL SELECT 2 UNION ALL SELECT 'abc'";
    EXPECT_THROW(H::Select<TFlagOnly>(sql), std::exception);
    TMVCActiveRecordList out;
    EXPECT_THROW(H::Select(TFlagOnly::Class(), sql, {}, {}, out), std::exception);
    ASSERT_EQ(out.Count(), 3u);  // appended before its load failed
    EXPECT_EQ(out[1].get<std::int32_t>("Flag"), 2);
}

TEST_F(TypedQueries, ListsOwnTheirEntitiesAsTheirClass) {
    TObjectList<TBancosT> list = H::All<TBancosT>();
    ASSERT_EQ(list.records().size(), 3u);
    const TMVCActiveRecord& base = *list.records()[0];
    EXPECT_EQ(&base.entity_class(), &TBancosT::Class());
    EXPECT_EQ(&list[0], &base);
    TMVCActiveRecordList plain = H::All(TBancosT::Class());
    EXPECT_NE(dynamic_cast<TBancosT*>(&plain[2]), nullptr);
}

}  // namespace

#include "persistence/entities_registry.hpp"

namespace {
TEST(EntitiesRegistry, SegmentsAreLowerCased) {
    auto& registry = tovrel::persistence::ActiveRecordMappingRegistry();
    EXPECT_TRUE(registry.GetEntities().empty());
    EXPECT_EQ(registry.FindEntityClassByURLSegment("bancos"), nullptr);
    registry.AddEntity("Bancos", TBancosT::Class());
    EXPECT_EQ(registry.FindEntityClassByURLSegment("BANCOS"), &TBancosT::Class());
    EXPECT_EQ(registry.GetEntities(), std::vector<std::string>{"bancos"});
    EXPECT_EQ(registry.FindProcessorByURLSegment("bancos"), nullptr);
}
}  // namespace
