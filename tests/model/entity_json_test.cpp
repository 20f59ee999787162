// The JSON form of entities: writer, number and date formats, and the reader's
// table of what each JSON value does to each value type.
#include "model/entity_json.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <thread>
#include <vector>

#include "model/bairros.hpp"
#include "model/bancos.hpp"
#include "model/categmp.hpp"
#include "model/estados.hpp"
#include "model/maquinas.hpp"
#include "model/recursos.hpp"

namespace {
using namespace tovrel;
using namespace tovrel::model;
using namespace tovrel::persistence;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// Dates are written and read in the server's local time; fix the zone for every case.
void use_zone(const char* zone) {
    // The C library keeps the zone it read last, so tzset must follow setenv or later conversions
    // may still use the old one. The setting belongs to the whole process: a case that switches
    // zones has to switch back to America/Sao_Paulo before it ends.
    setenv("TZ", zone, 1);
    tzset();
}
// The comma expression sets the zone while this variable is initialised, before main runs any
// test. The stored bool has no other use.
const bool zone_fixed = (use_zone("America/Sao_Paulo"), true);

// Has a property for each value type that the reader table covers, plus the nullable integer key.
// The JSON keys are the names in lower case: "Txt" is written as "txt". Declaration order matters,
// because the writer emits properties in this order and the reader checks them in it.
TOVREL_ENTITY(TAllTypes, "Model.Sample", "[AllTypes]",
    key("Id"),
    col("Txt",  text),
    col("U8",   uint8),
    col("I16",  int16),
    col("I32",  int32),
    col("F32",  float32),
    col("F64",  float64),
    col("Cur",  currency),
    col("Flag", boolean),
    col("When", datetime),
    col("G",    guid));

// Made of digits only and already braced, so it is identical to the form in which the writer puts
// it out.
constexpr const char* preset_guid = "{11111111-2222-3333-4444-555555555555}";

// An entity whose every property holds a value that no case stores, so "unchanged" shows.
TAllTypes preset() {
    TAllTypes e;
    e.set<NullableInt32>("Id", 7);
    e.set<std::string>("Txt", "keep");
    e.set<std::uint8_t>("U8", 7);
    e.set<std::int16_t>("I16", 7);
    e.set<std::int32_t>("I32", 7);
    e.set<float>("F32", 7);
    e.set<double>("F64", 7);
    // Currency counts ten-thousandths, so 70000 is 7 and is written as "7", like the other numeric
    // properties.
    e.set<Currency>("Cur", Currency{70000});
    e.set<bool>("Flag", true);
    e.set<TDateTime>("When", TDateTime{40000});  // 2009-07-06
    e.set<TGUID>("G", model::guid_from_text(preset_guid));
    return e;
}

// The JSON that one property of the entity is written as.
std::string written(const TAllTypes& e, const std::string& property) {
    // Cuts the raw JSON text of one value out of the entity's output instead of parsing it, so the
    // cases can check exact formatting such as trailing zeros, quotes and escapes.
    const std::string json = to_json(e);
    const std::string key = "\"" +
                            std::string(e.entity_class().members()[e.entity_class().find_property(property)].json_key) +
                            "\":";
    // The search needs the key's two quotes and the colon side by side. A key quoted inside a text
    // value cannot match, since the writer puts a backslash before its closing quote.
    const auto at = json.find(key) + key.size();
    std::size_t end = at, depth = 0;
    // Walks to the end of the value. Commas and brackets inside strings are passed over, and a
    // comma ends the value only at depth 0, so that a nested object would be taken whole.
    for (bool in_string = false; end < json.size(); ++end) {
        const char c = json[end];
        if (in_string) {
            // Skips the character after a backslash, so that an escaped quote does not look like
            // the end of the string.
            if (c == '\\') ++end;
            else if (c == '"') in_string = false;
        } else if (c == '"') in_string = true;
        else if (c == '{' || c == '[') ++depth;
        else if (c == '}' || c == ']') {
            // A closing bracket at depth 0 belongs to the entity itself. This is how the last
            // property, which has no comma after it, ends.
            if (depth == 0) break;
            --depth;
        } else if (c == ',' && depth == 0) break;
    }
    return json.substr(at, end - at);
}

// One cell of the reader's table: a property given a JSON value ends with the written
// value `result`, or fails with `status` and a message containing `result`.
struct Cell {
    // The declared name, such as "When"; the test looks up the JSON key "when" for the body.
    const char* property;
    const char* json;
    int status;  // 0: read succeeds
    std::string result;
};

// Integers of ten digits or more count as Long even when 32 bits could hold them: Id refuses
// 1234567890, and Flag does too. In these rows null leaves the old value, except for Id, which it
// clears. Arrays are ignored, except by G, which refuses them. An object given to Txt is stored as
// compact JSON text, so 2.50 becomes 2.5 and 1e2 becomes 100. An object given to G is searched for
// its "g" member, at any depth shown here, and gives the zero guid when there is none.
const Cell reader_table[] = {
    // text
    {"Txt", "null", 0, "\"keep\""},
    {"Txt", "\"abc\"", 0, "\"abc\""},
    {"Txt", "5", 400, "Invalid class typecast for property \"txt\" [Expected: text, Actual: Int]"},
    {"Txt", "1234567890", 400, "Actual: Long]"},
    {"Txt", "1.5", 400, "Actual: Float]"},
    {"Txt", "true", 400, "Actual: Bool]"},
    {"Txt", "[1,2]", 0, "\"keep\""},
    {"Txt", "{\"a\": 1, \"b\": [true, null, \"x\"], \"c\": 2.50}", 0,
     "\"{\\\"a\\\":1,\\\"b\\\":[true,null,\\\"x\\\"],\\\"c\\\":2.5}\""},
    {"Txt", "{\"a\": {\"a\": [[], {}], \"a\": \"\\u00e7\"}, \"e\": 1e2}", 0,
     "\"{\\\"a\\\":{\\\"a\\\":[[],{}],\\\"a\\\":\\\"\xC3\xA7\\\"},\\\"e\\\":100}\""},
    // integers: one the property cannot hold is refused, never cut to its width
    {"U8", "300", 400, "Invalid class typecast for property \"u8\" [Expected: uint8, Actual: Int]"},
    {"U8", "\"300\"", 400, "Invalid class typecast for property \"u8\" [Expected: uint8, Actual: String]"},
    {"U8", "\"-1\"", 400, "[Expected: uint8, Actual: String]"},
    {"U8", "4294967340", 400, "[Expected: uint8, Actual: Long]"},
    {"U8", "3.0", 400, "[Expected: uint8, Actual: Float]"},
    {"U8", "true", 400, "Actual: Bool]"},
    {"U8", "\"3x\"", 400, "Actual: String]"},
    {"U8", "null", 0, "7"},
    {"U8", "[]", 0, "7"},
    {"U8", "{}", 0, "7"},
    {"I16", "70000", 400, "[Expected: int16, Actual: Int]"},
    {"I16", "\"40000\"", 400, "[Expected: int16, Actual: String]"},
    {"I16", "-32768", 0, "-32768"},
    {"I32", "-123456789", 0, "-123456789"},
    {"I32", "4294967297", 400, "[Expected: int32, Actual: Long]"},
    {"I32", "18446744073709551615", 400, "[Expected: int32, Actual: ULong]"},
    {"I32", "\"2147483647\"", 0, "2147483647"},
    {"I32", "\"+5\"", 0, "5"},
    {"I32", "\"+-5\"", 400, "Actual: String]"},
    {"I32", "\" 5\"", 400, "Actual: String]"},
    {"I32", "\"2147483648\"", 400, "[Expected: int32, Actual: String]"},
    {"I32", "\"\"", 400, "Actual: String]"},
    {"I32", "1e2", 400, "Actual: Float]"},
    // floating point and currency
    {"F32", "1.1", 0, "1.10000002384186"},
    {"F32", "5", 0, "5"},
    {"F32", "12345678901", 0, "12345678848"},
    {"F32", "\"1.5\"", 400, "[Expected: float32, Actual: String]"},
    {"F32", "false", 400, "Actual: Bool]"},
    {"F32", "1e39", 400, "out of range"},
    {"F32", "3.4028235e38", 0, "3.40282346638529E38"},
    {"F32", "-3.40282356779734e38", 400, "out of range"},
    {"F32", "null", 0, "7"},
    {"F32", "{}", 0, "7"},
    {"F64", "0.1", 0, "0.1"},
    {"F64", "-2.5e-7", 0, "-2.5E-7"},
    {"F64", "1e300", 0, "1E300"},
    {"F64", "1e400", 400, "out of range"},
    {"F64", "[1]", 0, "7"},
    {"Cur", "12.5", 0, "12.5"},
    {"Cur", "1.23456", 0, "1.2346"},
    {"Cur", "9876543210", 0, "9876543210"},
    {"Cur", "922337203685478", 400, "out of range"},
    {"Cur", "\"1\"", 400, "[Expected: currency, Actual: String]"},
    // date-time
    {"When", "\"2010-10-12T10:12:23\"", 0, "\"2010-10-12T10:12:23.000-03:00\""},
    {"When", "\"2010-10-12 10:12:23\"", 0, "\"2010-10-12T10:12:23.000-03:00\""},
    {"When", "\"2010-10-12T10:12:23.123\"", 0, "\"2010-10-12T10:12:23.123-03:00\""},
    {"When", "\"2010-10-12T10:12:23.5\"", 0, "\"2010-10-12T10:12:23.500-03:00\""},
    {"When", "\"2010-10-12T10:12:23Z\"", 0, "\"2010-10-12T07:12:23.000-03:00\""},
    {"When", "\"2010-10-12T10:12:23.250+02:00\"", 0, "\"2010-10-12T05:12:23.250-03:00\""},
    {"When", "\"2015-01-12T12:00:00-0200\"", 0, "\"2015-01-12T12:00:00.000-02:00\""},
    {"When", "\"2010-10-12\"", 500,
     "Invalid parameter \"2010-10-12\". Hint: DateTime parameters must be formatted in ISO8601 (e.g. 2010-10-12T10:12:23)"},
    {"When", "\"2010-13-12T10:12:23\"", 500, "'2010-13-12T10:12:23' is not a valid ISO 8601 date-time"},
    {"When", "\"2010-02-29T10:12:23\"", 500, "is not a valid ISO 8601 date-time"},
    {"When", "\"2010-10-12T10:12:23 junk\"", 500, "is not a valid ISO 8601 date-time"},
    {"When", "40000", 0, "\"2009-07-06T00:00:00.000-03:00\""},
    {"When", "40000.75", 0, "\"2009-07-06T18:00:00.000-03:00\""},
    {"When", "1e10", 400,
     "Value 1e10 is out of range for property \"when\" [Expected: datetime from " + std::string(sql_datetime_range) + "]"},
    {"When", "true", 400, "[Expected: datetime, Actual: Bool]"},
    {"When", "null", 0, "\"2009-07-06T00:00:00.000-03:00\""},
    {"When", "{}", 0, "\"2009-07-06T00:00:00.000-03:00\""},
    // boolean
    {"Flag", "false", 0, "false"},
    {"Flag", "\"FALSE\"", 0, "false"},
    {"Flag", "0", 0, "false"},
    {"Flag", "-5", 0, "true"},
    {"Flag", "\"yes\"", 500, "Cannot deserialize \"property flag\" from mapped values"},
    {"Flag", "1234567890", 400, "[Expected: boolean, Actual: Long]"},
    {"Flag", "1.0", 400, "Actual: Float]"},
    {"Flag", "null", 0, "true"},
    {"Flag", "[false]", 0, "true"},
    {"Flag", "{}", 0, "true"},
    // NullableInt32
    {"Id", "5", 0, "5"},
    {"Id", "-999999999", 0, "-999999999"},
    {"Id", "null", 0, "null"},
    {"Id", "[]", 0, "7"},
    {"Id", "\"5\"", 500, "Cannot deserialize \"property id\" from string"},
    {"Id", "1234567890", 500, "Cannot deserialize long integer value for \"id\""},
    {"Id", "9223372036854775808", 500, "Cannot deserialize long integer value for \"id\""},
    {"Id", "1.5", 500, "Cannot deserialize floating-point value for \"id\""},
    {"Id", "true", 500, "Cannot deserialize boolean value for \"id\""},
    {"Id", "{}", 500, "Cannot deserialize object value for \"id\""},
    // guid
    {"G", "\"{0a1b2c3d-4e5f-6a7b-8c9d-0e1f2a3b4c5d}\"", 0, "\"{0A1B2C3D-4E5F-6A7B-8C9D-0E1F2A3B4C5D}\""},
    {"G", "\"0a1b2c3d-4e5f-6a7b-8c9d-0e1f2a3b4c5d\"", 0, "\"{0A1B2C3D-4E5F-6A7B-8C9D-0E1F2A3B4C5D}\""},
    {"G", "\"0a1b2c3d4e5f6a7b8c9d0e1f2a3b4c5d\"", 0, "\"{0A1B2C3D-4E5F-6A7B-8C9D-0E1F2A3B4C5D}\""},
    {"G", "\"0a1b2c3d-4e5f-6a7b-8c9d0e1f2a3b4c5d\"", 500, "is not a valid GUID value"},
    {"G", "\"not a guid\"", 500, "'not a guid' is not a valid GUID value"},
    {"G", "{\"g\": \"0a1b2c3d4e5f6a7b8c9d0e1f2a3b4c5d\", \"x\": 1}", 0, "\"{0A1B2C3D-4E5F-6A7B-8C9D-0E1F2A3B4C5D}\""},
    {"G", "{\"x\": 1}", 0, "\"{00000000-0000-0000-0000-000000000000}\""},
    {"G", "{\"x\": {\"g\": 5}, \"g\": {\"g\": \"0a1b2c3d4e5f6a7b8c9d0e1f2a3b4c5d\"}, \"g\": 5}", 0,
     "\"{0A1B2C3D-4E5F-6A7B-8C9D-0E1F2A3B4C5D}\""},
    {"G", "{\"g\": {\"g\": []}}", 400, "[Expected: guid, Actual: Array]"},
    {"G", "null", 0, "\"{11111111-2222-3333-4444-555555555555}\""},
    {"G", "[]", 400, "[Expected: guid, Actual: Array]"},
    {"G", "5", 500, "Actual: Int]"},
    {"G", "12345678901", 500, "Actual: Long]"},
    {"G", "0.5", 500, "Actual: Float]"},
    {"G", "true", 500, "Actual: Bool]"},
};

TEST(EntityJsonReader, EveryCellOfTheValueTable) {
    for (const Cell& cell : reader_table) {
        // A new preset for each row keeps the rows independent: what one row stores cannot pass
        // for an unchanged value in the next.
        TAllTypes e = preset();
        const std::string key(TAllTypes::Class().members()[TAllTypes::Class().find_property(cell.property)].json_key);
        const std::string body = "{\"" + key + "\": " + cell.json + "}";
        SCOPED_TRACE(body);
        if (cell.status == 0) {
            ASSERT_NO_THROW(read_json(body, e));
            // The result is compared in written form, so one string field serves all the value
            // types and the writer is checked along with the reader.
            EXPECT_EQ(written(e, cell.property), cell.result);
        } else {
            try {
                read_json(body, e);
                // Records the failure without leaving the function, so the remaining rows are
                // still tried.
                ADD_FAILURE() << "read succeeded";
            } catch (const EntityJsonError& err) {
                EXPECT_EQ(err.status(), cell.status);
                // A substring match lets a row give just the telling part of a message, such as
                // "Actual: Long]".
                EXPECT_THAT(err.what(), HasSubstr(cell.result));
            }
        }
    }
}

// Each integer property at both ends of its range and one past each, as a number and as
// a string: in range stored exactly, past it refused with the typecast message and the
// property left as it was.
TEST(EntityJsonReader, IntegersAtTheBoundsOfTheirProperty) {
    struct Bounds {
        const char* property;
        const char* type;
        // Held in 64 bits so that one below and one above the int32 range can still be computed
        // without overflow.
        std::int64_t first, last;
    };
    const Bounds kinds[] = {
        {"U8", "uint8", 0, 255},
        {"I16", "int16", -32768, 32767},
        {"I32", "int32", -2147483648LL, 2147483647},
    };
    for (const Bounds& k : kinds) {
        const std::string key(TAllTypes::Class().members()[TAllTypes::Class().find_property(k.property)].json_key);
        // For uint8 this gives -1, 0, 1, 254, 255 and 256: the first and the last must be refused,
        // the four between stored.
        for (const std::int64_t v : {k.first - 1, k.first, k.first + 1, k.last - 1, k.last, k.last + 1}) {
            const bool fits = v >= k.first && v <= k.last;
            // The minus sign is not counted as a digit below: -32769 has five digits and is an
            // Int, -2147483649 has ten and is a Long. Being a Long is no reason for refusal here:
            // 2147483647 has ten digits too, and I32 takes it because it fits.
            const std::string number = std::to_string(v);
            // A number of ten digits or more is a long integer.
            const std::string kind = number.size() - (v < 0) >= 10 ? "Long" : "Int";
            for (const bool as_string : {false, true}) {
                const std::string body = "{\"" + key + "\":" + (as_string ? "\"" + number + "\"" : number) + "}";
                SCOPED_TRACE(body);
                TAllTypes e = preset();
                if (fits) {
                    ASSERT_NO_THROW(read_json(body, e));
                    // Values that fit must come back digit for digit, whether they were sent as a
                    // number or as a string.
                    EXPECT_EQ(written(e, k.property), number);
                    continue;
                }
                try {
                    read_json(body, e);
                    ADD_FAILURE() << "read succeeded";
                } catch (const EntityJsonError& err) {
                    EXPECT_EQ(err.status(), 400);
                    EXPECT_EQ(std::string(err.what()), "Invalid class typecast for property \"" + key + "\" [Expected: " +
                                                           k.type + ", Actual: " + (as_string ? "String" : kind) + "]");
                }
                // The preset 7 is none of the values tried, so finding it here shows that a
                // refused read stored nothing, not even a truncated number.
                EXPECT_EQ(written(e, k.property), "7");
            }
        }
    }
}

// A date-time that SQL Server's datetime cannot hold is refused, by text or by day
// count, and the property keeps what it held; the ends of that range, the zero date
// (no date) and null keep their meaning.
TEST(EntityJsonReader, DateTimesOutsideTheColumnRangeAreRefused) {
    // Spelled out in full instead of built from sql_datetime_range, so a change to that constant
    // shows up here.
    const std::string range = "[Expected: datetime from 1753-01-01 00:00:00.000 to 9999-12-31 23:59:59.997]";
    // The day counts sit just past the ends: -53689 is 1752-12-31 and 2958466 is the day after
    // 9999-12-31. 2958465.99999999 lies within the last day but less than a millisecond before
    // midnight, later than 23:59:59.997. Texts with an offset are judged by their local time:
    // 9999-12-31T23:59:59-04:00 is 00:59:59 on the next day at -03:00.
    for (const char* refused : {"\"0001-01-01T00:00:00.000Z\"", "\"1700-06-01T00:00:00\"", "\"1752-12-31T23:59:59\"",
                                "\"1752-12-31T23:59:59.999\"",
                                "\"1753-01-01T00:00:00Z\"",  // 1752-12-31 20:53:32 here
                                "\"9999-12-31T23:59:59.998\"", "\"9999-12-31T23:59:59-04:00\"",
                                "\"10000-01-01T00:00:00\"", "\"10000-01-01 03:00:00.000Z\"",
                                "\"123456789-01-01T00:00:00+01:00\"", "-53689", "2958466", "2958465.99999999", "-1e300"}) {
        const std::string body = std::string("{\"when\":") + refused + "}";
        SCOPED_TRACE(body);
        TAllTypes e = preset();
        try {
            read_json(body, e);
            ADD_FAILURE() << "read succeeded";
        } catch (const EntityJsonError& err) {
            EXPECT_EQ(err.status(), 400);
            // The message repeats a text value without its JSON quotes, hence the start one
            // character in and the length less two. A number is repeated exactly as the body
            // spelled it, so -1e300 stays "-1e300".
            const std::string value = refused[0] == '"' ? std::string(refused + 1, std::strlen(refused) - 2) : refused;
            EXPECT_EQ(std::string(err.what()), "Value " + value + " is out of range for property \"when\" " + range);
        }
        EXPECT_EQ(written(e, "When"), "\"2009-07-06T00:00:00.000-03:00\"");
    }
    // Range is decided after conversion to local time: midnight on 10000-01-01 at +14:00 is 10:00
    // UTC the day before, thus 07:00 here, and is accepted. In 1753 the zone's offset was
    // -03:06:28. The text can carry only -03:06, so the clock is written 28 seconds later and
    // midnight appears as 00:00:28.
    const std::pair<const char*, const char*> kept[] = {
        {"\"1753-01-01T00:00:00\"", "\"1753-01-01T00:00:28.000-03:06\""},
        {"\"1753-01-01T03:06:28Z\"", "\"1753-01-01T00:00:28.000-03:06\""},
        {"-53688", "\"1753-01-01T00:00:28.000-03:06\""},
        {"\"9999-12-31T23:59:59.997\"", "\"9999-12-31T23:59:59.997-03:00\""},
        {"\"10000-01-01T00:00:00+14:00\"", "\"9999-12-31T07:00:00.000-03:00\""},
        {"\"10000-01-01T02:59:59.997Z\"", "\"9999-12-31T23:59:59.997-03:00\""},
        {"-53688.5", "\"1753-01-01T12:00:28.000-03:06\""},  // before 1899 the fraction still counts forward
        {"\"1899-12-30T00:00:00\"", "null"},                // the zero date: no date
        {"0", "null"},
        {"null", "\"2009-07-06T00:00:00.000-03:00\""},
    };
    for (const auto& [json, result] : kept) {
        const std::string body = std::string("{\"when\":") + json + "}";
        SCOPED_TRACE(body);
        TAllTypes e = preset();
        ASSERT_NO_THROW(read_json(body, e));
        EXPECT_EQ(written(e, "When"), result);
    }
}

TEST(EntityJsonReader, KeysMatchExactlyAndTheFirstOfDuplicatesWins) {
    Model::Bancos::TBancos b;
    // Keys are compared with their case, so "IdBanco" does not match "idbanco". A key that matches
    // nothing is passed over without an error, and the entity stays as it was constructed.
    read_json(R"({"IdBanco": 5, "NomeBanco": "x"})", b);
    EXPECT_FALSE(b.get<NullableInt32>("IdBanco").HasValue());
    EXPECT_EQ(b.get<std::string>("NomeBanco"), "");
    read_json(R"({"idbanco": 5, "banco": "001", "banco": "002", "tablename": "x", "primarykeyisautogenerated": 1})", b);
    EXPECT_EQ(b.get<NullableInt32>("IdBanco").value, 5);
    EXPECT_EQ(b.get<std::string>("Banco"), "001");
    // Reads into the same entity as before: an explicit null clears the key, while "banco", which
    // this body does not mention, keeps "001".
    read_json(R"({"idbanco": null})", b);
    EXPECT_FALSE(b.get<NullableInt32>("IdBanco").HasValue());
    EXPECT_EQ(b.get<std::string>("Banco"), "001");  // missing keys leave properties alone

    // A rejected duplicate is never looked at; the first bad value in property order fails.
    TAllTypes e;
    // The second value, true, would be a typecast error for an int32. No exception means that it
    // was never converted.
    EXPECT_NO_THROW(read_json(R"({"i32": 1, "i32": true})", e));
    EXPECT_EQ(e.get<std::int32_t>("I32"), 1);
    try {
        // Both values are bad and "flag" stands first in the body, but the error names "u8",
        // because U8 is declared before Flag.
        read_json(R"({"flag": 1.5, "u8": "x"})", e);
        FAIL();
    } catch (const EntityJsonError& err) { EXPECT_THAT(err.what(), HasSubstr("\"u8\"")); }
}

TEST(EntityJsonReader, TextKeepsEscapesAndUnicode) {
    TAllTypes e;
    read_json(R"({"txt": "a\"b\\c\n\u00e7\u00e3o \ud83d\ude00 /"})", e);
    EXPECT_EQ(e.get<std::string>("Txt"), "a\"b\\c\n\xC3\xA7\xC3\xA3o \xF0\x9F\x98\x80 /");
    // On the way out only the quotes, the backslash and the newline are escaped. Accented letters,
    // the emoji and the slash are written as they are, so the text differs from the body it was
    // read from.
    EXPECT_EQ(written(e, "Txt"), "\"a\\\"b\\\\c\\n\xC3\xA7\xC3\xA3o \xF0\x9F\x98\x80 /\"");
}

