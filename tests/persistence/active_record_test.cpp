// Entity operations and row loading on the embedded database, through the real
// data-access layer.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "persistence/errors.hpp"
#include "persistence/expect_error.hpp"
#include "persistence/fixture.hpp"
#include "persistence/queries.hpp"
#include "persistence/test_entities.hpp"

namespace {
using namespace tovrel;
using namespace tovrel::persistence;
using namespace tovrel::persistence::testing;
using H = TMVCActiveRecordHelper;

TBancosT banco(const std::string& codigo, const std::string& nome, bool ativa, float multa) {
    TBancosT b;
    b.set<std::string>("Banco", codigo);
    b.set<std::string>("NomeBanco", nome);
    b.set<bool>("Ativa", ativa);
    b.set<float>("multa_dia", multa);
    return b;
}

TGUID sample_guid() { return *parse_guid("{0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9}"); }

using ActiveRecord = DatabaseTest;

TEST_F(ActiveRecord, InsertReadsTheIdentityBackThenLoadUpdateDelete) {
    TBancosT first = banco("001", "Banco do Brasil", true, 0.5f);
    first.Insert();
    EXPECT_EQ(first.get<NullableInt32>("IdBanco"), NullableInt32(1));
    TBancosT second = banco("237", "Bradesco", false, 1.25f);
    second.Insert();
    EXPECT_EQ(second.get<NullableInt32>("IdBanco"), NullableInt32(2));

    TBancosT loaded;
    ASSERT_TRUE(loaded.LoadByPK(std::int64_t{2}));
    EXPECT_EQ(loaded.get<std::string>("Banco"), "237");
    EXPECT_EQ(loaded.get<std::string>("NomeBanco"), "Bradesco");
    EXPECT_FALSE(loaded.get<bool>("Ativa"));
    EXPECT_FLOAT_EQ(loaded.get<float>("multa_dia"), 1.25f);
    EXPECT_FALSE(TBancosT().LoadByPK(std::int64_t{99}));
    // The key as text, as the typed read sends it.
    TBancosT by_text;
    ASSERT_TRUE(by_text.LoadByPK(std::string_view("1")));
    EXPECT_EQ(by_text.get<std::string>("Banco"), "001");

    loaded.set<std::string>("NomeBanco", "Bradesco S.A.");
    loaded.set<bool>("Ativa", true);
    loaded.Update();
    EXPECT_EQ(scalar("SELECT NomeBanco FROM Bancos WHERE IdBanco = 2"), "Bradesco S.A.");
    EXPECT_EQ(scalar("SELECT Ativa FROM Bancos WHERE IdBanco = 2"), "True");
    EXPECT_EQ(scalar("SELECT NomeBanco FROM Bancos WHERE IdBanco = 1"), "Banco do Brasil");

    loaded.Delete();
    EXPECT_EQ(scalar("SELECT count(*) FROM Bancos"), "1");
}

TEST_F(ActiveRecord, MissingRowsOnUpdateAndDelete) {
    TBancosT ghost = banco("999", "Nenhum", true, 0);
    ghost.set<NullableInt32>("IdBanco", 42);
    expect_error<EMVCActiveRecordNotFound>([&] { ghost.Update(); },
                                           "No record updated for key [Entity: TBancosT][PK: IdBanco]", 404);
    expect_error<EMVCActiveRecordNotFound>([&] { ghost.Delete(); },
                                           "No record deleted for key [Entity: TBancosT][PK: IdBanco]", 404);
    EXPECT_NO_THROW(ghost.Update(false));
    EXPECT_NO_THROW(ghost.Delete(false));
    EXPECT_EQ(scalar("SELECT count(*) FROM Bancos"), "0");

    TNoKeyRowT row;
    try {
        row.Delete();
        FAIL();
    } catch (const EMVCActiveRecord&) { FAIL() << "a plain error is expected"; } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Cannot delete TNoKeyRowT without a primary key");
    }
}

TOVREL_ENTITY(TGhostT, "Test.Ghost", "[Ghost]", key("IdGhost"), col("Nome", text));

