/*
 * Exercises the list builder that turns a ListProfile and the request's query parameters into one
 * SQL statement with bound values. The tests follow the path of a request: reading parameters,
 * page size and offset, turning given keys into conditions, assembling the text, then run_list,
 * which passes the statement to a fetch callback and the rows to a render callback. No database is
 * involved; the callbacks are lambdas and the SQL is compared as text. Most tests copy postal_list
 * and change the copy, so that profile must keep its values. Values from search keys are expected
 * as :p1, :p2 and so on, beside the text.
 */
#include "controllers/hand_built_list.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace {
using namespace tovrel;
using namespace tovrel::controllers;
using Value = persistence::TParamValue;

// The declaration order of the columns is the order of the default select list, "IdCep, Cep,
// Rate", which many expected statements below spell out.
TOVREL_ENTITY(TPostal, "Model.Postal", "[Postal]",
    key("IdCep"),
    col("Cep", text),
    col("Rate", float64));

// A renderer that shows just the row count, enough to tell that the fetched rows reached it.
std::string count_rows(const EntityList& rows) { return "rows:" + std::to_string(rows.size()); }

QueryParameters query(std::vector<std::pair<std::string, std::string>> pairs) {
    return QueryParameters(std::move(pairs));
}

// Maximum and fallback are both 100 here, so a statement with FETCH NEXT 100 can't tell them
// apart; the Paging tests use 77 as fallback for that. No combination is set, which gives the rule
// that a single key decides.
const ListProfile postal_list{.row = table_of<TPostal>(),
                              .default_offset = 0,
                              .default_size = 10,
                              .maximum = 100,
                              .fallback = 100,
                              .keys = {{"idcep", "IdCep"}, {"cep", "Cep"}},
                              .default_column = "IdCep",
                              .source = "Postal"};

// Starts a new SqlStatement on each call, so parameters count from :p1 again. The values are
// copied out because the statement ends with the call.
std::string assembled(const ListProfile& profile, const QueryParameters& q, std::vector<Value>* values = nullptr) {
    SqlStatement sql;
    assemble(profile, q, sql);
    if (values) *values = sql.values();
    return sql.text();
}

TEST(QueryParameters, FirstNonEmptyOccurrenceWithoutLetterCase) {
    // The first occurrence alone decides, whatever its letter case: fetch reads 5 and not 7, and
    // the later "x" does not make up for an empty first cep.
    const auto q = query({{"FETCH", "5"}, {"fetch", "7"}, {"cep", ""}, {"cep", "x"}});
    EXPECT_EQ(q.get("fetch"), "5");
    EXPECT_FALSE(q.given("cep"));  // the first occurrence is empty
    EXPECT_FALSE(q.given("offset"));
}

TEST(Paging, FetchRules) {
    struct Case {
        std::vector<std::pair<std::string, std::string>> q;
        std::int32_t size;
    };
    // Every refused value gives the fallback 77, not the default 10, so the two outcomes stay
    // distinct. 4294967306 is 2^32 + 10: cut to 32 bits it would pass as a valid size of 10, so
    // the range has to be checked before narrowing.
    const Case cases[] = {
        {{}, 10},                   // default size
        {{{"fetch", ""}}, 10},      // empty counts as not given
        {{{"fetch", "100"}}, 100},  // the maximum is accepted
        {{{"fetch", "1"}}, 1},
        {{{"fetch", " +25"}}, 25},  // leading blanks and a sign
        {{{"fetch", "101"}}, 77},   // above the maximum: fallback
        {{{"fetch", "0"}}, 77},
        {{{"fetch", "-3"}}, 77},
        {{{"fetch", "12a"}}, 77},
        {{{"fetch", "-"}}, 77},
        {{{"fetch", "25 "}}, 77},         // nothing may follow the digits
        {{{"fetch", "4294967306"}}, 77},  // beyond 32 bits
        {{{"FeTcH", "30"}}, 30},
    };
    // The arguments after the query are default, maximum and fallback.
    for (const auto& c : cases)
        EXPECT_EQ(page_size(query(c.q), 10, 100, 77), c.size) << (c.q.empty() ? "" : c.q[0].second);
}