struct BodyError {
    const char* body;
    // Chooses the reader: true for a list body, which must be an array, false for a single entity,
    // which must be an object.
    bool bulk;
    int status;
    const char* message;
};

TEST(EntityJsonReader, BodyErrors) {
    // The table below keeps pointers into this string, so it has to be declared first and must
    // live as long as the table.
    const std::string hint =
        "Cannot deserialize non object type in Model.Bancos.TBancos. [HINT] Move data structure to objects or use "
        "manual deserialization.";
    // Malformed JSON answers 400 for a single entity but 500 for a list, while an empty body is
    // 400 for both. A well-formed body of the wrong outer kind is 500 either way. In the UTF-8
    // row, byte C3 opens a two-byte character and 28 cannot continue it, so the whole body is
    // refused as invalid JSON.
    const BodyError cases[] = {
        {"", false, 400, "Invalid body"},
        {"", true, 400, "Invalid body"},
        {"{\"banco\": ", false, 400, "Invalid JSON"},
        {"{\"banco\": 1,}", false, 400, "Invalid JSON"},
        {"[{\"banco\": 1}] x", true, 500, "Invalid JSON"},
        {"\"just text\"", false, 400, "Invalid JSON"},
        {"5", true, 500, "Invalid JSON"},
        {"{\"banco\": \"\xC3\x28\"}", false, 400, "Invalid JSON"},
        {"[{}]", false, 500, "Invalid JSON. Expected TJsonObject got TJsonArray"},
        {"{}", true, 500, "Invalid JSON. Expected TJsonArray got TJsonObject"},
        {"[{\"banco\": \"001\"}, 5]", true, 500, hint.c_str()},
        {"[{\"banco\": \"001\"}, null]", true, 500, hint.c_str()},
        {"[[]]", true, 500, hint.c_str()},
        // Faults of the body as a whole come before those of its items' values.
        {"[{\"multa_dia\": \"x\"}]", true, 400, "Invalid class typecast for property \"multa_dia\""},
        {"[{\"multa_dia\": \"x\"}, 5]", true, 500, hint.c_str()},
        {"[{\"multa_dia\": \"x\"}, {\"banco\": ", true, 500, "Invalid JSON"},
    };
    for (const BodyError& c : cases) {
        SCOPED_TRACE(c.body);
        try {
            if (c.bulk) {
                (void)read_json_list<Model::Bancos::TBancos>(c.body);
            } else {
                Model::Bancos::TBancos b;
                read_json(c.body, b);
            }
            ADD_FAILURE() << "read succeeded";
        } catch (const web::EMVCException& err) {  // what the engine answers
            EXPECT_EQ(err.HTTPStatusCode(), c.status);
            EXPECT_STREQ(err.ClassName(), "EMVCDeserializationException");
            // Only the start of the message is fixed; a detail may follow it.
            EXPECT_THAT(err.what(), StartsWith(c.message));
        }
    }
}

