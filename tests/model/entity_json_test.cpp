// The JSON form of entities: writer, number and date formats, and the reader's
// table of what each JSON value does to each value type.
#include "model/entity_json.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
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
    setenv("TZ", zone, 1);
    tzset();
}
const bool zone_fixed = (use_zone("America/Sao_Paulo"), true);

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
    e.set<Currency>("Cur", Currency{70000});
    e.set<bool>("Flag", true);
    e.set<TDateTime>("When", TDateTime{40000});  // 2009-07-06
    e.set<TGUID>("G", model::guid_from_text(preset_guid));
    return e;
}

// The JSON that one property of the entity is written as.
std::string written(const TAllTypes& e, const std::string& property) {
    const std::string json = to_json(e);
    const std::string key = "\"" +
                            std::string(e.entity_class().members()[e.entity_class().find_property(property)].json_key) +
                            "\":";
    const auto at = json.find(key) + key.size();
    std::size_t end = at, depth = 0;
    for (bool in_string = false; end < json.size(); ++end) {
        const char c = json[end];
        if (in_string) {
            if (c == '\\') ++end;
            else if (c == '"') in_string = false;
        } else if (c == '"') in_string = true;
        else if (c == '{' || c == '[') ++depth;
        else if (c == '}' || c == ']') {
            if (depth == 0) break;
            --depth;
        } else if (c == ',' && depth == 0) break;
    }
    return json.substr(at, end - at);
}

// One cell of the reader's table: a property given a JSON value ends with the written
// value `result`, or fails with `status` and a message containing `result`.
struct Cell {
    const char* property;
    const char* json;
    int status;  // 0: read succeeds
    const char* result;
};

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
    // integers: low bits remain
    {"U8", "300", 0, "44"},
    {"U8", "\"300\"", 0, "44"},
    {"U8", "\"-1\"", 0, "255"},
    {"U8", "4294967340", 0, "44"},
    {"U8", "3.0", 400, "[Expected: uint8, Actual: Float]"},
    {"U8", "true", 400, "Actual: Bool]"},
    {"U8", "\"3x\"", 400, "Actual: String]"},
    {"U8", "null", 0, "7"},
    {"U8", "[]", 0, "7"},
    {"U8", "{}", 0, "7"},
    {"I16", "70000", 0, "4464"},
    {"I16", "\"40000\"", 0, "-25536"},
    {"I16", "-32768", 0, "-32768"},
    {"I32", "-123456789", 0, "-123456789"},
    {"I32", "4294967297", 0, "1"},
    {"I32", "18446744073709551615", 0, "-1"},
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
    {"When", "1e10", 400, "out of range"},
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
        TAllTypes e = preset();
        const std::string key(TAllTypes::Class().members()[TAllTypes::Class().find_property(cell.property)].json_key);
        const std::string body = "{\"" + key + "\": " + cell.json + "}";
        SCOPED_TRACE(body);
        if (cell.status == 0) {
            ASSERT_NO_THROW(read_json(body, e));
            EXPECT_EQ(written(e, cell.property), cell.result);
        } else {
            try {
                read_json(body, e);
                ADD_FAILURE() << "read succeeded";
            } catch (const EntityJsonError& err) {
                EXPECT_EQ(err.status(), cell.status);
                EXPECT_THAT(err.what(), HasSubstr(cell.result));
            }
        }
    }
}

TEST(EntityJsonReader, KeysMatchExactlyAndTheFirstOfDuplicatesWins) {
    Model::Bancos::TBancos b;
    read_json(R"({"IdBanco": 5, "NomeBanco": "x"})", b);
    EXPECT_FALSE(b.get<NullableInt32>("IdBanco").HasValue());
    EXPECT_EQ(b.get<std::string>("NomeBanco"), "");
    read_json(R"({"idbanco": 5, "banco": "001", "banco": "002", "tablename": "x", "primarykeyisautogenerated": 1})", b);
    EXPECT_EQ(b.get<NullableInt32>("IdBanco").value, 5);
    EXPECT_EQ(b.get<std::string>("Banco"), "001");
    read_json(R"({"idbanco": null})", b);
    EXPECT_FALSE(b.get<NullableInt32>("IdBanco").HasValue());
    EXPECT_EQ(b.get<std::string>("Banco"), "001");  // missing keys leave properties alone

    // A rejected duplicate is never looked at; the first bad value in property order fails.
    TAllTypes e;
    EXPECT_NO_THROW(read_json(R"({"i32": 1, "i32": true})", e));
    EXPECT_EQ(e.get<std::int32_t>("I32"), 1);
    try {
        read_json(R"({"flag": 1.5, "u8": "x"})", e);
        FAIL();
    } catch (const EntityJsonError& err) { EXPECT_THAT(err.what(), HasSubstr("\"u8\"")); }
}