TEST_F(ActiveRecord, AFailedStatementLeavesTheEntityAsItWas) {
    TGhostT ghost;
    ghost.set<std::string>("Nome", "x");
    EXPECT_ANY_THROW(ghost.Insert());
    EXPECT_FALSE(ghost.get<NullableInt32>("IdGhost").HasValue());
    EXPECT_ANY_THROW(ghost.LoadByPK(std::int64_t{1}));
    EXPECT_EQ(ghost.get<std::string>("Nome"), "x");
    // The connection stays usable.
    TBancosT ok = banco("001", "BB", true, 0);
    ok.Insert();
    EXPECT_EQ(ok.get<NullableInt32>("IdBanco"), NullableInt32(1));
}

TEST_F(ActiveRecord, EveryValueTypeRoundTrips) {
    const std::string long_text = std::string(1001, 'x') + " ação €";
    TAllTypesT a;
    a.set<std::string>("Texto", long_text);
    a.set<std::uint8_t>("Byte8", 255);
    a.set<std::int16_t>("Small16", -32768);
    a.set<std::int32_t>("Int32v", -2147483647 - 1);
    a.set<float>("Single32", 1.1f);
    a.set<double>("Double64", 1234567.890123);
    a.set<Currency>("Dinheiro", Currency{123456});  // 12.3456
    a.set<bool>("Flag", true);
    const TDateTime when = encode_date_time({2024, 2, 29, 13, 45, 30, 250});
    a.set<TDateTime>("Quando", when);
    a.set<TGUID>("Rg", sample_guid());
    a.set<NullableInt32>("Ref", 7);
    a.Insert();
    const auto id = a.get<NullableInt32>("IdAll").value;

    TAllTypesT b;
    ASSERT_TRUE(b.LoadByPK(std::int64_t{id}));
    EXPECT_EQ(b.get<std::string>("Texto"), long_text);
    EXPECT_EQ(b.get<std::uint8_t>("Byte8"), 255);
    EXPECT_EQ(b.get<std::int16_t>("Small16"), -32768);
    EXPECT_EQ(b.get<std::int32_t>("Int32v"), -2147483647 - 1);
    EXPECT_EQ(b.get<float>("Single32"), 1.1f);
    EXPECT_DOUBLE_EQ(b.get<double>("Double64"), 1234567.890123);
    EXPECT_EQ(b.get<Currency>("Dinheiro"), Currency{123456});
    EXPECT_TRUE(b.get<bool>("Flag"));
    EXPECT_EQ(decode_date_time(b.get<TDateTime>("Quando")), decode_date_time(when));
    EXPECT_EQ(b.get<TGUID>("Rg"), sample_guid());
    EXPECT_EQ(b.get<NullableInt32>("Ref"), NullableInt32(7));

    // Stored forms of the embedded database.
    EXPECT_EQ(stored("SELECT Quando FROM AllTypes"), "2024-02-29 13:45:30.250");
    EXPECT_EQ(stored("SELECT Rg FROM AllTypes"), "0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9");
    EXPECT_EQ(stored("SELECT typeof(Flag) || ':' || Flag FROM AllTypes"), "integer:1");
}

TEST_F(ActiveRecord, FreshValuesAndNullsRoundTrip) {
    // A fresh entity: NullableInt32 binds NULL, a zero date-time binds a date, not NULL.
    TAllTypesT fresh;
    fresh.Insert();
    EXPECT_EQ(scalar("SELECT Ref FROM AllTypes"), "<null>");
    EXPECT_EQ(stored("SELECT Quando FROM AllTypes"), "1899-12-30 00:00:00.000");
    TAllTypesT back;
    ASSERT_TRUE(back.LoadByPK(std::int64_t{fresh.get<NullableInt32>("IdAll").value}));
    EXPECT_FALSE(back.get<NullableInt32>("Ref").HasValue());
    EXPECT_EQ(back.get<TDateTime>("Quando"), TDateTime{});

    // NULL in every column reads as each type's empty value.
    exec("INSERT INTO AllTypes (Texto) VALUES (NULL)");
    const std::int64_t null_row = std::stoll(scalar("SELECT MAX(IdAll) FROM AllTypes"));
    TAllTypesT nulls;
    nulls.set<std::string>("Texto", "before");
    nulls.set<NullableInt32>("Ref", 3);
    nulls.set<bool>("Flag", true);
    ASSERT_TRUE(nulls.LoadByPK(null_row));
    EXPECT_EQ(nulls.get<std::string>("Texto"), "");
    EXPECT_EQ(nulls.get<std::uint8_t>("Byte8"), 0);
    EXPECT_EQ(nulls.get<std::int32_t>("Int32v"), 0);
    EXPECT_EQ(nulls.get<double>("Double64"), 0.0);
    EXPECT_EQ(nulls.get<Currency>("Dinheiro"), Currency{});
    EXPECT_FALSE(nulls.get<bool>("Flag"));
    EXPECT_EQ(nulls.get<TDateTime>("Quando"), TDateTime{});
    EXPECT_TRUE(nulls.get<TGUID>("Rg").is_empty());
    EXPECT_FALSE(nulls.get<NullableInt32>("Ref").HasValue());

    // Update binds a cleared nullable as NULL too.
    TAllTypesT change = back;
    change.set<NullableInt32>("Ref", 9);
    change.Update();
    EXPECT_EQ(scalar("SELECT Ref FROM AllTypes WHERE IdAll = 1"), "9");
    change.set<NullableInt32>("Ref", NullableInt32{});
    change.Update();
    EXPECT_EQ(scalar("SELECT Ref FROM AllTypes WHERE IdAll = 1"), "<null>");
}