TEST(EntityJsonReader, NestingIsBoundedAt64Levels) {
    // Builds a body whose total depth is the argument: nested(64) is the object plus 63 arrays. A
    // text property ignores an array, as the value table shows, so the accepted body raises no
    // typecast error.
    auto nested = [](std::size_t depth) {
        // The body object is level 1; the text property holds the rest.
        return "{\"banco\":" + std::string(depth - 1, '[') + std::string(depth - 1, ']') + "}";
    };
    Model::Bancos::TBancos b;
    // 64 levels is the last depth accepted and 65 the first refused.
    EXPECT_NO_THROW(read_json(nested(64), b));
    try {
        read_json(nested(65), b);
        FAIL();
    } catch (const EntityJsonError& err) {
        EXPECT_EQ(err.status(), 400);
        EXPECT_THAT(err.what(), HasSubstr("deeper than 64"));
    }
    // Far deeper bodies fail the same way, without exhausting the stack.
    const std::string deep = "[" + std::string(1'000'000, '{');
    // This body goes to the list reader, where a body that cannot be parsed answers 500 instead of
    // the 400 above.
    try {
        (void)read_json_list<Model::Bancos::TBancos>(deep);
        FAIL();
    } catch (const EntityJsonError& err) { EXPECT_EQ(err.status(), 500); }
}