TEST(Paging, OffsetRules) {
    EXPECT_EQ(row_offset(query({}), 10), 10);
    EXPECT_EQ(row_offset(query({{"offset", "20"}}), 0), 20);
    // Reading accepts a negative offset; run_list is what refuses it, after assembly, as
    // AnswersTheStatementSoFar shows.
    EXPECT_EQ(row_offset(query({{"offset", "-1"}}), 0), -1);
    // The largest 64-bit value is still read. One more, ending in 808, throws instead of wrapping
    // round, and unlike fetch there is no fallback for unreadable text.
    EXPECT_EQ(row_offset(query({{"offset", "9223372036854775807"}}), 0), std::numeric_limits<std::int64_t>::max());
    EXPECT_THROW(row_offset(query({{"offset", "abc"}}), 0), ListFailure);
    EXPECT_THROW(row_offset(query({{"offset", "9223372036854775808"}}), 0), ListFailure);
}

TEST(ListAssembly, NoKeyMatchesDefaultColumnAgainstPercent) {
    std::vector<Value> values;
    // With no key given the default column takes part in both places, as the LIKE condition and as
    // the order. The pattern is bound like a search value, not written into the text.
    EXPECT_EQ(assembled(postal_list, query({}), &values),
              "SELECT IdCep, Cep, Rate FROM Postal WHERE (IdCep LIKE :p1) ORDER BY IdCep "
              "OFFSET 0 ROWS FETCH NEXT 10 ROWS ONLY");
    ASSERT_EQ(values.size(), 1u);
    EXPECT_EQ(std::get<std::string>(values[0]), "%");
}

// Both keys are given, but this profile uses a single one: column, value and ORDER BY all follow
// cep, and idcep=5 leaves no trace. The fetch of 500 exceeds the maximum and becomes the fallback,
// 100.
TEST(ListAssembly, LastGivenKeyInProfileOrderDecidesColumnAndValue) {
    std::vector<Value> values;
    // The request order does not matter; "cep" comes later in the profile.
    const auto text = assembled(postal_list,
                                query({{"cep", "0131%"}, {"idcep", "5"}, {"fetch", "500"}, {"offset", "20"}}), &values);
    EXPECT_EQ(text,
              "SELECT IdCep, Cep, Rate FROM Postal WHERE (Cep LIKE :p1) ORDER BY Cep "
              "OFFSET 20 ROWS FETCH NEXT 100 ROWS ONLY");
    EXPECT_EQ(std::get<std::string>(values.at(0)), "0131%");
}

TEST(ListAssembly, QuoteInSearchValueStaysABoundValue) {
    std::vector<Value> values;
    const auto text = assembled(postal_list, query({{"cep", "x' OR 1=1 --"}}), &values);
    // The column and the placeholder come from the profile, so the request's text can't change the
    // statement; the quote arrives unaltered in the bound value.
    EXPECT_EQ(text.find("OR 1=1"), std::string::npos);
    EXPECT_EQ(std::get<std::string>(values.at(0)), "x' OR 1=1 --");
}

TEST(ListAssembly, EqualityAndComparisonKeysAreTypedAndCombined) {
    // A copy, so the changes below don't reach the shared profile.
    ListProfile profile = postal_list;
    profile.keys = {
        {"idcep", "IdCep", Match::equal_int}, {"rate", "Rate", Match::compare_float}, {"cep", "Cep", Match::compare_text}};
    // Now each given key adds its own condition, numbered in profile order: idcep is :p1, rate :p2
    // and cep :p3, although cep comes first in the request.
    profile.combination = Combination::all_and;
    profile.no_key_condition = "IdCep > 0";
    profile.fixed_conditions = {"Cep IS NOT NULL"};
    profile.order = "Cep DESC";
    std::vector<Value> values;
    // The comparison kinds take the operator from the value. From " like 'O''Br%' " come LIKE and
    // O'Br%: outer blanks and enclosing quotes go, and the doubled quote becomes one.
    EXPECT_EQ(assembled(profile, query({{"cep", " like 'O''Br%' "}, {"idcep", "12"}, {"rate", ">=1.5"}}), &values),
              "SELECT IdCep, Cep, Rate FROM Postal WHERE (Cep IS NOT NULL) AND (IdCep = :p1) "
              "AND (Rate >= :p2) AND (Cep LIKE :p3) ORDER BY Cep DESC "
              "OFFSET 0 ROWS FETCH NEXT 10 ROWS ONLY");
    ASSERT_EQ(values.size(), 3u);
    // std::get throws on a different type, so these lines check that each value is bound in its
    // column's type and not as text.
    EXPECT_EQ(std::get<std::int64_t>(values[0]), 12);
    EXPECT_EQ(std::get<double>(values[1]), 1.5);
    EXPECT_EQ(std::get<std::string>(values[2]), "O'Br%");

    // Without a key, no_key_condition takes the place of the search conditions, behind the fixed
    // ones, and binds nothing.
    EXPECT_EQ(assembled(profile, query({})),
              "SELECT IdCep, Cep, Rate FROM Postal WHERE (Cep IS NOT NULL) AND (IdCep > 0) "
              "ORDER BY Cep DESC OFFSET 0 ROWS FETCH NEXT 10 ROWS ONLY");
}