// An update writes NULL back for a column that held NULL when the row was loaded and whose
// member still holds what NULL loads as; another value replaces the NULL. An insert writes
// the values as they are (a zero date-time is 1899-12-30), loaded row or not.
TEST_F(ActiveRecord, AnUpdateKeepsTheNullsItLoaded) {
    const std::string all_null = "<null>|<null>|<null>|<null>|<null>|<null>|<null>|<null>|<null>|<null>|<null>";
    const auto stored_row = [&](std::int64_t id) {
        return stored(
            "SELECT ifnull(Texto,'<null>')||'|'||ifnull(Byte8,'<null>')||'|'||ifnull(Small16,'<null>')||'|'||"
            "ifnull(Int32v,'<null>')||'|'||ifnull(Single32,'<null>')||'|'||ifnull(Double64,'<null>')||'|'||"
            "ifnull(Dinheiro,'<null>')||'|'||ifnull(Flag,'<null>')||'|'||ifnull(Quando,'<null>')||'|'||"
            "ifnull(Rg,'<null>')||'|'||ifnull(Ref,'<null>') FROM AllTypes WHERE IdAll = " +
            std::to_string(id));
    };
    exec("INSERT INTO AllTypes (Texto) VALUES (NULL)");
    const std::int64_t id = std::stoll(scalar("SELECT MAX(IdAll) FROM AllTypes"));
    ASSERT_EQ(stored_row(id), all_null);

    TAllTypesT row;
    ASSERT_TRUE(row.LoadByPK(id));
    row.Update();
    EXPECT_EQ(stored_row(id), all_null);
    // A copy keeps what its row loaded as NULL.
    TAllTypesT copy = row;
    copy.set<std::string>("Texto", "only this");
    copy.Update();
    EXPECT_EQ(stored_row(id), "only this|<null>|<null>|<null>|<null>|<null>|<null>|<null>|<null>|<null>|<null>");

    // Every other value replaces the NULL.
    row.set<std::string>("Texto", "x");
    row.set<std::uint8_t>("Byte8", 1);
    row.set<std::int16_t>("Small16", -1);
    row.set<std::int32_t>("Int32v", 2);
    row.set<float>("Single32", 0.5f);
    row.set<double>("Double64", -0.25);
    row.set<Currency>("Dinheiro", Currency{1});
    row.set<bool>("Flag", true);
    row.set<TDateTime>("Quando", encode_date_time({1899, 12, 30, 0, 0, 1, 0}));
    row.set<TGUID>("Rg", sample_guid());
    row.set<NullableInt32>("Ref", 0);
    row.Update();
    EXPECT_EQ(stored_row(id), "x|1|-1|2|0.5|-0.25|0.0001|1|1899-12-30 00:00:01.000|0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9|0");

    // A member loaded from a value and set to what NULL loads as writes that value.
    TAllTypesT valued;
    ASSERT_TRUE(valued.LoadByPK(id));
    for (std::size_t i = 0; i < valued.size(); ++i)
        if (!(valued.entity_class().members()[i].options & foPrimaryKey))
            valued.value(i) = initial_value(valued.entity_class().members()[i].type);
    valued.Update();
    EXPECT_EQ(stored_row(id), "|0|0|0|0.0|0.0|0.0|0|1899-12-30 00:00:00.000|00000000-0000-0000-0000-000000000000|<null>");

    // An insert of a row loaded with NULLs writes the values it holds.
    exec("INSERT INTO AllTypes (Texto) VALUES (NULL)");
    TAllTypesT loaded_nulls;
    ASSERT_TRUE(loaded_nulls.LoadByPK(std::stoll(scalar("SELECT MAX(IdAll) FROM AllTypes"))));
    loaded_nulls.Insert();
    EXPECT_EQ(stored_row(loaded_nulls.get<NullableInt32>("IdAll").value),
              "|0|0|0|0.0|0.0|0.0|0|1899-12-30 00:00:00.000|00000000-0000-0000-0000-000000000000|<null>");
}

