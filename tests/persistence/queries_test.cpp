// Typed queries on the embedded database.
#include "persistence/queries.hpp"

#include <cstdio>

#include <gtest/gtest.h>

#include "persistence/errors.hpp"
#include "persistence/expect_error.hpp"
#include "persistence/fixture.hpp"
#include "persistence/test_entities.hpp"

namespace {
using namespace tovrel;
using namespace tovrel::persistence;
using namespace tovrel::persistence::testing;
using H = TMVCActiveRecordHelper;

class TypedQueries : public DatabaseTest {
protected:
    // The insert names no IdBanco, so the tests count on the database numbering the rows 1, 2 and
    // 3 in this order: key 2 is Bradesco and key 3 is Itau. The base class has to be set up first,
    // because exec needs its database and the Bancos table.
    void SetUp() override {
        DatabaseTest::SetUp();
        exec(
            "INSERT INTO Bancos (Banco, NomeBanco, Ativa, multa_dia) VALUES "
            "('001', 'Banco do Brasil', 1, 0.5), ('237', 'Bradesco', 0, 1), ('341', 'Itau', 1, 2)");
    }
    // Reduces a list to its bank codes in list order, so that one comparison checks both which
    // rows came back and how they were sorted.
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
    // Generated keys start at 1, so 0 matches no row. By default that is an exception with status
    // 404; passing false as the second argument turns the same miss into a null pointer.
    expect_error<EMVCActiveRecordNotFound>([&] { H::GetByPK<TBancosT>(0); }, "No data found", 404);
    EXPECT_EQ(H::GetByPK<TBancosT>(0, false), nullptr);
    // A key may arrive as text together with the field type it stands for, or as a plain integer
    // with the class given at run time.
    EXPECT_TRUE(H::GetByPK<TBancosT>("3", data::TFieldType::ftInteger));
    EXPECT_TRUE(H::GetByPK(TBancosT::Class(), std::int64_t{1}));
}

TEST_F(TypedQueries, AllWhereAndSelect) {
    auto all = H::All<TBancosT>();
    EXPECT_EQ(all.Count(), 3u);

    // The bound true has to match the stored 1. That leaves 001 and 341, and the descending order
    // puts 341 first.
    auto active = H::Where<TBancosT>("Ativa = :ativa ORDER BY Banco DESC", {true});
    EXPECT_EQ(codes(active), (std::vector<std::string>{"341", "001"}));
    // A condition that is only an ordering follows the table name directly.
    auto sorted = H::Where<TBancosT>("/*sort*/ ORDER BY NomeBanco DESC");
    EXPECT_EQ(codes(sorted), (std::vector<std::string>{"341", "237", "001"}));

    // Values bind in marker order, typed when types are given.
    auto typed = H::Select<TBancosT>("SELECT * FROM Bancos WHERE IdBanco >= :desde AND Banco <> :nao ORDER BY IdBanco",
                                     {std::string("2"), std::string("341")},
                                     {data::TFieldType::ftInteger, data::TFieldType::ftString});
    // The first value, text "2", is bound as an integer and keeps keys 2 and 3; the second one
    // then drops 341, leaving 237. Swapped values would give another result.
    EXPECT_EQ(codes(typed), (std::vector<std::string>{"237"}));
    auto untyped = H::Select<TBancosT>("SELECT * FROM Bancos WHERE IdBanco = :id OR NomeBanco = :nome",
                                       {std::int64_t{1}, std::string("Itau")});
    EXPECT_EQ(untyped.Count(), 2u);
    // A default-constructed value equals no code, and a query without hits gives an empty list,
    // not an error.
    auto none = H::Select<TBancosT>("SELECT * FROM Bancos WHERE Banco = :b", {TParamValue{}});
    EXPECT_TRUE(none.empty());
    // One marker with two values is refused: the number of values has to fit the markers.
    EXPECT_THROW(H::Select<TBancosT>("SELECT * FROM Bancos WHERE Banco = :b", {std::string("1"), std::string("2")}),
                 EMVCActiveRecord);

    exec("DELETE FROM Bancos");
    EXPECT_TRUE(H::All<TBancosT>().empty());
}

// Select runs the SQL it is handed, so the table named here plays no part in the test below; the
// result only has to offer a column called Flag.
TOVREL_ENTITY(TFlagOnly, "Test.FlagOnly", "[Bancos]", col("Flag", int32));

// Rows 1 and 2 load into the int32 member, while 'abc' in the third cannot be converted and raises
// the exception in the middle of the read.
TEST_F(TypedQueries, ARowThatFailsStopsTheReadAndKeepsWhatWasRead) {
    const char* sql = "SELECT 1 AS Flag UNION ALL SELECT 2 UNION ALL SELECT 'abc'";
    EXPECT_THROW(H::Select<TFlagOnly>(sql), std::exception);
    // The typed overload returns its list, so an exception leaves its caller with nothing. This
    // overload fills a list owned by the caller, which can still be examined afterwards.
    TMVCActiveRecordList out;
    EXPECT_THROW(H::Select(TFlagOnly::Class(), sql, {}, {}, out), std::exception);
    ASSERT_EQ(out.Count(), 3u);  // appended before its load failed
    // The second row was loaded completely. The third entity is in the list too, but its Flag is
    // not checked because its load did not finish.
    EXPECT_EQ(out[1].get<std::int32_t>("Flag"), 2);
}

TEST_F(TypedQueries, ListsOwnTheirEntitiesAsTheirClass) {
    TObjectList<TBancosT> list = H::All<TBancosT>();
    ASSERT_EQ(list.records().size(), 3u);
    const TMVCActiveRecord& base = *list.records()[0];
    // Classes are compared by address: an entity has to refer to the very object that
    // TBancosT::Class() returns, not to an equal copy.
    EXPECT_EQ(&base.entity_class(), &TBancosT::Class());
    EXPECT_EQ(&list[0], &base);
    TMVCActiveRecordList plain = H::All(TBancosT::Class());
    // A list made from a class reference has no static entity type, so the cast proves that real
    // TBancosT objects were created and not bare base records.
    EXPECT_NE(dynamic_cast<TBancosT*>(&plain[2]), nullptr);
}

}  // namespace