TEST(ListAssembly, GreaterThanKeysAndGroupedRows) {
    ListProfile profile = postal_list;
    profile.paging = Paging::top;
    profile.top = 200;
    // Two keys may aim at the same column with different operators; the key's name in the request
    // tells them apart.
    profile.keys = {{"idcep", "IdCep", Match::equal_int},
                    {"maiorque_idcep", "IdCep", Match::greater_int},
                    {"maiorque_rate", "Rate", Match::greater_float}};
    profile.combination = Combination::all_and;
    profile.no_key_condition = "IdCep > 0";
    // A select text replaces the column list taken from the entity, which a grouped statement
    // needs for its aggregate.
    profile.select = "Cep, COUNT(IdCep) AS Total";
    profile.group = "Cep";
    profile.order = "Cep";
    std::vector<Value> values;
    // The sign belongs to the number, so -3 is bound as an integer beside the fixed operator >.
    EXPECT_EQ(assembled(profile, query({{"maiorque_rate", "2.5"}, {"maiorque_idcep", "-3"}}), &values),
              "SELECT TOP (200) Cep, COUNT(IdCep) AS Total FROM Postal WHERE (IdCep > :p1) AND (Rate > :p2) "
              "GROUP BY Cep ORDER BY Cep");
    EXPECT_EQ(values, (std::vector<Value>{std::int64_t{-3}, 2.5}));
    EXPECT_EQ(assembled(profile, query({})),
              "SELECT TOP (200) Cep, COUNT(IdCep) AS Total FROM Postal WHERE (IdCep > 0) GROUP BY Cep ORDER BY Cep");
    // The operator is fixed: a value that brings its own is no number.
    for (const auto& bad : {"> 1", "1.5", "1e3x"})
        EXPECT_THROW(assembled(profile, query({{"maiorque_idcep", bad}})), ListFailure) << bad;
    // Numbers in list keys take the point whatever the server's separator is, unlike to_float in
    // commands.
    EXPECT_THROW(assembled(profile, query({{"maiorque_rate", "1,5"}})), ListFailure);
}

TEST(ListAssembly, ComparisonOperatorsComeFromTheFixedSet) {
    struct Case {
        std::string_view text;
        Match kind;
        std::string_view op;
        bool ok;
    };
    // The op column holds the spelling that goes into the SQL, so "LiKe" must come back as LIKE.
    // The rest of the value must be one complete number or one quoted text: "= 1; DROP" fails for
    // what follows the 1, "= 'open" for the missing quote.
    const Case cases[] = {
        {"> 0", Match::compare_int, ">", true},
        {"=12", Match::compare_int, "=", true},
        {"<>3", Match::compare_int, "<>", true},
        {" <= -4 ", Match::compare_int, "<=", true},
        {">=2.25", Match::compare_float, ">=", true},
        {"= 'a'", Match::compare_text, "=", true},
        {"LiKe 'a%'", Match::compare_text, "LIKE", true},
        {"like 'a'", Match::compare_int, "", false},  // LIKE only for text columns
        {"12", Match::compare_int, "", false},        // no operator
        {"= 1; DROP", Match::compare_int, "", false},
        {"= 'a' OR 1=1", Match::compare_text, "", false},  // nothing after the closing quote
        {"= 'open", Match::compare_text, "", false},
        {"= a", Match::compare_text, "", false},
        {"=> 1", Match::compare_int, "", false},
        {"!= 1", Match::compare_int, "", false},
        {"= 1,5", Match::compare_float, "", false},  // the point is the separator
    };
    for (const auto& c : cases) {
        if (c.ok) {
            EXPECT_EQ(parse_comparison(c.text, c.kind).op, c.op) << c.text;
        } else {
            EXPECT_THROW(parse_comparison(c.text, c.kind), ListFailure) << c.text;
        }
    }
}