TEST(EntityJsonReader, BulkBodiesFillFreshEntitiesInOrder) {
    // An empty array is a valid body and gives an empty list, unlike an empty string, which is an
    // error.
    EXPECT_TRUE(read_json_list<Model::Bancos::TBancos>("[]").empty());
    const auto list = read_json_list<Model::Bancos::TBancos>(R"([{"banco":"001","idbanco":3},{"banco":"002"},{}])");
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0]->get<std::string>("Banco"), "001");
    EXPECT_EQ(list[0]->get<NullableInt32>("IdBanco").value, 3);
    EXPECT_EQ(list[1]->get<std::string>("Banco"), "002");
    EXPECT_FALSE(list[1]->get<NullableInt32>("IdBanco").HasValue());
    // The empty third item must equal a newly constructed entity, which shows that nothing is
    // carried over from the items before it.
    EXPECT_EQ(to_json(*list[2]), to_json(Model::Bancos::TBancos{}));
    // A bad value in a later item fails the whole body.
    EXPECT_THROW((void)read_json_list<Model::Bancos::TBancos>(R"([{"banco":"001"},{"banco":5}])"), EntityJsonError);
}

TEST(EntityJsonWriter, FreshEntityWritesEveryPropertyInOrder) {
    // The key is null in a new entity, while the other numbers are 0 and the texts are empty. No
    // property is left out because it holds its default, so the full string also pins the set of
    // keys.
    EXPECT_EQ(to_json(Model::Bancos::TBancos{}),
              R"({"idbanco":null,"banco":"","nomebanco":"","agencia":"","dac_agencia":"","conta":"","dac_banco":"",)"
              R"("carteira":"","dac_agconta":"","pre_multa_dia":"","pos_multa_dia":"","obs_line2":"","obs_line3":"",)"
              R"("obs_line4":"","multa_dia":0,"reduzido_confirp":"","blayout":"","cd_portador":"","tipo_conta":"",)"
              R"("rateio":false,"prefixo_rateio":"","cd_historico":"","cd_tipo_de_paga":"","ativa":false,)"
              R"("codigoempresa":"","seriecheque":"","saldoatualconta":0,"saldoconta":0,"saldoaplicacao":0,)"
              R"("tipo_portador":0,"hist_notas":"","hist_nfs":"","codigotransmissao":"","complemento":"",)"
              R"("convenio":"","diasposvcto":0,"diavcto":0,"valormenor":0,"basemenor":0,"base_vcto":0,"darf_code":""})");
    // The date is null here because day 0 stands for no date. The guid has no such form and is
    // written out with zeros.
    EXPECT_EQ(to_json(TAllTypes{}),
              R"({"id":null,"txt":"","u8":0,"i16":0,"i32":0,"f32":0,"f64":0,"cur":0,"flag":false,"when":null,)"
              R"("g":"{00000000-0000-0000-0000-000000000000}"})");
    EXPECT_THAT(to_json(Model::Estados::TEstados{}), StartsWith(R"({"iduf":null,"idmk":0,)"));
    // The key is not moved to the front: "idmaq" comes second because it is declared second.
    EXPECT_THAT(to_json(Model::Maquinas::TMaquinas{}), StartsWith(R"({"idsetor":0,"idmaq":null,)"));
    EXPECT_EQ(to_json(Model::CategMP::TCategMP{}), R"({"id":null,"categoria":""})");
    EXPECT_THAT(
        to_json(Model::Bairros::TBairros{}),
        HasSubstr(R"("num_distrito":0,"bai_nu_sequencial":0,"ufe_sg":"","loc_nu_sequencial":0,"nome_distrito":"")"));
    EXPECT_THAT(to_json(Model::Recursos::TRecursos{}),
                StartsWith(R"({"idsetor":0,"coder":0,"recap":"","idccustor":0,"idrec":null,)"));
    EXPECT_THAT(to_json(Model::Recursos::TRecursos{}), HasSubstr(R"("nc":"")"));

    std::string list;
    // The function takes a vector of entities as well as the vector of pointers used further down.
    append_json_array(list, std::vector<Model::CategMP::TCategMP>(2));
    EXPECT_EQ(list, R"([{"id":null,"categoria":""},{"id":null,"categoria":""}])");
    // The writer appends to the string it is given, so the first array has to be cleared away
    // before the next check.
    list.clear();
    append_json_array(list, std::vector<const TMVCActiveRecord*>{});
    EXPECT_EQ(list, "[]");
}

