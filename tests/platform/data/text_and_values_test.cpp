// Statement scanning, date-time and GUID text forms, SQL Server type names, value
// conversions.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>

#include "platform/data/field_types.hpp"
#include "platform/data/query.hpp"
#include "platform/data/sql_markers.hpp"
#include "platform/data/value_types.hpp"

namespace tovrel::data {
namespace {

// Copies the scanned names, in the order they stand in the text and with repeats kept, into
// strings that outlive the scan's result, so a test can compare them with a plain list.
std::vector<std::string> marker_names(std::string_view sql) {
    std::vector<std::string> names;
    for (const auto& m : scan_param_markers(sql)) names.emplace_back(m.name);
    return names;
}

TEST(ParamMarkers, FoundOutsideLiteralsQuotedNamesAndComments) {
    struct Case {
        const char* sql;
        std::vector<std::string> names;
    };
    const Case cases[] = {
        {"SELECT * FROM [Bancos] WHERE IdBanco= :IdBanco", {"IdBanco"}},
        {"UPDATE t SET a=:A, b=:b WHERE k=:K", {"A", "b", "K"}},
        {"SELECT ':no', N'it''s :no', [odd:name], \"x:y\" FROM t WHERE a=:yes", {"yes"}},
        {"SELECT 1 -- :comment\n, :after", {"after"}},
        {"SELECT /* outer /* :inner */ :still */ :real", {"real"}},
        {"SELECT a::b, :p", {"p"}},
        {"INSERT INTO [Peças] (Preço) values (:Preço)", {"Preço"}},
        {"x=:Id and y=:id", {"Id", "id"}},
        {"SELECT ':unterminated", {}},
        {"trailing :", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(marker_names(c.sql), c.names) << c.sql;
}

TEST(ParamMarkers, OffsetsCoverColonAndName) {
    const std::string sql = "a=:Id1 and b=:X";
    const auto markers = scan_param_markers(sql);
    // ASSERT rather than EXPECT, since the lines below index both markers and must not run on a
    // shorter list.
    ASSERT_EQ(markers.size(), 2u);
    // The offset is that of the colon and the length counts it: ":Id1" starts at 2 with length 4,
    // ":X" at 13 with length 2. Code that replaces a marker in the text can therefore cut exactly
    // this range.
    EXPECT_EQ(sql.substr(markers[0].offset, markers[0].length), ":Id1");
    EXPECT_EQ(sql.substr(markers[1].offset, markers[1].length), ":X");
}

TEST(SplitStatements, SplitsAtTopLevelSemicolonsOnly) {
    EXPECT_EQ(split_statements("INSERT INTO t(a) values (:a);SELECT SCOPE_IDENTITY() as Id"),
              (std::vector<std::string_view>{"INSERT INTO t(a) values (:a)", "SELECT SCOPE_IDENTITY() as Id"}));
    // Pieces are trimmed and blank ones dropped, so the lone " ; " in the middle adds nothing. The
    // semicolons in the literal, the bracketed name and the line comment do not split; the comment
    // stays in its piece and only the newline after it goes.
    EXPECT_EQ(split_statements("SELECT ';' ; ; SELECT [a;b] -- ;\n"),
              (std::vector<std::string_view>{"SELECT ';'", "SELECT [a;b] -- ;"}));
    EXPECT_TRUE(split_statements("  ;  ").empty());
}

// What may run twice after a lost link: a single query that only reads. Anything that
// writes, runs other code, changes the session or holds a second statement may not, nor
// a text that is not a query at all; words inside literals, quoted names and comments
// do not count.
TEST(ReadsOnly, OneQueryThatOnlyReads) {
    const std::pair<const char*, bool> cases[] = {
        {"SELECT IdBanco, Banco FROM [Bancos] WHERE IdBanco = :Id", true},
        {"  -- a comment\n /* another */ select 1 AS one;", true},
        {"WITH x AS (SELECT 1 AS a) SELECT a FROM x", true},
        {"SELECT COUNT(*) FROM Pecas WITH (UPDLOCK, HOLDLOCK) WHERE IdPeca = :Id", true},
        {"SELECT a FROM t ORDER BY a OFFSET 10 ROWS FETCH NEXT 10 ROWS ONLY", true},
        {"SELECT 'INSERT; DELETE' AS [UPDATE], \"EXEC\" FROM t -- DROP TABLE t", true},
        {"SELECT @@IDENTITY, #t.a FROM #t", true},
        {"INSERT INTO t(a) VALUES (:a);SELECT SCOPE_IDENTITY() AS Id", false},
        {"UPDATE t SET a = 1", false},
        {"SELECT a INTO #copy FROM t", false},
        {"WITH x AS (SELECT a FROM t) DELETE FROM x", false},
        {"WITH x AS (SELECT a FROM t) UPDATE x SET a = 2", false},
        {"SELECT 1 DELETE FROM t", false},  // two statements without a ';'
        {"SELECT 1 DISABLE TRIGGER tr ON t", false},
        {"SELECT 1 RECEIVE TOP (1) * FROM fila", false},
        {"SELECT 1; SELECT 2", false},
        {"SELECT NEXT VALUE FOR seq", false},
        {"SELECT a FROM t FOR UPDATE", false},
        {"EXEC proc", false},
        {"exec('SELECT 1')", false},
        {"SET NOCOUNT ON SELECT 1", false},
        {"DECLARE @a int SELECT @a", false},
        {"SELECT 1 WAITFOR DELAY '00:00:05'", false},
        {"SELECT * FROM OPENQUERY(srv, 'DELETE FROM t')", false},
        {"(SELECT 1)", true},
        {"MERGE t USING s ON 1 = 1 WHEN MATCHED THEN DELETE;", false},
        {"BEGIN TRANSACTION", false},
        {"", false},
        {"-- nothing\n", false},
        // A byte past ASCII outside a literal, a quoted name or a comment is nothing it can
        // read: U+3000 (a blank to some servers) between two statements, a letter in a name.
        {"SELECT 1\u3000DELETE FROM t", false},
        {"SELECT 1\u00A0DELETE FROM t", false},
        {"SELECT Pe\u00E7a FROM t", false},
        {"SELECT N'\u3000' AS [Pe\u00E7a] FROM t -- \u00A0", true},
        {"SELECT \"Pe\u00E7a\" /* \u3000 */ FROM t", true},
    };
    for (const auto& [sql, reads] : cases) EXPECT_EQ(reads_only(sql), reads) << sql;
}

TEST(DateTimeText, RoundTripsAndKnownDays) {
    // Days count from 1899-12-30, so 1900-01-01 is day 2, and a date alone has no fraction.
    EXPECT_EQ(encode_date_time({1899, 12, 30}).days, 0.0);
    EXPECT_EQ(encode_date_time({1900, 1, 1}).days, 2.0);
    EXPECT_EQ(encode_date_time({2024, 2, 29}).days, 45351.0);
    EXPECT_EQ(format_sql_datetime(TDateTime{0}), "1899-12-30 00:00:00.000");
    // Before the epoch the whole part counts back but the fraction still counts forward within the
    // day: -1.25 is day -1 (1899-12-29) plus a quarter of a day, 06:00. Plain addition would give
    // 18:00 on the 28th.
    EXPECT_EQ(format_sql_datetime(TDateTime{-1.25}), "1899-12-29 06:00:00.000");
    // A time that rounds up to midnight moves on to the next calendar day, before the
    // epoch as after it (there the time of day counts away from zero).
    const double just_before_midnight = 1.0 - 0.2 / 86400000.0;
    // The fraction lies 0.2 ms short of midnight, so rounding to whole milliseconds gives 24:00
    // and has to carry into the date: day 2 becomes day 3, 1900-01-02.
    EXPECT_EQ(format_sql_datetime(TDateTime{2.0 + just_before_midnight}), "1900-01-02 00:00:00.000");
    EXPECT_EQ(format_sql_datetime(TDateTime{-1.0 - just_before_midnight}), "1899-12-30 00:00:00.000");
    // Day -2 (1899-12-28) at almost midnight carries forward to the 29th. Rounding the number
    // itself would give -3, the 27th, which is the wrong direction.
    EXPECT_EQ(format_sql_datetime(TDateTime{-2.0 - just_before_midnight}), "1899-12-29 00:00:00.000");
    for (const char* text :
         {"2024-02-29 23:59:59.999", "1753-01-01 00:00:00.000", "9999-12-31 12:30:00.500", "1899-12-29 06:00:00.000"}) {
        auto parsed = parse_sql_datetime(text);
        // Stops the test here on a refused text, because the next line dereferences the optional.
        ASSERT_TRUE(parsed) << text;
        EXPECT_EQ(format_sql_datetime(*parsed), text);
    }
}

TEST(DateTimeText, AcceptsShortFormsAndRejectsNonsense) {
    EXPECT_EQ(format_sql_datetime(*parse_sql_datetime("2023-05-06")), "2023-05-06 00:00:00.000");
    EXPECT_EQ(format_sql_datetime(*parse_sql_datetime("2023-05-06T07:08")), "2023-05-06 07:08:00.000");
    // Only milliseconds are kept: the seven decimals .1234567 come back as .123.
    EXPECT_EQ(format_sql_datetime(*parse_sql_datetime("2023-05-06 07:08:09.1234567")), "2023-05-06 07:08:09.123");
    // Refused for, in turn: no text, one-digit month and day, a day and then a month the calendar
    // lacks, hour 24, a trailing letter, a decimal point without digits, and no date at all.
    for (const char* bad :
         {"", "2023-5-6", "2023-02-30", "2023-13-01", "2023-05-06 24:00", "2023-05-06x", "2023-05-06 07:08:09.", "abc"})
        EXPECT_FALSE(parse_sql_datetime(bad)) << bad;
}

TEST(GuidText, UpperCaseWithOrWithoutBraces) {
    const auto g = parse_guid("{6f9619ff-8b86-d011-b42d-00c04fc964ff}");
    ASSERT_TRUE(g);
    EXPECT_EQ(guid_to_string(*g), "{6F9619FF-8B86-D011-B42D-00C04FC964FF}");
    EXPECT_EQ(guid_to_string(*g, false), "6F9619FF-8B86-D011-B42D-00C04FC964FF");
    // Compares two optionals; g is known to hold a value, so a refused text would fail here too.
    // Braces and letter case leave no trace in the parsed GUID.
    EXPECT_EQ(parse_guid("6F9619FF-8B86-D011-B42D-00C04FC964FF"), g);
    // An opening brace needs its closing one, the hyphens are required, and G is no hex digit.
    for (const char* bad : {"", "{6F9619FF-8B86-D011-B42D-00C04FC964FF", "6F9619FF8B86D011B42D00C04FC964FF",
                            "6F9619FF-8B86-D011-B42D-00C04FC964FG"})
        EXPECT_FALSE(parse_guid(bad)) << bad;
}

TEST(FieldTypes, SqlServerTypeNamesAndNumbering) {
    using enum TFieldType;
    // Letter case is ignored, and so is a size in parentheses, except (max), which turns nvarchar
    // from a string into a memo and makes varbinary a blob. A name outside the known list, such as
    // "integer", gives ftUnknown and no error.
    const std::pair<const char*, TFieldType> cases[] = {
        {"int", ftInteger},
        {"INT", ftInteger},
        {"smallint", ftSmallint},
        {"tinyint", ftByte},
        {"bigint", ftLargeint},
        {"bit", ftBoolean},
        {"float", ftFloat},
        {"real", ftSingle},
        {"money", ftCurrency},
        {"decimal(18,4)", ftFMTBcd},
        {"numeric", ftFMTBcd},
        {"datetime", ftDateTime},
        {"date", ftDate},
        {"time", ftTime},
        {"nvarchar(50)", ftWideString},
        {"nvarchar(max)", ftWideMemo},
        {"varchar", ftString},
        {"ntext", ftWideMemo},
        {"uniqueidentifier", ftGuid},
        {"varbinary(max)", ftBlob},
        {"integer", ftUnknown},
        {"", ftUnknown},
    };
    for (const auto& [name, type] : cases) EXPECT_EQ(field_type_of_sqlserver_type(name), type) << name;
    // Pins the enumerators' numeric values: inserting or moving one ahead of these shifts the
    // numbers and fails here.
    EXPECT_EQ(static_cast<int>(ftGuid), 35);
    EXPECT_EQ(static_cast<int>(ftWideMemo), 39);
    EXPECT_EQ(static_cast<int>(ftSingle), 51);
    EXPECT_EQ(field_type_name(ftFMTBcd), "ftFMTBcd");
}

TEST(ValueConversions, BetweenKinds) {
    // Currency holds ten-thousandths: 125000 / 10000 is 12.5, and -30000 is -3 with no trailing
    // zeros or decimal point.
    EXPECT_EQ(value_as_string(DataValue{Currency{125000}}), "12.5");
    EXPECT_EQ(value_as_string(DataValue{Currency{-30000}}), "-3");
    EXPECT_EQ(value_as_string(DataValue{true}), "True");
    EXPECT_EQ(value_as_string(DataValue{0.1}), "0.1");
    // An empty value converts without an error to the kind's zero: empty text here, 0 and the
    // all-zero GUID below.
    EXPECT_EQ(value_as_string(DataValue{}), "");
    EXPECT_EQ(value_as_int64(DataValue{std::string(" 42 ")}), 42);
    EXPECT_EQ(value_as_int64(DataValue{2.5}), 2);  // half to even
    EXPECT_EQ(value_as_int64(DataValue{}), 0);
    EXPECT_DOUBLE_EQ(value_as_double(DataValue{std::string("1.25")}), 1.25);
    // 1.23456 is 12345.6 ten-thousandths, rounded to 12346.
    EXPECT_EQ(value_as_currency(DataValue{1.23456}).scaled, 12346);
    EXPECT_TRUE(value_as_bool(DataValue{std::int64_t{2}}));
    EXPECT_FALSE(value_as_bool(DataValue{std::string("False")}));
    EXPECT_EQ(value_as_datetime(DataValue{std::string("1900-01-01")}).days, 2.0);
    EXPECT_EQ(value_as_guid(DataValue{}), TGUID{});
}

TEST(ValueConversions, BadTextFailsWithTheValueInTheMessage) {
    // A try block instead of EXPECT_THROW, since the message is checked as well; FAIL reports a
    // conversion that did not throw.
    try {
        value_as_int64(DataValue{std::string("abc")});
        FAIL();
    } catch (const EDatabaseError& e) { EXPECT_STREQ(e.what(), "'abc' is not a valid integer value"); }
    // The decimal separator is a point, so a comma is refused, and so is "nan", which common
    // number parsers accept.
    EXPECT_THROW(value_as_double(DataValue{std::string("1,5")}), EDatabaseError);
    EXPECT_THROW(value_as_double(DataValue{std::string("nan")}), EDatabaseError);
    EXPECT_THROW(value_as_int64(DataValue{std::string("99999999999999999999")}), EDatabaseError);
    // A number past an integer's range is refused, never cut to its width.
    for (const double past : {9223372036854775808.0, -1e300, std::nan("")})
        EXPECT_THROW(value_as_int64(DataValue{past}), EDatabaseError) << past;
    // -2^63 is the lowest 64-bit integer and exact as a double, so it converts, while +2^63, the
    // first value of the loop above, is one past the highest.
    EXPECT_EQ(value_as_int64(DataValue{-9223372036854775808.0}), std::numeric_limits<std::int64_t>::min());
    try {
        // 4294967297 is 2^32 + 1: cut to 32 bits it would silently become 1.
        value_as_int32(DataValue{std::int64_t{4294967297}});
        FAIL();
    } catch (const EDatabaseError& e) { EXPECT_STREQ(e.what(), "'4294967297' is outside the integer range"); }
    EXPECT_THROW(value_as_int32(DataValue{std::string("-2147483649")}), EDatabaseError);
    EXPECT_EQ(value_as_int32(DataValue{std::string("-2147483648")}), std::numeric_limits<std::int32_t>::min());
    TFDParam p("P");
    // 2^31 is one past the highest 32-bit integer. The parameter accepts it as a large integer,
    // and it is the narrower read that refuses.
    p.AsLargeInt(2147483648);
    EXPECT_THROW(p.AsInteger(), EDatabaseError);
    EXPECT_THROW(value_as_bool(DataValue{std::string("yes")}), EDatabaseError);
    EXPECT_THROW(value_as_datetime(DataValue{std::string("2023-02-30")}), EDatabaseError);
    EXPECT_THROW(value_as_guid(DataValue{std::string("nope")}), EDatabaseError);
}

// Amounts in text and as other kinds become Currency exactly up to its limits; past
// them, or as no number at all, they are refused with the value in the message.
TEST(ValueConversions, CurrencyExactToItsLimits) {
    struct Case {
        DataValue value;
        std::optional<std::int64_t> scaled;  // empty: refused
    };
    using S = std::string;
    // The limits are those of a 64-bit count of ten-thousandths. Rounding comes before the range
    // check: ...5807|4 rounds down and fits, ...5808|5 rounds away from zero to ...5809 and is
    // refused. 2^53 + 1 has no exact double, so text must not pass through one. Whole numbers are
    // multiplied by 10000: 922337203685477 still fits, while 922337203685478 gives
    // 9223372036854780000, above the maximum 9223372036854775807.
    const Case cases[] = {
        {S("922337203685477.5807"), INT64_MAX},
        {S("-922337203685477.5808"), INT64_MIN},
        {S(" 900719925474.0993 "), 9007199254740993},  // 2^53 + 1 ten-thousandths
        {S("+1.23455"), 12346},                        // past four decimals: half away from zero
        {S("-1.23455"), -12346},
        {S("-1.234549999"), -12345},
        {S("922337203685477.58074"), INT64_MAX},
        {S(".5"), 5000},
        {S("5."), 50000},
        {S("1.5e3"), 15000000},
        {S("922337203685477.5808"), std::nullopt},
        {S("-922337203685477.58085"), std::nullopt},
        {S("99999999999999999999999999"), std::nullopt},
        {S("1e300"), std::nullopt},
        {std::int64_t{922337203685477}, 9223372036854770000},
        {std::int64_t{922337203685478}, std::nullopt},
        {std::int64_t{INT64_MIN}, std::nullopt},
        {-1e300, std::nullopt},
        {9.3e14, std::nullopt},
        {std::nan(""), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(value_as_string(c.value));
        if (c.scaled) {
            EXPECT_EQ(value_as_currency(c.value).scaled, *c.scaled);
            continue;
        }
        try {
            value_as_currency(c.value);
            // ADD_FAILURE, unlike FAIL, does not leave the test, so the remaining rows still run.
            ADD_FAILURE() << "converted";
        } catch (const EDatabaseError& e) {
            EXPECT_NE(std::string(e.what()).find("' is outside the currency range"), std::string::npos) << e.what();
        }
    }
    // These are no numbers rather than numbers too large: the parser returns nothing, and the
    // conversion turns that into an exception.
    for (const char* text : {"", "-", ".", "1.2.3", "12a", "--1"}) {
        EXPECT_FALSE(parse_currency(text)) << text;
        EXPECT_THROW(value_as_currency(DataValue{std::string(text)}), EDatabaseError) << text;
    }
}

TEST(Params, OnePerDistinctNameKeepingValuesAcrossTexts) {
    TFDParams params;
    params.rebuild("a=:Id and b=:id and c=:Other");
    ASSERT_EQ(params.Count(), 2u);
    // Names match without letter case, so :Id and :id share one parameter, which keeps the first
    // spelling.
    EXPECT_EQ(params[0].Name(), "Id");
    params.ParamByName("ID").AsInteger(5);
    params.ParamByName("other").SetNull(TFieldType::ftInteger);
    // The new text drops Other along with its value, while Id keeps its 5 although it is now
    // spelled "id".
    params.rebuild("x=:id");
    ASSERT_EQ(params.Count(), 1u);
    EXPECT_EQ(params[0].AsInteger(), 5);
    try {
        params.ParamByName("Other");
        FAIL();
    } catch (const EDatabaseError& e) { EXPECT_STREQ(e.what(), "Parameter 'Other' not found"); }
}

// Short lists are searched in place and long ones through an index: both find every
// name without letter case, once per name, and keep values across texts, also when a
// list grows from one kind to the other or shrinks back.
TEST(Params, ShortAndLongListsFindAndKeepAlike) {
    // For 3 and "P" this gives "x in (:P0,:P1,:P2, :P0)": three distinct names in four places.
    const auto text_of = [](int distinct, const char* spelling) {
        std::string text = "x in (";
        for (int i = 0; i < distinct; ++i) text += std::string(i ? "," : "") + ":" + spelling + std::to_string(i);
        return text + ", :" + spelling + "0)";  // the first once more
    };
    TFDParams params;
    int last = 0;
    // Sizes grow and shrink, and the spelling alternates between "P" and "p" at each step, so kept
    // values also have to survive a change of letter case.
    for (const int distinct : {3, 40, 15, 16, 17, 2}) {
        SCOPED_TRACE(distinct);
        params.rebuild(text_of(distinct, distinct % 2 ? "P" : "p"));
        ASSERT_EQ(params.Count(), static_cast<std::size_t>(distinct));
        EXPECT_EQ(params.Places(), static_cast<std::size_t>(distinct + 1));
        for (int i = 0; i < distinct; ++i) {
            TFDParam& p = params.ParamByName("p" + std::to_string(i));
            // Addresses are compared, not values: lookup by name, lookup by position and FindParam
            // must all lead to the same object, in order of first appearance.
            EXPECT_EQ(&p, &params[static_cast<std::size_t>(i)]);
            EXPECT_EQ(&p, params.FindParam("P" + std::to_string(i)));
            // Only names that the previous text had hold a value: going from 3 to 40, p0 to p2
            // still read 0, 10 and 20, and p3 onward are new. The check has to come before the
            // assignment below, which would hide a lost value.
            if (i < last) {
                EXPECT_EQ(p.AsInteger(), i * 10);  // set under the text before
            }
            p.AsInteger(i * 10);
        }
        // One past the last name. After shrinking from 40 to 15 this is p15, which existed a text
        // ago and must be gone. FindParam answers null where ParamByName throws.
        EXPECT_EQ(params.FindParam("p" + std::to_string(distinct)), nullptr);
        last = distinct;
    }
}

// A backend binds each marker looking first where it found the name last time; a stale
// place (another text, another order) still finds the right parameter, or fails by name.
TEST(Params, MarkersAreFoundWhereTheyWereLastTime) {
    TFDParams params;
    params.rebuild("a = :A and b = :B and c = :C");
    // 99 is past the three parameters, so the remembered place must be checked against the count
    // before it is used; the call then stores the place it found.
    std::size_t at = 99;
    EXPECT_EQ(&params.ForMarker("b", at), &params[1]);
    EXPECT_EQ(at, 1u);
    EXPECT_EQ(&params.ForMarker("B", at), &params[1]);
    params.rebuild("c = :C and b = :B");
    EXPECT_EQ(&params.ForMarker("b", at), &params[1]);
    // In range but wrong: place 1 now holds B. The name has to be compared too, after which C is
    // found at 0 and the place corrected.
    at = 1;
    EXPECT_EQ(&params.ForMarker("c", at), &params[0]);
    EXPECT_EQ(at, 0u);
    try {
        params.ForMarker("d", at);
        FAIL();
    } catch (const EDatabaseError& e) { EXPECT_STREQ(e.what(), "Parameter 'd' not found"); }
}

TEST(Params, TypedSettersSetTheirDataType) {
    using enum TFieldType;
    TFDParam p("p");
    p.AsWideString("x");
    EXPECT_EQ(p.DataType(), ftWideString);
    p.AsWideMemo("x");
    EXPECT_EQ(p.DataType(), ftWideMemo);
    p.AsLargeInt(1);
    EXPECT_EQ(p.DataType(), ftLargeint);
    p.AsCurrency(Currency{1});
    EXPECT_EQ(p.DataType(), ftCurrency);
    p.AsDate(TDateTime{45000.75});
    EXPECT_EQ(p.DataType(), ftDate);
    // The setter drops the time of day: 45000.75 is stored as 45000.
    EXPECT_EQ(std::get<TDateTime>(p.Value()).days, 45000.0);
    // Clearing removes the value but keeps the type, so a null can still be bound with the type
    // set last.
    p.Clear();
    EXPECT_TRUE(p.IsNull());
    EXPECT_EQ(p.DataType(), ftDate);
}

// A date-time parameter holds what SQL Server's datetime holds, on every database: one
// outside is refused with its value and the range named, and the parameter keeps what
// it had. The zero date-time (1899-12-30) is an ordinary date.
TEST(Params, DateTimesOutsideSqlServersRangeAreRefused) {
    struct Case {
        const char* text;
        bool fits;
    };
    // SQL Server's datetime counts in steps of 1/300 second, which makes .997 the last moment of a
    // day it can hold; .998 on the last day is therefore already outside.
    const Case cases[] = {
        {"1753-01-01 00:00:00.000", true},  {"1752-12-31 23:59:59.999", false}, {"0001-01-01 00:00:00.000", false},
        {"1700-06-01 12:00:00.000", false}, {"1899-12-30 00:00:00.000", true},  {"9999-12-31 23:59:59.997", true},
        {"9999-12-31 23:59:59.998", false}, {"9999-12-31 00:00:00.000", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const TDateTime value = *parse_sql_datetime(c.text);
        EXPECT_EQ(fits_sql_datetime(value), c.fits);
        TFDParam p("p");
        // A known earlier value and type, so that the checks after a refusal can tell an untouched
        // parameter from a half-changed one.
        p.AsInteger(7);
        if (c.fits) {
            p.AsDateTime(value);
            EXPECT_EQ(p.AsString(), c.text);
            continue;
        }
        try {
            p.AsDateTime(value);
            ADD_FAILURE() << "bound";
        } catch (const EDatabaseError& e) {
            EXPECT_EQ(std::string(e.what()), std::string("'") + c.text + "' is outside the datetime range " +
                                                 "1753-01-01 00:00:00.000 to 9999-12-31 23:59:59.997");
        }
        EXPECT_EQ(p.DataType(), TFieldType::ftInteger);
        EXPECT_EQ(p.AsInteger(), 7);
    }
    // A date keeps its day: the last day of the range stays, whatever its time.
    TFDParam date("d");
    // The time is cut off before the range is checked: as a date-time, 23:59:59.999 on this day
    // would be refused.
    date.AsDate(*parse_sql_datetime("9999-12-31 23:59:59.999"));
    EXPECT_EQ(date.AsString(), "9999-12-31 00:00:00.000");
    EXPECT_THROW(date.AsDate(*parse_sql_datetime("1752-12-31 23:59:59.000")), EDatabaseError);
    // 2958466 is the day after 9999-12-31 and -53689 the day before 1753-01-01. NaN compares false
    // with both limits, so a test for "below or above" alone would let it through.
    for (const double days : {std::nan(""), 1e300, -1e300, 2958466.0, -53689.0})
        EXPECT_FALSE(fits_sql_datetime(TDateTime{days})) << days;
}

}  // namespace
}  // namespace tovrel::data