TEST(EntityJsonReader, TextKeepsEscapesAndUnicode) {
    TAllTypes e;
    read_json(R"({"txt": "a\"b\\c\n\u00e7\u00e3o \ud83d\ude00 /"})", e);
    EXPECT_EQ(e.get<std::string>("Txt"), "a\"b\\c\n\xC3\xA7\xC3\xA3o \xF0\x9F\x98\x80 /");
    EXPECT_EQ(written(e, "Txt"), "\"a\\\"b\\\\c\\n\xC3\xA7\xC3\xA3o \xF0\x9F\x98\x80 /\"");
}

struct BodyError {
    const char* body;
    bool bulk;
    int status;
    const char* message;
};

TEST(EntityJsonReader, BodyErrors) {
    const std::string hint =
        "Cannot deserialize non object type in Model.Bancos.TBancos. [HINT] Move data structure to objects or use "
        "manual deserialization.";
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
            EXPECT_THAT(err.what(), StartsWith(c.message));
        }
    }
}

TEST(EntityJsonReader, NestingIsBoundedAt64Levels) {
    auto nested = [](std::size_t depth) {
        // The body object is level 1; the text property holds the rest.
        return "{\"banco\":" + std::string(depth - 1, '[') + std::string(depth - 1, ']') + "}";
    };
    Model::Bancos::TBancos b;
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
    try {
        (void)read_json_list<Model::Bancos::TBancos>(deep);
        FAIL();
    } catch (const EntityJsonError& err) { EXPECT_EQ(err.status(), 500); }
}

TEST(EntityJsonReader, BulkBodiesFillFreshEntitiesInOrder) {
    EXPECT_TRUE(read_json_list<Model::Bancos::TBancos>("[]").empty());
    const auto list = read_json_list<Model::Bancos::TBancos>(R"([{"banco":"001","idbanco":3},{"banco":"002"},{}])");
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0]->get<std::string>("Banco"), "001");
    EXPECT_EQ(list[0]->get<NullableInt32>("IdBanco").value, 3);
    EXPECT_EQ(list[1]->get<std::string>("Banco"), "002");
    EXPECT_FALSE(list[1]->get<NullableInt32>("IdBanco").HasValue());
    EXPECT_EQ(to_json(*list[2]), to_json(Model::Bancos::TBancos{}));
    // A bad value in a later item fails the whole body.
    EXPECT_THROW((void)read_json_list<Model::Bancos::TBancos>(R"([{"banco":"001"},{"banco":5}])"), EntityJsonError);
}

TEST(EntityJsonWriter, FreshEntityWritesEveryPropertyInOrder) {
    EXPECT_EQ(to_json(Model::Bancos::TBancos{}),
              R"({"idbanco":null,"banco":"","nomebanco":"","agencia":"","dac_agencia":"","conta":"","dac_banco":"",)"
              R"("carteira":"","dac_agconta":"","pre_multa_dia":"","pos_multa_dia":"","obs_line2":"","obs_line3":"",)"
              R"("obs_line4":"","multa_dia":0,"reduzido_confirp":"","blayout":"","cd_portador":"","tipo_conta":"",)"
              R"("rateio":false,"prefixo_rateio":"","cd_historico":"","cd_tipo_de_paga":"","ativa":false,)"
              R"("codigoempresa":"","seriecheque":"","saldoatualconta":0,"saldoconta":0,"saldoaplicacao":0,)"
              R"("tipo_portador":0,"hist_notas":"","hist_nfs":"","codigotransmissao":"","complemento":"",)"
              R"("convenio":"","diasposvcto":0,"diavcto":0,"valormenor":0,"basemenor":0,"base_vcto":0,"darf_code":""})");
    EXPECT_EQ(to_json(TAllTypes{}),
              R"({"id":null,"txt":"","u8":0,"i16":0,"i32":0,"f32":0,"f64":0,"cur":0,"flag":false,"when":null,)"
              R"("g":"{00000000-0000-0000-0000-000000000000}"})");
    EXPECT_THAT(to_json(Model::Estados::TEstados{}), StartsWith(R"({"iduf":null,"idmk":0,)"));
    EXPECT_THAT(to_json(Model::Maquinas::TMaquinas{}), StartsWith(R"({"idsetor":0,"idmaq":null,)"));
    EXPECT_EQ(to_json(Model::CategMP::TCategMP{}), R"({"id":null,"categoria":""})");
    EXPECT_THAT(
        to_json(Model::Bairros::TBairros{}),
        HasSubstr(R"("num_distrito":0,"bai_nu_sequencial":0,"ufe_sg":"","loc_nu_sequencial":0,"nome_distrito":"")"));
    EXPECT_THAT(to_json(Model::Recursos::TRecursos{}),
                StartsWith(R"({"idsetor":0,"coder":0,"recap":"","idccustor":0,"idrec":null,)"));
    EXPECT_THAT(to_json(Model::Recursos::TRecursos{}), HasSubstr(R"("nc":"")"));

    std::string list;
    append_json_array(list, std::vector<Model::CategMP::TCategMP>(2));
    EXPECT_EQ(list, R"([{"id":null,"categoria":""},{"id":null,"categoria":""}])");
    list.clear();
    append_json_array(list, std::vector<const TMVCActiveRecord*>{});
    EXPECT_EQ(list, "[]");
}