TEST(EntityJsonWriter, TextIsEscapedAndAlwaysValidUtf8) {
    TAllTypes e;
    // FF can never occur in UTF-8, and the C3 after it lacks its second byte. Each of the two
    // becomes its own replacement character, EF BF BD, instead of being dropped or merged with the
    // other.
    e.set<std::string>("Txt", std::string("tab\there \"q\" \x01 \xC3\xA7 bad:\xFF\xC3 end"));
    EXPECT_EQ(written(e, "Txt"), "\"tab\\there \\\"q\\\" \\u0001 \xC3\xA7 bad:\xEF\xBF\xBD\xEF\xBF\xBD end\"");
    // The explicit length of 5 keeps the zero byte and the x behind it; built from the pointer
    // alone, the string would end at "nul".
    e.set<std::string>("Txt", std::string("nul\0x", 5));
    EXPECT_EQ(written(e, "Txt"), "\"nul\\u0000x\"");
}

TEST(EntityJsonWriter, NumberFormat) {
    // Numbers are rounded to 15 significant digits and lose trailing zeros. Plain notation covers
    // 0.0001 up to 15 digits before the point; beyond that an exponent is used, without a plus
    // sign. Rounding comes first: 999999999999999.9 rounds up to 1E15 and so changes notation. The
    // float 1.1 shows its own error once widened, and negative zero loses its sign.
    const std::pair<double, const char*> cases[] = {
        {static_cast<float>(1.1), "1.10000002384186"},
        {12.5, "12.5"},
        {0.0, "0"},
        {-0.0, "0"},
        {100, "100"},
        {-2.5, "-2.5"},
        {1.0 / 3, "0.333333333333333"},
        {2.0 / 3, "0.666666666666667"},
        {123456789012345.0, "123456789012345"},
        {1e15, "1E15"},
        {1234567890123456789.0, "1.23456789012346E18"},
        {999999999999999.9, "1E15"},
        {0.0001, "0.0001"},
        {0.00012345, "0.00012345"},
        {0.00001, "1E-5"},
        {-1.5e-7, "-1.5E-7"},
        {1e300, "1E300"},
        {5e-324, "4.94065645841247E-324"},
    };
    for (const auto& [value, text] : cases) {
        std::string out;
        append_json_number(out, value);
        EXPECT_EQ(out, text) << value;
    }
    TAllTypes e;
    // 125000 ten-thousandths are 12.5; the -1 below is the smallest step a Currency can take and
    // stays in plain notation.
    e.set<Currency>("Cur", Currency{125000});
    EXPECT_EQ(written(e, "Cur"), "12.5");
    e.set<Currency>("Cur", Currency{-1});
    EXPECT_EQ(written(e, "Cur"), "-0.0001");
    // Written as a subtraction because 2147483648 does not fit an int, so negating that literal
    // would give a wider type.
    e.set<std::int32_t>("I32", -2147483647 - 1);
    EXPECT_EQ(written(e, "I32"), "-2147483648");
    e.set<std::uint8_t>("U8", 255);
    EXPECT_EQ(written(e, "U8"), "255");
}