TEST(ListAssembly, EqualityKeyWithUnreadableValueFailsBeforeAssembly) {
    ListProfile profile = postal_list;
    profile.keys = {{"idcep", "IdCep", Match::equal_int}};
    // run_list does not let the failure escape but answers with a text. The key is read before any
    // SQL is written, so nothing follows the prefix.
    const auto outcome = run_list(
        profile, query({{"idcep", "12x"}}), {},
        [](const EntityClass&, const SqlStatement&) -> EntityList {
            ADD_FAILURE() << "no statement may run";
            return {};
        },
        count_rows);
    EXPECT_EQ(outcome, "Erro desconhecido SQL:");
}

// Lists that read the whole table without a key ask this; paging values are no keys.
TEST(ListAssembly, AnyKeyGivenCountsOnlyNonEmptyProfileKeys) {
    EXPECT_FALSE(any_key_given(postal_list, query({})));
    EXPECT_FALSE(any_key_given(postal_list, query({{"fetch", "5"}, {"offset", "1"}, {"rql", "x"}})));
    EXPECT_FALSE(any_key_given(postal_list, query({{"cep", ""}})));
    // Names are matched without letter case here too.
    EXPECT_TRUE(any_key_given(postal_list, query({{"CEP", "0131%"}})));
    EXPECT_TRUE(any_key_given(postal_list, query({{"fetch", "5"}, {"idcep", "7"}})));
}

TEST(ListAssembly, PageCountStatement) {
    ListProfile counter = postal_list;
    counter.paging = Paging::page_count;
    counter.default_size = 32;
    // The offset "abc" would throw if it were read, so this also shows that a page count ignores
    // it. Converting the count to FLOAT avoids integer division: 65 rows / 32 is 2.03, rounded up
    // to 3 pages, where integers would give 2.
    EXPECT_EQ(assembled(counter, query({{"offset", "abc"}, {"cep", "01%"}})),
              "SELECT CONVERT(INT, CEILING(CONVERT(FLOAT, COUNT(*))/32)) AS NPages "
              "FROM Postal WHERE (Cep LIKE :p1)");
}

TEST(ListAssembly, PageCounterOfAListKeepsItsSearchAndTakesItsOwnSizes) {
    ListProfile list = postal_list;
    list.default_offset = 10;
    list.fixed_conditions = {"Ativo = 1"};
    list.select = "IdCep, Cep";
    list.order = "Cep";
    // The three numbers are the counter's own default, maximum and fallback size. They differ from
    // the list's 10, 100 and 100, so a size taken from the list by mistake would show.
    const ListProfile counter = page_counter(list, table_of<TPostal>(), 32, 200, 50);
    const std::string head = "SELECT CONVERT(INT, CEILING(CONVERT(FLOAT, COUNT(*))/";
    struct Case {
        QueryParameters q;
        std::string statement;
    };
    // Sizes 200 and 201 sit on both sides of the maximum: 200 is kept, 201 turns into 50. The
    // list's offset, columns and order have no part in the count.
    const Case cases[] = {
        {query({}), head + "32)) AS NPages FROM Postal WHERE (Ativo = 1) AND (IdCep LIKE :p1)"},
        {query({{"fetch", "200"}, {"offset", "-1"}, {"cep", "7%"}}),
         head + "200)) AS NPages FROM Postal WHERE (Ativo = 1) AND (Cep LIKE :p1)"},
        {query({{"fetch", "201"}}), head + "50)) AS NPages FROM Postal WHERE (Ativo = 1) AND (IdCep LIKE :p1)"},
    };
    for (const auto& c : cases) EXPECT_EQ(assembled(counter, c.q), c.statement);
    // The list itself is left as it was.
    EXPECT_EQ(assembled(list, query({})),
              "SELECT IdCep, Cep FROM Postal WHERE (Ativo = 1) AND (IdCep LIKE :p1) "
              "ORDER BY Cep OFFSET 10 ROWS FETCH NEXT 10 ROWS ONLY");
}