// A request body's entity learns the stored row's NULLs without loading its values.
TEST_F(ActiveRecord, LoadNullsByPKMarksOnlyTheNulls) {
    exec("INSERT INTO AllTypes (Texto, Byte8) VALUES ('stored', NULL)");
    const std::int64_t id = std::stoll(scalar("SELECT MAX(IdAll) FROM AllTypes"));
    TAllTypesT body;
    body.set<std::int32_t>("Int32v", 5);
    ASSERT_TRUE(body.LoadNullsByPK(id));
    EXPECT_EQ(body.get<std::string>("Texto"), "");
    EXPECT_EQ(body.get<std::int32_t>("Int32v"), 5);
    const EntityClass& cls = body.entity_class();
    EXPECT_FALSE(body.LoadedNull(cls.find_property("Texto")));
    EXPECT_TRUE(body.LoadedNull(cls.find_property("Byte8")));
    EXPECT_TRUE(body.LoadedNull(cls.find_property("Quando")));
    body.set<NullableInt32>("IdAll", static_cast<std::int32_t>(id));
    body.Update();
    EXPECT_EQ(scalar("SELECT Texto FROM AllTypes WHERE IdAll = " + std::to_string(id)), "");
    EXPECT_EQ(scalar("SELECT Byte8 FROM AllTypes WHERE IdAll = " + std::to_string(id)), "<null>");
    EXPECT_EQ(scalar("SELECT Int32v FROM AllTypes WHERE IdAll = " + std::to_string(id)), "5");
    EXPECT_EQ(scalar("SELECT Quando FROM AllTypes WHERE IdAll = " + std::to_string(id)), "<null>");
    EXPECT_FALSE(TAllTypesT().LoadNullsByPK(id + 1));
}

// A value stored by other means that its member cannot hold is refused on read, naming the
// column, never cut to the member's width; the ends of each range load.
TEST_F(ActiveRecord, ValuesAMemberCannotHoldAreRefusedOnRead) {
    struct Case {
        const char* column;
        const char* value;
        const char* refused;  // the member and its type, empty when it loads
    };
    const Case cases[] = {
        {"Byte8", "255", ""},
        {"Byte8", "256", "fByte8 (Byte)"},
        {"Byte8", "-1", "fByte8 (Byte)"},
        {"Small16", "-32768", ""},
        {"Small16", "32768", "fSmall16 (SmallInt)"},
        {"Small16", "-32769", "fSmall16 (SmallInt)"},
        {"Int32v", "2147483647", ""},
        {"Int32v", "2147483648", "fInt32v (Integer)"},
        {"Int32v", "-2147483649", "fInt32v (Integer)"},
        {"Ref", "-2147483648", ""},
        {"Ref", "4294967297", "fRef (NullableInt32)"},
        {"Single32", "3.4e38", ""},
        {"Single32", "3.4028235e38", ""},  // the float's maximum as text, which rounds to it
        {"Single32", "-3.4028235e38", ""},
        {"Single32", "3.40282356779733e38", ""},                    // just short of half a unit past it
        {"Single32", "3.40282356779734e38", "fSingle32 (Single)"},  // rounds to infinity
        {"Single32", "-3.40282356779734e38", "fSingle32 (Single)"},
        {"Single32", "1e300", "fSingle32 (Single)"},
    };
    exec("INSERT INTO AllTypes (Texto) VALUES ('range')");
    const std::int64_t id = std::stoll(scalar("SELECT MAX(IdAll) FROM AllTypes"));
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.column) + " = " + c.value);
        exec(std::string("UPDATE AllTypes SET ") + c.column + " = " + c.value + " WHERE IdAll = " + std::to_string(id));
        TAllTypesT row;
        if (!*c.refused) {
            EXPECT_TRUE(row.LoadByPK(id));
        } else {
            expect_error<std::runtime_error>([&] { row.LoadByPK(id); }, std::string("Invalid class typecast: column ") +
                                                                            c.column + " into " + c.refused);
        }
        exec(std::string("UPDATE AllTypes SET ") + c.column + " = NULL WHERE IdAll = " + std::to_string(id));
    }
}