TEST(EntityJsonWriter, DatesCarryTheLocalOffsetOfTheirDay) {
    auto text = [](double days) {
        std::string out;
        append_json_datetime(out, TDateTime{days});
        return out;
    };
    EXPECT_EQ(text(0), "null");
    // The fraction is the share of the day that has passed: 0.425266203704 of 86400 seconds is
    // 36743 seconds, or 10:12:23.
    EXPECT_EQ(text(40463.425266203704), "\"2010-10-12T10:12:23.000-03:00\"");
    EXPECT_EQ(text(42016.5), "\"2015-01-12T12:00:00.000-02:00\"");          // summer time then
    // The fraction is less than a tenth of a millisecond short of midnight. Rounding to
    // milliseconds must carry into the date as well, or the text would show hour 24 or the wrong
    // day.
    EXPECT_EQ(text(40463.999999999), "\"2010-10-13T00:00:00.000-03:00\"");  // rounds to the next day
    EXPECT_EQ(text(1e12), "null");                                          // outside the calendar

    // The zone changes within one process, and the same day count must now end in Z. An offset
    // remembered from the previous zone would fail here.
    use_zone("UTC");
    EXPECT_EQ(text(40463.425266203704), "\"2010-10-12T10:12:23.000Z\"");
    // -1.25 is day -1, 1899-12-29, plus a quarter of a day forward, so 06:00. Plain subtraction
    // from day 0 would give 18:00 on the day before.
    EXPECT_EQ(text(-1.25), "\"1899-12-29T06:00:00.000Z\"");  // before day 0 the time still counts forward
    use_zone("Asia/Kolkata");
    EXPECT_EQ(text(40463.5), "\"2010-10-12T12:00:00.000+05:30\"");
    use_zone("America/Sao_Paulo");

    // Written text reads back to the same instant.
    TAllTypes e, back;
    e.set<TDateTime>("When", TDateTime{40463.425266203704});
    // The other properties go through the same trip, so the reader must accept whatever the writer
    // puts out for a mostly empty entity.
    read_json(to_json(e), back);
    EXPECT_EQ(written(back, "When"), "\"2010-10-12T10:12:23.000-03:00\"");
}

