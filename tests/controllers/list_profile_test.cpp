// Profile items beyond the common rule: text equality, keys that stand when absent,
// closing conditions after the search conditions, and grouping.
#include "controllers/hand_built_list.hpp"

#include <gtest/gtest.h>

namespace {
using namespace tovrel;
using namespace tovrel::controllers;
using Value = persistence::TParamValue;

// With no select of its own, a profile lists these columns in this order; source, not the declared
// table name, supplies the FROM text.
TOVREL_ENTITY(TPlace, "Model.Place", "[Place]",
    key("IdPlace"),
    col("Code", text),
    col("Stock", float64));

QueryParameters query(std::vector<std::pair<std::string, std::string>> pairs) {
    return QueryParameters(std::move(pairs));
}

// Each call uses a new statement, so the numbering of parameters starts at :p1.
std::string assembled(const ListProfile& profile, const QueryParameters& q, std::vector<Value>* values = nullptr) {
    SqlStatement sql;
    assemble(profile, q, sql);
    if (values) *values = sql.values();
    return sql.text();
}

TEST(ListProfileVariants, TextEqualityIsBoundWithoutWildcards) {
    const ListProfile places{
        .row = table_of<TPlace>(),
        .keys = {{"idplace", "IdPlace", Match::equal_int}, {"code", "Code", Match::equal_text}},
        .combination = Combination::all_and,
        .source = "Place",
        .order = "IdPlace"};
    std::vector<Value> values;
    // The keys are sent in the opposite order to the profile, so idplace must still come out as
    // :p1. The wildcard and the quote stay inside the bound text.
    EXPECT_EQ(assembled(places, query({{"code", "A%' OR 1=1 --"}, {"idplace", "7"}}), &values),
              "SELECT IdPlace, Code, Stock FROM Place WHERE (IdPlace = :p1) AND (Code = :p2) ORDER BY IdPlace "
              "OFFSET 0 ROWS FETCH NEXT 10 ROWS ONLY");
    EXPECT_EQ(values, (std::vector<Value>{std::int64_t{7}, std::string("A%' OR 1=1 --")}));
    // No key: no condition at all.
    EXPECT_EQ(assembled(places, query({})),
              "SELECT IdPlace, Code, Stock FROM Place ORDER BY IdPlace OFFSET 0 ROWS FETCH NEXT 10 ROWS ONLY");
}

TEST(ListProfileVariants, KeysWithAValueWhenAbsentAlwaysStand) {
    // The fourth item of a key is the text used when the request doesn't give it. Keys a and b
    // have "0" and stand in each statement; c has none and drops out when absent. Paging::none
    // leaves the statement without TOP or OFFSET.
    const ListProfile counted{
        .row = table_of<TPlace>(),
        .paging = Paging::none,
        .keys = {{"a", "A", Match::equal_int, "0"}, {"b", "B", Match::equal_int, "0"}, {"c", "C", Match::equal_int}},
        .combination = Combination::all_and,
        .select = "IdPlace",
        .source = "Place"};
    struct Case { std::vector<std::pair<std::string, std::string>> q; std::string where; std::vector<Value> values; };
    // In the second case a falls back to 0 while b and c take 5 and 6, giving three conditions in
    // profile order. The substitute "0" is read by the key's kind as well, hence the integer 0
    // among the values.
    const Case cases[] = {
        {{}, " WHERE (A = :p1) AND (B = :p2)", {std::int64_t{0}, std::int64_t{0}}},
        {{{"b", "5"}, {"c", "6"}}, " WHERE (A = :p1) AND (B = :p2) AND (C = :p3)",
         {std::int64_t{0}, std::int64_t{5}, std::int64_t{6}}},
        {{{"a", ""}}, " WHERE (A = :p1) AND (B = :p2)", {std::int64_t{0}, std::int64_t{0}}},  // empty: absent
    };
    for (const auto& c : cases) {
        std::vector<Value> values;
        EXPECT_EQ(assembled(counted, query(c.q), &values), "SELECT IdPlace FROM Place" + c.where);
        EXPECT_EQ(values, c.values);
    }
    // A given value is still read by its kind.
    SqlStatement sql;
    EXPECT_THROW(assemble(counted, query({{"a", "x"}}), sql), ListFailure);
    // The keys are read before the first piece of SQL is written, so a failed assemble leaves the
    // statement empty.
    EXPECT_TRUE(sql.empty());
}

TEST(ListProfileVariants, ClosingConditionsAndGrouping) {
    ListProfile grouped{
        .row = table_of<TPlace>(),
        .paging = Paging::top,
        .top = 200,
        .keys = {{"code", "P.Code", Match::equal_text}},
        .combination = Combination::all_and,
        .no_key_condition = "P.Code = ''",
        .select = "P.Code, COUNT(P.IdPlace) AS IdPlace, SUM(P.Stock) AS Stock",
        .source = "Place AS P",
        .group_by = "P.Code",
        .order = "P.Code",
        .closing_conditions = {"P.Stock > 0.02", "P.Kind = 0"}};
    // Closing conditions come after the search condition but still ahead of GROUP BY, so they
    // filter rows, not groups.
    EXPECT_EQ(assembled(grouped, query({{"code", "X"}})),
              "SELECT TOP (200) P.Code, COUNT(P.IdPlace) AS IdPlace, SUM(P.Stock) AS Stock FROM Place AS P WHERE "
              "(P.Code = :p1) AND (P.Stock > 0.02) AND (P.Kind = 0) GROUP BY P.Code ORDER BY P.Code");
    // The no-key condition takes exactly the place of the search, ahead of the closing ones.
    EXPECT_EQ(assembled(grouped, query({})),
              "SELECT TOP (200) P.Code, COUNT(P.IdPlace) AS IdPlace, SUM(P.Stock) AS Stock FROM Place AS P WHERE "
              "(P.Code = '') AND (P.Stock > 0.02) AND (P.Kind = 0) GROUP BY P.Code ORDER BY P.Code");
    // The usual place of fixed conditions is ahead of the search.
    grouped.fixed_conditions = std::move(grouped.closing_conditions);
    // A moved-from container is valid but its content is not promised, so it is emptied
    // explicitly; leftovers would repeat the conditions after the search.
    grouped.closing_conditions.clear();
    // The same two conditions now stand before the search. They bind nothing, so the key is still
    // :p1.
    EXPECT_EQ(assembled(grouped, query({{"code", "X"}})),
              "SELECT TOP (200) P.Code, COUNT(P.IdPlace) AS IdPlace, SUM(P.Stock) AS Stock FROM Place AS P WHERE "
              "(P.Stock > 0.02) AND (P.Kind = 0) AND (P.Code = :p1) GROUP BY P.Code ORDER BY P.Code");
}

}  // namespace