TEST_F(ActiveRecord, RenamedMembersAndColumnsRoundTrip) {
    TRenamedT r;
    r.set<std::string>("LK_Texto", "setor");
    r.set<bool>("Liberou", true);
    r.Insert();
    auto back = H::GetByPK<TRenamedT>(r.get<NullableInt32>("ID").value);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->get<std::string>("LK_Texto"), "setor");
    EXPECT_TRUE(back->get<bool>("Liberou"));
}

TEST_F(ActiveRecord, LoadNeedsEveryReadableColumnAndTheKey) {
    exec("INSERT INTO Bancos (Banco, NomeBanco, Ativa, multa_dia) VALUES ('001', 'BB', 1, 0.5)");
    expect_error<EMVCActiveRecord>(
        [&] { H::Select<TBancosT>("SELECT IdBanco, Banco, Ativa FROM Bancos"); },
        "Field [NomeBanco] not found in dataset. [HINT] If you dont need it, use loIgnoreNotExistentFields", 500);
    // The key is required even when every other column is there, option or not.
    for (TMVCActiveRecordLoadOptions options : {0, int{loIgnoreNotExistentFields}}) {
        try {
            H::Select<TBancosT>("SELECT Banco, NomeBanco, Ativa, multa_dia FROM Bancos", {}, {},
                                static_cast<TMVCActiveRecordLoadOptions>(options));
            FAIL();
        } catch (const EMVCActiveRecord&) {
            FAIL() << "the data layer's error is expected";
        } catch (const data::EDatabaseError& e) {
            EXPECT_NE(std::string(e.what()).find("IdBanco"), std::string::npos) << e.what();
        }
    }
    // Missing columns are skipped with the option.
    auto partial = H::Select<TBancosT>("SELECT IdBanco, Banco FROM Bancos", {}, {}, loIgnoreNotExistentFields);
    ASSERT_EQ(partial.Count(), 1u);
    EXPECT_EQ(partial[0].get<std::string>("NomeBanco"), "");
    // Extra columns are ignored; names match without letter case.
    auto extra = H::Select<TBancosT>(
        "SELECT 42 AS Extra, idbanco, BANCO, nomebanco, ATIVA, Multa_Dia, 'x' AS More FROM Bancos");
    ASSERT_EQ(extra.Count(), 1u);
    EXPECT_EQ(extra[0].get<std::string>("Banco"), "001");
    EXPECT_EQ(extra[0].get<std::string>("NomeBanco"), "BB");
    EXPECT_TRUE(extra[0].get<bool>("Ativa"));
    EXPECT_EQ(extra[0].get<NullableInt32>("IdBanco"), NullableInt32(1));
}