// A date-time read and written back unchanged stores the same value, in every zone, at
// every date the column holds: in local mean time, whose offset has seconds, at the
// change to standard time, around summer time (a clock time skipped, a clock time
// repeated), at both ends of the range. Where an instant has the stored clock time,
// the text names that instant exactly.
TEST(EntityJsonDates, ReadAndWrittenBackTheStoredValueNeverMoves) {
    const char* zones[] = {"America/Sao_Paulo", "UTC",          "Asia/Tokyo",
                           "Europe/Amsterdam",  "Asia/Kolkata", "Africa/Monrovia"};
    const char* stored_times[] = {
        "1753-01-01 00:00:00.000", "1899-12-30 00:00:00.000", "1899-12-30 12:34:56.789", "1900-01-01 00:00:00.000",
        "1913-12-31 23:59:59.997", "1914-01-01 00:00:00.000", "1914-01-01 00:06:27.999", "1914-01-01 00:06:28.000",
        "1937-07-01 00:00:10.000",                             // Amsterdam's clock leapt 28 s at midnight
        "2018-11-04 00:00:00.000",                             // Sao Paulo's summer time began at midnight
        "2018-11-04 00:59:59.999", "2019-02-16 23:30:00.000",  // ... and ended: the hour came twice
        "2020-03-29 02:30:00.000", "2020-10-25 02:30:00.000",  // Amsterdam's summer time
        "9999-12-31 23:59:59.997"};
    for (const char* zone : zones) {
        use_zone(zone);
        for (const char* stored_text : stored_times) {
            SCOPED_TRACE(std::string(zone) + " " + stored_text);
            // The optional is dereferenced unchecked, so a text added to the list must be one that
            // the parser accepts.
            const TDateTime stored = *parse_sql_datetime(stored_text);
            TAllTypes e;
            e.set<TDateTime>("When", stored);
            // Each round starts from the entity read in the round before, so an error too small to
            // show once would add up over three.
            for (int cycle = 0; cycle < 3; ++cycle) {
                const std::string text = written(e, "When");
                TAllTypes back;
                ASSERT_NO_THROW(read_json(to_json(e), back)) << text;
                // Compared as text to the millisecond, since the day count is a floating-point
                // value and may differ in its last bits.
                EXPECT_EQ(format_sql_datetime(back.get<TDateTime>("When")), stored_text) << text;
                if (text == "null") continue;  // the zero date
                // The instant the text names, on this zone's clock.
                std::tm named{};
                int ms = 0, oh = 0, om = 0;
                char sign = 'Z';
                // A text ending in Z fills eight fields: six of date and time, the milliseconds
                // and the sign character. The offset's hours and minutes then keep their zeros.
                // With an offset all ten are filled.
                ASSERT_GE(std::sscanf(text.c_str(), "\"%d-%d-%dT%d:%d:%d.%d%c%d:%d", &named.tm_year, &named.tm_mon,
                                      &named.tm_mday, &named.tm_hour, &named.tm_min, &named.tm_sec, &ms, &sign, &oh, &om),
                          8);
                // A tm counts years from 1900 and months from 0.
                named.tm_year -= 1900;
                named.tm_mon -= 1;
                // "-03:06" gives -(3 * 3600 + 6 * 60) = -11160 seconds.
                const long offset = sign == 'Z' ? 0 : (sign == '-' ? -1 : 1) * (oh * 3600L + om * 60L);
                // timegm reads the fields as UTC, where mktime would apply the zone. Taking the
                // offset away gives the instant: 00:00:28 at -03:06 is 03:06:28 UTC, which is
                // midnight on a clock 03:06:28 behind.
                const std::time_t instant = timegm(&named) - offset;
                std::tm local{};
                ASSERT_TRUE(localtime_r(&instant, &local));
                char clock[40];
                std::snprintf(clock, sizeof clock, "%04d-%02d-%02d %02d:%02d:%02d.%03d", local.tm_year + 1900,
                              local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, ms);
                // A clock time that the zone skipped has no instant; the text then names one
                // with the offset the zone has at that clock time, and reads back as that.
                std::tm wall{};
                std::sscanf(stored_text, "%d-%d-%d %d:%d:%d", &wall.tm_year, &wall.tm_mon, &wall.tm_mday, &wall.tm_hour,
                            &wall.tm_min, &wall.tm_sec);
                wall.tm_year -= 1900;
                wall.tm_mon -= 1;
                // -1 lets mktime find out for itself whether summer time applies on that day.
                wall.tm_isdst = -1;
                const std::tm asked = wall;
                // mktime normalises its argument in place. A clock time that the zone skipped is
                // moved to one that exists, so a difference from the saved copy reveals the gap.
                std::mktime(&wall);
                const bool skipped = wall.tm_hour != asked.tm_hour || wall.tm_min != asked.tm_min ||
                                     wall.tm_sec != asked.tm_sec || wall.tm_mday != asked.tm_mday;
                // For a skipped time only the stored value compared above has to survive; no
                // instant could show that clock time here.
                if (!skipped) { EXPECT_STREQ(clock, stored_text) << text; }
                e = std::move(back);
            }
        }
    }
    use_zone("America/Sao_Paulo");
}