TEST(ListAssembly, TopLimitedLookUp) {
    // With Paging::top the row limit comes from the profile, and an offset in the request has no
    // effect.
    ListProfile look = postal_list;
    look.paging = Paging::top;
    look.top = 200;
    look.select = "IdCep, Cep";
    EXPECT_EQ(assembled(look, query({{"offset", "5"}})),
              "SELECT TOP (200) IdCep, Cep FROM Postal WHERE (IdCep LIKE :p1) ORDER BY IdCep");
}

TEST(ListAssembly, WhereClauseHoldsFixedThenKeyThenLaterConditions) {
    const std::vector<KeyCondition> key{{"IdCep", "=", std::int64_t{7}}};
    struct Case {
        std::vector<std::string_view> fixed;
        std::vector<KeyCondition> keys;
        std::vector<std::string_view> after;
        std::string where;
    };
    const Case cases[] = {
        {{"Rate > 0"},
         key,
         {"Cep <> '0'", "Cep IS NOT NULL"},
         " WHERE (Rate > 0) AND (IdCep = :p1) AND (Cep <> '0') AND (Cep IS NOT NULL)"},
        {{}, {}, {"Cep <> '0'", "Cep IS NOT NULL"}, " WHERE (Cep <> '0') AND (Cep IS NOT NULL)"},  // alone they open it
        {{}, key, {}, " WHERE (IdCep = :p1)"},
        {{}, {}, {}, ""},
    };
    // Only key conditions bind values; the other conditions are written as they stand, so the
    // value count must equal the number of keys. With nothing to write, not even the word WHERE
    // appears.
    for (const auto& c : cases) {
        SqlStatement sql;
        write_where(sql, c.fixed, c.keys, c.after);
        EXPECT_EQ(sql.text(), c.where);
        EXPECT_EQ(sql.values().size(), c.keys.size());
    }
}

TEST(ListAssembly, ColumnListQualifiesTheNamedColumns) {
    // Without a qualifier the columns keep their bare names. With one, just the named columns get
    // the prefix, and the output keeps the entity's order rather than that of the given names.
    EXPECT_EQ(column_list(TPostal::Class()), "IdCep, Cep, Rate");
    EXPECT_EQ(column_list(TPostal::Class(), "Postal", {"Rate", "IdCep"}), "Postal.IdCep, Cep, Postal.Rate");
    EXPECT_EQ(column_list(TPostal::Class(), "Postal", {"cep"}), "IdCep, Cep, Rate");  // names as declared
}

TEST(ListFailurePath, AnswersTheStatementSoFar) {
    // Throws once it is called with the finished statement, so the answer can show whether
    // assembly took place.
    const auto failing = [](const EntityClass&, const SqlStatement&) -> EntityList {
        throw std::runtime_error("database refused");
    };
    // An unreadable offset fails before assembly: nothing after the prefix.
    auto outcome = run_list(postal_list, query({{"offset", "abc"}}), {}, failing, count_rows);
    EXPECT_EQ(outcome, "Erro desconhecido SQL:");

    // A negative offset is refused with the complete statement.
    outcome = run_list(
        postal_list, query({{"offset", "-1"}}), {},
        [](const EntityClass&, const SqlStatement&) -> EntityList {
            ADD_FAILURE() << "a negative offset never reaches the database";
            return {};
        },
        count_rows);
    // The offset is checked after assembly, which is why the refused -1 can be read in the answer.
    EXPECT_EQ(outcome,
              "Erro desconhecido SQL:SELECT IdCep, Cep, Rate FROM Postal WHERE (IdCep LIKE :p1) "
              "ORDER BY IdCep OFFSET -1 ROWS FETCH NEXT 10 ROWS ONLY");

    // A database failure shows the statement that ran.
    outcome = run_list(postal_list, query({}), {}, failing, count_rows);
    EXPECT_EQ(outcome,
              "Erro desconhecido SQL:SELECT IdCep, Cep, Rate FROM Postal WHERE (IdCep LIKE :p1) "
              "ORDER BY IdCep OFFSET 0 ROWS FETCH NEXT 10 ROWS ONLY");

    // With this setting a failure yields an empty text, and the statement is not shown to the
    // client.
    ListProfile quiet = postal_list;
    quiet.on_failure = FailureAnswer::empty_body;
    EXPECT_EQ(run_list(quiet, query({}), {}, failing, count_rows), "");

    // A failure while rendering takes the same path.
    outcome = run_list(
        postal_list, query({{"fetch", "5"}}), {}, [](const EntityClass&, const SqlStatement&) { return EntityList{}; },
        [](const EntityList&) -> std::string { throw std::runtime_error("render"); });
    EXPECT_EQ(outcome,
              "Erro desconhecido SQL:SELECT IdCep, Cep, Rate FROM Postal WHERE "
              "(IdCep LIKE :p1) ORDER BY IdCep OFFSET 0 ROWS FETCH NEXT 5 ROWS ONLY");
}