#include "persistence/entities_registry.hpp"

namespace {
// Needs a registry that is still empty, so no test run before it in the same process may add an
// entity. The entity is added as "Bancos", listed as "bancos" and found as "BANCOS", which shows
// that both storing and lookup ignore case. An unknown segment gives null instead of an exception.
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

namespace {
using namespace tovrel;
using namespace tovrel::persistence;
using namespace tovrel::persistence::testing;

class SelectRQLTest : public DatabaseTest {
protected:
    // One transaction spans all the inserts, so they are committed together and not row by row.
    // Row i receives key i + 1, a shift that the expected keys below depend on.
    void SetUp() override {
        DatabaseTest::SetUp();
        // 1,100 rows: codes 0000..1099, every third one inactive, a quote in row 7's name.
        TMVCActiveRecord::CurrentConnection().StartTransaction();
        for (int i = 0; i < 1100; ++i) {
            TBancosT b;
            char code[8];
            // Padding to four digits makes text order agree with numeric order, which is why a
            // descending sort by code starts at 1099.
            std::snprintf(code, sizeof code, "%04d", i);
            b.set<std::string>("Banco", code);
            b.set<std::string>("NomeBanco", i == 7 ? "D'Ouro" : "Banco " + std::to_string(i));
            b.set<bool>("Ativa", i % 3 != 0);
            b.set<float>("multa_dia", static_cast<float>(i));
            b.Insert();
        }
        TMVCActiveRecord::CurrentConnection().Commit();
    }
};

TEST_F(SelectRQLTest, FiltersSortsAndCapsAtTheMaximum) {
    ASSERT_EQ(scalar("SELECT count(*) FROM Bancos"), "1100");
    // Without a limit of its own: at most 1000 rows, ordered by the key.
    auto capped = TMVCActiveRecordHelper::SelectRQL<TBancosT>("", 1000);
    ASSERT_EQ(capped.Count(), 1000u);
    EXPECT_EQ(capped[0].get<NullableInt32>("IdBanco"), NullableInt32(1));
    EXPECT_EQ(capped[999].get<NullableInt32>("IdBanco"), NullableInt32(1000));
    // A larger limit of its own is cut to the maximum.
    EXPECT_EQ(TMVCActiveRecordHelper::SelectRQL<TBancosT>("limit(0,5000)", 1000).Count(), 1000u);
    // Only a sort: the statement goes on right after the table name.
    auto sorted = TMVCActiveRecordHelper::SelectRQL<TBancosT>("sort(-banco)", 1000);
    ASSERT_EQ(sorted.Count(), 1000u);
    EXPECT_EQ(sorted[0].get<std::string>("Banco"), "1099");
    // A filter, a sort and a page.
    auto page = TMVCActiveRecordHelper::SelectRQL<TBancosT>(
        "and(eq(ativa,false),lt(idbanco,20));sort(-idbanco);limit(1,2)", 1000);
    // Inactive rows have i divisible by 3, so their keys below 20 are 1, 4, 7, 10, 13, 16 and 19.
    // Sorted downwards they begin 19, 16, 13; limit(1,2) skips one and takes two, giving 16 and
    // 13.
    ASSERT_EQ(page.Count(), 2u);
    EXPECT_EQ(page[0].get<NullableInt32>("IdBanco"), NullableInt32(16));
    EXPECT_EQ(page[1].get<NullableInt32>("IdBanco"), NullableInt32(13));
    // Quotes in values stay inside their literal.
    auto quoted = TMVCActiveRecordHelper::SelectRQL<TBancosT>("contains(nomebanco,\"d'ou\")", 1000);
    // The search text is in lower case and the stored name is not, so this match also shows that
    // contains ignores case.
    ASSERT_EQ(quoted.Count(), 1u);
    EXPECT_EQ(quoted[0].get<std::string>("NomeBanco"), "D'Ouro");
    // No bank has this text as its code. If the quote ended the literal, the OR part would be true
    // for each row and the list would not be empty.
    EXPECT_TRUE(TMVCActiveRecordHelper::SelectRQL<TBancosT>("eq(banco,\"x' OR '1'='1\")", 1000).empty());
    // Names resolve through the mapping; anything else is an RQL error.
    EXPECT_EQ(TMVCActiveRecordHelper::SelectRQL<TBancosT>("eq(BANCO,\"0001\")", 1000).Count(), 1u);
    // The first expression names a property the class does not have; the second lacks its closing
    // parenthesis.
    EXPECT_THROW(TMVCActiveRecordHelper::SelectRQL<TBancosT>("eq(nada,1)", 1000), std::exception);
    EXPECT_THROW(TMVCActiveRecordHelper::SelectRQL<TBancosT>("eq(banco", 1000), std::exception);
}

// The steps build on one another. Of i = 0 to 1099, the multiples of 3 up to 1098 are inactive,
// which makes 367. Deleting keys 1001 to 1100 removes 100 rows, so DeleteAll reports the remaining
// 1000.
TEST_F(SelectRQLTest, CountDeleteRqlAndDeleteAll) {
    EXPECT_EQ(TMVCActiveRecordHelper::Count(TBancosT::Class(), "eq(ativa,false)"), 367);
    EXPECT_EQ(TMVCActiveRecordHelper::DeleteRQL(TBancosT::Class(), "ge(idbanco,1001)"), 100);
    EXPECT_EQ(TMVCActiveRecordHelper::DeleteAll(TBancosT::Class()), 1000);
    EXPECT_TRUE(TMVCActiveRecordHelper::All<TBancosT>().empty());
}

}  // namespace