// Where the zone's offset has seconds, the text keeps the offset's hours and minutes and
// moves the clock time by the seconds cut off; such a text from elsewhere, and one
// naming another instant, read as the instants they name.
TEST(EntityJsonDates, OffsetsWithSecondsMoveTheWrittenClock) {
    struct Case {
        const char* zone;
        const char* stored;
        const char* text;
    };
    // Cutting the seconds off moves the clock in opposite directions. West of Greenwich, -03:06:28
    // becomes -03:06 and the clock is written 28 seconds later; east of it, +00:19:32 becomes
    // +00:19 and the clock is written 32 seconds earlier, which can reach into the previous day.
    // Offsets of whole minutes leave the clock alone.
    const Case cases[] = {
        {"America/Sao_Paulo", "1900-01-01 00:00:00.000", "\"1900-01-01T00:00:28.000-03:06\""},  // -03:06:28
        {"America/Sao_Paulo", "1913-12-31 23:59:59.997", "\"1914-01-01T00:00:27.997-03:06\""},
        {"America/Sao_Paulo", "1914-01-02 00:00:00.000", "\"1914-01-02T00:00:00.000-03:00\""},
        {"Europe/Amsterdam", "1900-01-01 00:00:00.000", "\"1899-12-31T23:59:28.000+00:19\""},  // +00:19:32
        {"Europe/Amsterdam", "1938-01-01 00:00:00.000", "\"1938-01-01T00:00:00.000+00:20\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.zone) + " " + c.stored);
        use_zone(c.zone);
        std::string out;
        append_json_datetime(out, *parse_sql_datetime(c.stored));
        EXPECT_EQ(out, c.text);
    }
    use_zone("America/Sao_Paulo");
    // Reading goes through the instant, not through the clock digits. Midnight at -03:00 is
    // 03:00:00 UTC, and on a clock 03:06:28 behind that is 23:53:32 of the day before. The first
    // row is the writer's own text for midnight and returns to exactly that.
    const std::pair<const char*, const char*> read[] = {
        {"\"1900-01-01T00:00:28.000-03:06\"", "1900-01-01 00:00:00.000"},
        {"\"1900-01-01T03:06:28.000Z\"", "1900-01-01 00:00:00.000"},
        {"\"1900-01-01T00:00:00.000-03:06\"", "1899-12-31 23:59:32.000"},  // 03:06:00 UTC
        {"\"1900-01-01T00:00:00.000-03:00\"", "1899-12-31 23:53:32.000"},
    };
    for (const auto& [json, stored] : read) {
        SCOPED_TRACE(json);
        TAllTypes e;
        read_json(std::string("{\"when\":") + json + "}", e);
        EXPECT_EQ(format_sql_datetime(e.get<TDateTime>("When")), stored);
    }
}

TEST(EntityJsonWriter, DatesAcrossThreadsAndOffsetChanges) {
    // Days around the start and end of summer time in 2014/2015, every 7 hours.
    std::vector<double> days;
    // Day 41929 is 2014-10-17. The steps after 42 and 49 hours land on 18:00 on the 18th and 01:00
    // on the 19th, one on either side of the clock change.
    for (double d = 41929; d < 41940; d += 7.0 / 24) days.push_back(d);  // October 2014
    for (double d = 42049; d < 42060; d += 7.0 / 24) days.push_back(d);  // February 2015
    auto write_all = [&] {
        std::string out;
        for (double d : days) append_json_datetime(out, TDateTime{d});
        return out;
    };
    // Written on one thread first, as the reference for the others. The three checks below make
    // sure that it holds both offsets, so that equal results cannot come from one fixed offset.
    const std::string expected = write_all();
    EXPECT_THAT(expected, HasSubstr("\"2014-10-18T18:00:00.000-03:00\""));
    EXPECT_THAT(expected, HasSubstr("\"2014-10-19T01:00:00.000-02:00\""));
    EXPECT_THAT(expected, HasSubstr("\"2015-02-22T11:00:00.000-03:00\""));
    // Sized before the threads start, because each thread keeps a reference to its own element and
    // growth would move them. The threads share only the list of days, which they just read, and
    // whatever state the date writer keeps.
    std::vector<std::string> results(4);
    std::vector<std::thread> threads;
    for (auto& r : results) threads.emplace_back([&r, &write_all] { r = write_all(); });
    for (auto& t : threads) t.join();
    for (const auto& r : results) EXPECT_EQ(r, expected);
}

TEST(EntityJsonWriter, GuidsAreBracedUpperCase) {
    TGUID g = model::guid_from_text("{0a1b2c3d-4e5f-6a7b-8c9d-0e1f2a3b4c5d}");
    // The first three groups of the text fill d1, d2 and d3 as numbers. The last two groups fill
    // the eight bytes of d4 in the order they are written, from 8c to 5d.
    EXPECT_EQ(g.d1, 0x0a1b2c3du);
    EXPECT_EQ(g.d2, 0x4e5fu);
    EXPECT_EQ(g.d3, 0x6a7bu);
    EXPECT_EQ(g.d4[0], 0x8c);
    EXPECT_EQ(g.d4[7], 0x5d);
    EXPECT_EQ(guid_to_string(g), "{0A1B2C3D-4E5F-6A7B-8C9D-0E1F2A3B4C5D}");
    EXPECT_EQ(guid_to_string(TGUID{}), "{00000000-0000-0000-0000-000000000000}");
    // In order: nothing at all, a brace left open, round brackets instead of braces, a last digit
    // that is not hexadecimal, and a plus where the first hyphen belongs.
    for (const char* bad : {"", "{0a1b2c3d-4e5f-6a7b-8c9d-0e1f2a3b4c5d", "(0a1b2c3d-4e5f-6a7b-8c9d-0e1f2a3b4c5d)",
                            "0a1b2c3d4e5f6a7b8c9d0e1f2a3b4c5g", "0a1b2c3d+4e5f-6a7b-8c9d-0e1f2a3b4c5d"})
        EXPECT_THROW(model::guid_from_text(bad), EntityJsonError) << bad;
}

}  // namespace