TEST(ListFailurePath, RowsPassThrough) {
    const auto outcome = run_list(
        postal_list, query({}), {},
        [](const EntityClass& cls, const SqlStatement& sql) {
            // Compared by address: run_list must hand over the entity's own class object, not a
            // copy.
            EXPECT_EQ(&cls, &TPostal::Class());
            EntityList rows;
            // The list owns its rows, so ownership passes to run_list with the returned value.
            rows.push_back(std::make_unique<TPostal>());
            return rows;
        },
        count_rows);
    EXPECT_EQ(outcome, "rows:1");
}

TEST(ListAssembly, TextEqualityKeyBindsTheValueAsIs) {
    ListProfile profile = postal_list;
    profile.keys = {{"cep", "Cep", Match::equal_text}};
    profile.combination = Combination::all_and;
    std::vector<Value> values;
    EXPECT_EQ(assembled(profile, query({{"cep", "01%' --"}}), &values),
              "SELECT IdCep, Cep, Rate FROM Postal WHERE (Cep = :p1) OFFSET 0 ROWS FETCH NEXT 10 ROWS ONLY");
    // Equality takes the percent sign literally, so the value needs no escaping and is bound
    // unchanged.
    EXPECT_EQ(std::get<std::string>(values.at(0)), "01%' --");
}