// The columns are matched once per layout of a result and then reused: results of other
// orders, other sets and the other load option, read in turns, each load by their own names.
TEST_F(ActiveRecord, EachColumnLayoutLoadsByItsOwnNames) {
    exec("INSERT INTO Bancos (Banco, NomeBanco, Ativa, multa_dia) VALUES ('001', 'BB', 1, 0.5)");
    struct Case {
        const char* sql;
        TMVCActiveRecordLoadOptions options;
        const char* banco;
        const char* nome;
    };
    const Case cases[] = {
        {"SELECT IdBanco, Banco, NomeBanco, Ativa, multa_dia FROM Bancos", 0, "001", "BB"},
        {"SELECT multa_dia, Ativa, NomeBanco AS Banco, Banco AS NomeBanco, IdBanco FROM Bancos", 0, "BB", "001"},
        {"SELECT IdBanco, NomeBanco AS Banco FROM Bancos", loIgnoreNotExistentFields, "BB", ""},
        {"SELECT IdBanco, Banco, NomeBanco, Ativa, multa_dia FROM Bancos", loIgnoreNotExistentFields, "001", "BB"},
    };
    for (int round = 0; round < 3; ++round) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.sql);
            auto rows = H::Select<TBancosT>(c.sql, {}, {}, c.options);
            ASSERT_EQ(rows.Count(), 1u);
            EXPECT_EQ(rows[0].get<std::string>("Banco"), c.banco);
            EXPECT_EQ(rows[0].get<std::string>("NomeBanco"), c.nome);
            EXPECT_EQ(rows[0].get<NullableInt32>("IdBanco"), NullableInt32(1));
            TBancosT one;
            auto query = TMVCActiveRecord::ExecQuery(c.sql, {}, {}, nullptr);
            one.LoadByDataset(*query, c.options);
            EXPECT_EQ(one.get<std::string>("Banco"), c.banco);
        }
    }
    // A layout that once failed to load keeps failing: nothing of it was kept.
    for (int round = 0; round < 2; ++round)
        EXPECT_THROW(H::Select<TBancosT>("SELECT IdBanco, Banco FROM Bancos"), EMVCActiveRecord);
}

TOVREL_ENTITY(TFlagRow, "Test.FlagRow", "[Bancos]", col("Flag", boolean));
TOVREL_ENTITY(TDatasT, "Test.Datas", "[Datas]", key("IdData"), col("D", datetime), col("DT", datetime));

TEST_F(ActiveRecord, ColumnConversions) {
    // An integer column gives true for 1 only.
    auto flags = H::Select<TFlagRow>("SELECT 1 AS Flag UNION ALL SELECT 2 UNION ALL SELECT 0 ORDER BY Flag");
    ASSERT_EQ(flags.Count(), 3u);
    EXPECT_FALSE(flags[0].get<bool>("Flag"));
    EXPECT_TRUE(flags[1].get<bool>("Flag"));
    EXPECT_FALSE(flags[2].get<bool>("Flag"));

    // A date column keeps the day only; a date-time column keeps the time too.
    exec("INSERT INTO Datas (D, DT) VALUES ('2024-03-01 10:30:00.000', '2024-03-01 10:30:00.000')");
    auto dates = H::GetByPK<TDatasT>(1);
    const DateTimeParts day = decode_date_time(dates->get<TDateTime>("D"));
    EXPECT_EQ(day, (DateTimeParts{2024, 3, 1, 0, 0, 0, 0}));
    EXPECT_EQ(decode_date_time(dates->get<TDateTime>("DT")), (DateTimeParts{2024, 3, 1, 10, 30, 0, 0}));
}

TOVREL_ENTITY(TValorRow, "Test.ValorRow", "[Bancos]", col("Valor", currency));

// An integer or float column read into a currency member: within the range it keeps its
// value, beyond it the read fails with the data layer's clear error.
TEST_F(ActiveRecord, NumbersBeyondTheCurrencyRangeAreAClearError) {
    struct Case {
        const char* column;
        const char* read;  // the amount, or the error
    };
    const Case cases[] = {
        {"CAST(922337203685477 AS bigint)", "922337203685477"},
        {"-2.5", "-2.5"},
        {"CAST(922337203685478 AS bigint)", "'922337203685478' is outside the currency range"},
        {"CAST(-922337203685478 AS bigint)", "'-922337203685478' is outside the currency range"},
        {"1e300", "'1.0000000000000001e+300' is outside the currency range"},
        {"-1e19", "'-1e+19' is outside the currency range"},
    };
    for (const Case& c : cases) {
        std::string read;
        try {
            auto rows = H::Select<TValorRow>(std::string("SELECT ") + c.column + " AS Valor");
            read = rows.Count() == 1 ? data::value_as_string(data::DataValue{rows[0].get<Currency>("Valor")}) : "no row";
        } catch (const std::exception& e) { read = e.what(); }
        EXPECT_EQ(read, c.read) << c.column;
    }
}

}  // namespace
