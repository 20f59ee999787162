#include "persistence/param_binding.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "persistence/errors.hpp"
#include "persistence/expect_error.hpp"
#include "platform/data/query.hpp"

namespace {
using namespace tovrel;
using namespace tovrel::persistence;
using tovrel::persistence::testing::expect_error;
using data::TFDParam;
using FT = data::TFieldType;

TFDParam bound(const Value& v, FT preset = FT::ftUnknown) {
    TFDParam p("P");
    p.SetDataType(preset);
    bind_member(p, v);
    return p;
}

TEST(ParamBinding, MembersBindByTheirValueType) {
    struct Case {
        Value value;
        FT type;
        bool null;
    };
    const Case cases[] = {
        {std::string("abc"), FT::ftWideString, false},
        {std::uint8_t{200}, FT::ftInteger, false},
        {std::int16_t{-5}, FT::ftInteger, false},
        {std::int32_t{7}, FT::ftInteger, false},
        {1.5f, FT::ftFloat, false},
        {2.5, FT::ftFloat, false},
        {Currency{15000}, FT::ftCurrency, false},
        {true, FT::ftBoolean, false},
        {TDateTime{}, FT::ftDateTime, false},  // a zero date is a date, not NULL
        {TGUID{}, FT::ftGuid, false},
        {NullableInt32{3}, FT::ftInteger, false},
        {NullableInt32{}, FT::ftInteger, true},
    };
    for (const Case& c : cases) {
        const TFDParam p = bound(c.value);
        EXPECT_EQ(p.DataType(), c.type) << value_type_name(type_of(c.value));
        EXPECT_EQ(p.IsNull(), c.null) << value_type_name(type_of(c.value));
    }
    EXPECT_EQ(bound(std::uint8_t{200}).AsInteger(), 200);
    EXPECT_EQ(bound(NullableInt32{3}).AsInteger(), 3);
}

TEST(ParamBinding, LongTextsBindAsMemos) {
    const std::string exactly_1000(1000, 'a'), over_1000(1001, 'a');
    EXPECT_EQ(bound(exactly_1000).DataType(), FT::ftWideString);
    EXPECT_EQ(bound(over_1000).DataType(), FT::ftWideMemo);
    // Counted in UTF-16 units: 999 letters and one character outside the BMP make 1001.
    EXPECT_EQ(bound(std::string(999, 'a') + "\xF0\x9F\x98\x80").DataType(), FT::ftWideMemo);
    // 1000 two-byte UTF-8 characters are 1000 units.
    std::string accents;
    for (int i = 0; i < 1000; ++i) accents += "\xC3\xA7";
    EXPECT_EQ(bound(accents).DataType(), FT::ftWideString);
    // A parameter already typed as (ANSI) text keeps its kind.
    EXPECT_EQ(bound(exactly_1000, FT::ftString).DataType(), FT::ftString);
    EXPECT_EQ(bound(over_1000, FT::ftString).DataType(), FT::ftMemo);
    EXPECT_EQ(bound(std::string("x"), FT::ftMemo).DataType(), FT::ftMemo);
    expect_error<EMVCActiveRecord>([&] { bound(std::string("x"), FT::ftInteger); },
                                   "Invalid parameter type for (tkUString) [string]", 500);
}

// A date-time outside SQL Server's datetime fails the binding on every road a value
// takes to a parameter (a member, a caller's value by its own kind or by the type asked
// for), with the value named: the statement never runs, on either database.
TEST(ParamBinding, DateTimesOutsideSqlServersRangeFail) {
    const TDateTime year_one = *parse_sql_datetime("0001-01-01"), first = *parse_sql_datetime("1753-01-01");
    const std::string message =
        "'0001-01-01 00:00:00.000' is outside the datetime range 1753-01-01 00:00:00.000 to 9999-12-31 23:59:59.997";
    const auto fails = [&](const std::function<void()>& bind) {
        try {
            bind();
            ADD_FAILURE() << "bound";
        } catch (const data::EDatabaseError& e) { EXPECT_EQ(std::string(e.what()), message); }
    };
    fails([&] { bound(year_one); });
    data::TFDParams params;
    params.rebuild("SELECT 1 WHERE a = :A");
    fails([&] { bind_values(params, {year_one}, {}); });
    fails([&] { bind_values(params, {std::string("0001-01-01")}, {FT::ftDateTime}); });
    fails([&] { bind_values(params, {std::string("0001-01-01T00:00:00")}, {FT::ftDate}); });
    fails([&] { bind_values(params, {year_one.days}, {FT::ftTimeStamp}); });
    EXPECT_EQ(bound(first).AsDateTime(), first);
    bind_values(params, {std::string("1753-01-01")}, {FT::ftDate});
    EXPECT_EQ(params[0].AsDateTime(), first);
}

TEST(ParamBinding, CallerValuesBindInMarkerOrder) {
    data::TFDParams params;
    params.rebuild("SELECT 1 WHERE a = :A AND b = :B AND c = :C AND a2 = :a");
    ASSERT_EQ(params.Count(), 3u);
    bind_values(params, {std::string("12"), std::int64_t{5000000000}, TParamValue{}}, {FT::ftInteger});
    EXPECT_EQ(params[0].DataType(), FT::ftInteger);
    EXPECT_EQ(params[0].AsInteger(), 12);
    EXPECT_EQ(params[1].DataType(), FT::ftLargeint);
    EXPECT_TRUE(params[2].IsNull());
    EXPECT_THROW(bind_values(params, {1.0, 2.0, 3.0, 4.0}, {}), EMVCActiveRecord);
}

// An integer type binds as int32: a value it cannot hold is refused, never cut to 32 bits
// (4294967297 would otherwise find the row with key 1).
TEST(ParamBinding, AnIntegerAnIntegerParameterCannotHoldIsRefused) {
    data::TFDParams params;
    params.rebuild("SELECT 1 WHERE a = :A");
    for (const FT type : {FT::ftInteger, FT::ftSmallint, FT::ftByte, FT::ftWord, FT::ftShortint}) {
        SCOPED_TRACE(data::field_type_name(type));
        for (const std::int64_t fits : {std::int64_t{-2147483647} - 1, std::int64_t{2147483647}}) {
            bind_values(params, {fits}, {type});
            EXPECT_EQ(params[0].AsLargeInt(), fits);
        }
        for (const TParamValue& refused : {TParamValue{std::int64_t{4294967297}}, TParamValue{std::string("-2147483649")}}) {
            const std::string text = data::value_as_string(refused);
            expect_error<EMVCActiveRecord>([&] { bind_values(params, {refused}, {type}); },
                                           "Invalid class typecast: value " + text + " for param A (Integer)", 500);
        }
    }
    bind_values(params, {std::int64_t{4294967297}}, {FT::ftLargeint});
    EXPECT_EQ(params[0].AsLargeInt(), 4294967297);
}

// What an update binds for a member whose column held NULL: NULL of the type the member binds as.
TEST(ParamBinding, NullsOfMembersBindByTheirValueType) {
    for (std::size_t i = 0; i < value_type_count; ++i) {
        const auto type = static_cast<ValueType>(i);
        SCOPED_TRACE(value_type_name(type));
        TFDParam p("P");
        bind_null_member(p, type);
        EXPECT_TRUE(p.IsNull());
        EXPECT_EQ(p.DataType(), bound(initial_value(type)).DataType());
    }
}

}  // namespace

namespace {
TEST(ParamBinding, PlainLiteralsPickTheNaturalAlternative) {
    using tovrel::persistence::TParamValue;
    const TParamValue text = "001", number = 5, real = 2.5, flag = true;
    EXPECT_TRUE(std::holds_alternative<std::string>(text));
    EXPECT_TRUE(std::holds_alternative<std::int64_t>(number));
    EXPECT_TRUE(std::holds_alternative<double>(real));
    EXPECT_TRUE(std::holds_alternative<bool>(flag));
}
}  // namespace