TEST(ListAssembly, CombinedKeysInKeyOrder) {
    ListProfile profile = postal_list;
    profile.keys = {{"rate", "Rate", Match::compare_float}, {"idcep", "IdCep", Match::compare_int}};
    profile.combination = Combination::all_and;
    profile.fixed_conditions = {"IdCep > 0"};
    profile.order = "Rate DESC";
    struct Case {
        std::vector<std::pair<std::string, std::string>> q;
        std::string where;
    };
    // The last case sends idcep before rate, yet rate gets :p1, since numbering follows the
    // profile. With no key given and no no_key_condition, the fixed condition stands alone.
    const Case cases[] = {
        {{}, " WHERE (IdCep > 0)"},
        {{{"rate", ">1"}}, " WHERE (IdCep > 0) AND (Rate > :p1)"},
        {{{"idcep", "<5"}, {"rate", ">1"}}, " WHERE (IdCep > 0) AND (Rate > :p1) AND (IdCep < :p2)"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(assembled(profile, query(c.q)), "SELECT IdCep, Cep, Rate FROM Postal" + c.where +
                                                      " ORDER BY Rate DESC OFFSET 0 ROWS FETCH NEXT 10 ROWS ONLY");
    // Without an order of its own the combined keys order nothing.
    profile.order = {};
    profile.paging = Paging::top;
    profile.top = 5;
    EXPECT_EQ(assembled(profile, query({{"rate", ">1"}})),
              "SELECT TOP (5) IdCep, Cep, Rate FROM Postal WHERE (IdCep > 0) AND (Rate > :p1)");
}

TEST(ListAssembly, GivenKeysReadInKeyOrder) {
    // The second key names no kind, and its condition comes out as LIKE, the default.
    const SearchKey keys[] = {{"rate", "Rate", Match::equal_float}, {"cep", "Cep"}};
    // "other" belongs to no key and is passed over without an error.
    const auto conditions = read_given_keys(keys, query({{"cep", "01%"}, {"rate", "2.5"}, {"other", "1"}}));
    ASSERT_EQ(conditions.size(), 2u);
    EXPECT_EQ(conditions[0].column, "Rate");
    EXPECT_EQ(std::get<double>(conditions[0].value), 2.5);
    EXPECT_EQ(conditions[1].op, "LIKE");
    EXPECT_TRUE(read_given_keys(keys, query({{"cep", ""}})).empty());
    EXPECT_THROW(read_given_keys(keys, query({{"rate", "2,5"}})), ListFailure);
}

// Profile items beyond the common rule: text equality and grouping.
TEST(ListProfileVariants, TextEqualityIsBoundWithoutWildcards) {
    // Offset, size and paging are left out, so the expected OFFSET 0 and FETCH NEXT 10 come from
    // the profile's defaults.
    const ListProfile codes{.row = table_of<TPostal>(),
                            .keys = {{"idcep", "IdCep", Match::equal_int}, {"cep", "Cep", Match::equal_text}},
                            .combination = Combination::all_and,
                            .source = "Postal",
                            .order = "IdCep"};
    std::vector<Value> values;
    EXPECT_EQ(assembled(codes, query({{"cep", "A%' OR 1=1 --"}, {"idcep", "7"}}), &values),
              "SELECT IdCep, Cep, Rate FROM Postal WHERE (IdCep = :p1) AND (Cep = :p2) ORDER BY IdCep "
              "OFFSET 0 ROWS FETCH NEXT 10 ROWS ONLY");
    EXPECT_EQ(values, (std::vector<Value>{std::int64_t{7}, std::string("A%' OR 1=1 --")}));
    // No key: no condition at all.
    EXPECT_EQ(assembled(codes, query({})),
              "SELECT IdCep, Cep, Rate FROM Postal ORDER BY IdCep OFFSET 0 ROWS FETCH NEXT 10 ROWS ONLY");
}

TEST(ListProfileVariants, GroupingWithANoKeyCondition) {
    // Designated initializers must follow the order in which the struct declares its members, so a
    // new item can't be put just anywhere in this list.
    ListProfile grouped{.row = table_of<TPostal>(),
                        .paging = Paging::top,
                        .top = 200,
                        .keys = {{"cep", "P.Cep", Match::equal_text}},
                        .combination = Combination::all_and,
                        .no_key_condition = "P.Cep = ''",
                        .select = "P.Cep, COUNT(P.IdCep) AS IdCep, SUM(P.Rate) AS Rate",
                        .source = "Postal AS P",
                        .group = "P.Cep",
                        .order = "P.Cep"};
    // The key's column is used as written, alias included, so it has to match the alias given in
    // source.
    EXPECT_EQ(assembled(grouped, query({{"cep", "X"}})),
              "SELECT TOP (200) P.Cep, COUNT(P.IdCep) AS IdCep, SUM(P.Rate) AS Rate FROM Postal AS P WHERE "
              "(P.Cep = :p1) GROUP BY P.Cep ORDER BY P.Cep");
    EXPECT_EQ(assembled(grouped, query({})),
              "SELECT TOP (200) P.Cep, COUNT(P.IdCep) AS IdCep, SUM(P.Rate) AS Rate FROM Postal AS P WHERE "
              "(P.Cep = '') GROUP BY P.Cep ORDER BY P.Cep");
    // Fixed conditions stand ahead of the search.
    grouped.fixed_conditions = {"P.Rate > 0.02", "P.Kind = 0"};
    EXPECT_EQ(assembled(grouped, query({{"cep", "X"}})),
              "SELECT TOP (200) P.Cep, COUNT(P.IdCep) AS IdCep, SUM(P.Rate) AS Rate FROM Postal AS P WHERE "
              "(P.Rate > 0.02) AND (P.Kind = 0) AND (P.Cep = :p1) GROUP BY P.Cep ORDER BY P.Cep");
}

}  // namespace