TEST(EntityJsonWriter, TextIsEscapedAndAlwaysValidUtf8) {
    TAllTypes e;
    e.set<std::string>("Txt", std::string("tab\there \"q\" \x01 \xC3\xA7 bad:\xFF\xC3 end"));
    EXPECT_EQ(written(e, "Txt"), "\"tab\\there \\\"q\\\" \\u0001 \xC3\xA7 bad:\xEF\xBF\xBD\xEF\xBF\xBD end\"");
    e.set<std::string>("Txt", std::string("nul\0x", 5));
    EXPECT_EQ(written(e, "Txt"), "\"nul\\u0000x\"");
}

TEST(EntityJsonWriter, NumberFormat) {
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
    e.set<Currency>("Cur", Currency{125000});
    EXPECT_EQ(written(e, "Cur"), "12.5");
    e.set<Currency>("Cur", Currency{-1});
    EXPECT_EQ(written(e, "Cur"), "-0.0001");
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
    EXPECT_EQ(text(40463.425266203704), "\"2010-10-12T10:12:23.000-03:00\"");
    EXPECT_EQ(text(42016.5), "\"2015-01-12T12:00:00.000-02:00\"");          // summer time then
    EXPECT_EQ(text(40463.999999999), "\"2010-10-13T00:00:00.000-03:00\"");  // rounds to the next day
    EXPECT_EQ(text(1e12), "null");                                          // outside the calendar

    use_zone("UTC");
    EXPECT_EQ(text(40463.425266203704), "\"2010-10-12T10:12:23.000Z\"");
    EXPECT_EQ(text(-1.25), "\"1899-12-29T06:00:00.000Z\"");  // before day 0 the time still counts forward
    use_zone("Asia/Kolkata");
    EXPECT_EQ(text(40463.5), "\"2010-10-12T12:00:00.000+05:30\"");
    use_zone("America/Sao_Paulo");

    // Written text reads back to the same instant.
    TAllTypes e, back;
    e.set<TDateTime>("When", TDateTime{40463.425266203704});
    read_json(to_json(e), back);
    EXPECT_EQ(written(back, "When"), "\"2010-10-12T10:12:23.000-03:00\"");
}

TEST(EntityJsonWriter, DatesAcrossThreadsAndOffsetChanges) {
    // Days around the start and end of summer time in 2014/2015, every 7 hours.
    std::vector<double> days;
    for (double d = 41929; d < 41940; d += 7.0 / 24) days.push_back(d);  // October 2014
    for (double d = 42049; d < 42060; d += 7.0 / 24) days.push_back(d);  // February 2015
    auto write_all = [&] {
        std::string out;
        for (double d : days) append_json_datetime(out, TDateTime{d});
        return out;
    };
    const std::string expected = write_all();
    EXPECT_THAT(expected, HasSubstr("\"2014-10-18T18:00:00.000-03:00\""));
    EXPECT_THAT(expected, HasSubstr("\"2014-10-19T01:00:00.000-02:00\""));
    EXPECT_THAT(expected, HasSubstr("\"2015-02-22T11:00:00.000-03:00\""));
    std::vector<std::string> results(4);
    std::vector<std::thread> threads;
    for (auto& r : results) threads.emplace_back([&r, &write_all] { r = write_all(); });
    for (auto& t : threads) t.join();
    for (const auto& r : results) EXPECT_EQ(r, expected);
}

TEST(EntityJsonWriter, GuidsAreBracedUpperCase) {
    TGUID g = model::guid_from_text("{0a1b2c3d-4e5f-6a7b-8c9d-0e1f2a3b4c5d}");
    EXPECT_EQ(g.d1, 0x0a1b2c3du);
    EXPECT_EQ(g.d2, 0x4e5fu);
    EXPECT_EQ(g.d3, 0x6a7bu);
    EXPECT_EQ(g.d4[0], 0x8c);
    EXPECT_EQ(g.d4[7], 0x5d);
    EXPECT_EQ(guid_to_string(g), "{0A1B2C3D-4E5F-6A7B-8C9D-0E1F2A3B4C5D}");
    EXPECT_EQ(guid_to_string(TGUID{}), "{00000000-0000-0000-0000-000000000000}");
    for (const char* bad : {"", "{0a1b2c3d-4e5f-6a7b-8c9d-0e1f2a3b4c5d", "(0a1b2c3d-4e5f-6a7b-8c9d-0e1f2a3b4c5d)",
                            "0a1b2c3d4e5f6a7b8c9d0e1f2a3b4c5g", "0a1b2c3d+4e5f-6a7b-8c9d-0e1f2a3b4c5d"})
        EXPECT_THROW(model::guid_from_text(bad), EntityJsonError) << bad;
}

}  // namespace
