/*
 * Turns a list profile and the query parameters of a request into one SELECT, either for a page of
 * rows or for a number of pages. In the profile form of run_list, assemble reads the paging and
 * search values, then has the writers append head, conditions and tail to a single SqlStatement,
 * which is passed on to be run and rendered. Search values enter the text as numbered parameters,
 * while columns and sources come from the profile. Whatever is thrown on the way ends in run_list,
 * whose answer may show the text written so far.
 */
#include "controllers/hand_built_list.hpp"

#include <algorithm>
#include <array>

#include "platform/text/ascii.hpp"

namespace tovrel::controllers {

// The placeholder takes its number from the count after the push, so the first value is :p1 and
// the second :p2. Numbering and position in values_ therefore stay in step.
SqlStatement& SqlStatement::bind(persistence::TParamValue value) {
    values_.push_back(std::move(value));
    text_ += ":p";
    text_ += std::to_string(values_.size());
    return *this;
}

// Starts from a copy so that keys, fixed conditions and source remain those of the list; a counter
// that differed in them would announce pages the list does not have. A caller may still replace
// the source afterwards.
ListProfile page_counter(const ListProfile& list, RowClass row, std::int32_t default_size, std::int32_t maximum,
                         std::int32_t fallback) {
    ListProfile counter = list;
    counter.row = row;
    counter.paging = Paging::page_count;
    counter.default_offset = 0;
    counter.default_size = default_size;
    counter.maximum = maximum;
    counter.fallback = fallback;
    counter.select = {};
    counter.order = {};
    return counter;
}

// Never fails: a missing "fetch" gives the default, an unreadable or out-of-range one the
// fallback. With default 10, maximum 100 and fallback 100, "25" gives 25, while "0", "101" and
// "abc" give 100.
std::int32_t page_size(const QueryParameters& query, std::int32_t default_size, std::int32_t maximum,
                       std::int32_t fallback) {
    const auto text = query.get("fetch");
    if (!text) return default_size;
    const auto size = parse_int32(*text);
    if (!size || *size > maximum || *size < 1) return fallback;
    return *size;
}

// Stricter than page_size: an unreadable offset fails the request. A negative number passes here
// and is refused in write_paging_tail.
std::int64_t row_offset(const QueryParameters& query, std::int64_t default_offset) {
    const auto text = query.get("offset");
    if (!text) return default_offset;
    const auto offset = parse_int64(*text);
    if (!offset) throw ListFailure(not_an_integer(*text));
    return *offset;
}

namespace {

// Blanks around a search value and its operand are not part of them.
std::string_view trim(std::string_view s) { return text::trim(s, " \t"); }

[[noreturn]] void bad_value(std::string_view text) {
    throw ListFailure("invalid search value '" + std::string(text) + "'");
}

// Longest operators first so that "<=" is not read as "<".
constexpr std::array<std::string_view, 6> comparison_operators{"<>", "<=", ">=", "=", "<", ">"};

// Reads operand as the type that kind asks for; whole is the complete search value, used only in
// the failure message. A break leads to the failure at the end.
persistence::TParamValue read_operand(std::string_view operand, Match kind, std::string_view whole) {
    switch (kind) {
        case Match::equal_int:
        case Match::compare_int:
        case Match::greater_int:
            if (auto v = parse_int32(operand)) return std::int64_t{*v};
            break;
        case Match::equal_float:
        case Match::compare_float:
        case Match::greater_float:
            if (auto v = parse_decimal_number(operand)) return *v;
            break;
        case Match::compare_text: {
            // 'text' with '' standing for one quote; nothing may follow the closing quote.
            if (operand.size() < 2 || operand.front() != '\'') break;
            // Traced: 'a''b' gives a'b, since the doubled quote adds one quote and skips two
            // characters. 'ab fails for want of a closing quote, and 'ab'c because text follows
            // it.
            std::string text;
            std::size_t i = 1;
            for (;;) {
                if (i >= operand.size()) bad_value(whole);
                if (operand[i] == '\'') {
                    if (i + 1 < operand.size() && operand[i + 1] == '\'') {
                        text += '\'';
                        i += 2;
                        continue;
                    }
                    if (i + 1 != operand.size()) bad_value(whole);
                    return text;
                }
                text += operand[i++];
            }
        }
        case Match::like:
        case Match::equal_text: return std::string(operand);
    }
    bad_value(whole);
}

}  // namespace

// Splits a value such as " >= 5 " into the operator ">=" and the operand 5. There is no default
// operator: a plain "5" fails, and so does ">=" alone.
Comparison parse_comparison(std::string_view text, Match kind) {
    std::string_view rest = trim(text);
    std::string_view op;
    for (auto candidate : comparison_operators)
        if (rest.substr(0, candidate.size()) == candidate) {
            op = candidate;
            break;
        }
    // Accepted for text comparisons only, in either letter case, and stored in capitals: like
    // 'AB%' gives LIKE with the operand AB%.
    if (op.empty() && kind == Match::compare_text && rest.size() >= 4 && iequals_ascii(rest.substr(0, 4), "LIKE"))
        op = "LIKE";
    if (op.empty()) bad_value(text);
    rest = trim(rest.substr(op.size()));
    if (rest.empty()) bad_value(text);
    // "LIKE" needs a blank or the quote after it ("LIKEx" is no operator).
    return Comparison{op, read_operand(rest, kind, text)};
}

// For the compare kinds the operator is part of the value; for the others the kind fixes it and
// the whole value is the operand. With an equal_int key on IdProd, "7" gives IdProd = 7.
KeyCondition read_key(const SearchKey& key, std::string_view value) {
    switch (key.match) {
        case Match::like: return {key.column, "LIKE", std::string(value)};
        case Match::equal_int:
        case Match::equal_float:
        case Match::equal_text: return {key.column, "=", read_operand(value, key.match, value)};
        case Match::greater_int:
        case Match::greater_float: return {key.column, ">", read_operand(value, key.match, value)};
        case Match::compare_int:
        case Match::compare_float:
        case Match::compare_text: {
            auto c = parse_comparison(value, key.match);
            return {key.column, c.op, std::move(c.operand)};
        }
    }
    bad_value(value);
}

// Conditions follow the order of the profile's keys, not that of the request, and so do the
// parameter numbers.
std::vector<KeyCondition> read_given_keys(std::span<const SearchKey> keys, const QueryParameters& query) {
    std::vector<KeyCondition> conditions;
    for (const auto& key : keys)
        if (auto value = query.get(key.name)) conditions.push_back(read_key(key, *value));
    return conditions;
}

SearchConditions read_search(const ListProfile& profile, const QueryParameters& query) {
    SearchConditions out;
    if (profile.combination == Combination::all_and) {
        out.conditions = read_given_keys(profile.keys, query);
        return out;
    }
    const SearchKey* decisive = nullptr;
    std::string_view decisive_value;
    // There is no early exit, so the last given key in profile order decides. The values of the
    // keys before it are not parsed and cannot fail the request.
    for (const auto& key : profile.keys)
        if (auto value = query.get(key.name)) {
            decisive = &key;
            decisive_value = *value;
        }
    if (decisive) {
        out.conditions.push_back(read_key(*decisive, decisive_value));
        out.order_column = decisive->column;
    } else {
        // LIKE '%' matches any text but not NULL, so without a key, rows whose default column is
        // NULL are left out.
        out.conditions.push_back({profile.default_column, "LIKE", std::string("%")});
        out.order_column = profile.default_column;
    }
    return out;
}

bool any_key_given(const ListProfile& profile, const QueryParameters& query) {
    for (const auto& key : profile.keys)
        if (query.given(key.name)) return true;
    return false;
}

// Writes the three groups in this order, each condition in its own parentheses so that an OR
// inside one cannot spill into the next. Two keys give " WHERE (IdProd = :p1) AND (IdEle = :p2)";
// three empty groups write nothing.
void write_where(SqlStatement& sql, const std::vector<std::string_view>& fixed,
                 const std::vector<KeyCondition>& conditions, const std::vector<std::string_view>& after) {
    bool first = true;
    auto open = [&] {
        sql << (first ? " WHERE (" : " AND (");
        first = false;
    };
    for (auto condition : fixed) {
        open();
        sql << condition << ")";
    }
    for (const auto& c : conditions) {
        open();
        sql << c.column << " " << c.op << " ";
        sql.bind(c.value) << ")";
    }
    for (auto condition : after) {
        open();
        sql << condition << ")";
    }
}

void write_paging_tail(SqlStatement& sql, std::int64_t offset, std::int32_t size) {
    sql << " OFFSET " << offset << " ROWS FETCH NEXT " << size << " ROWS ONLY";
    // Checked after the clause is written, so a failure answer that shows the statement includes
    // the offending offset.
    if (offset < 0) throw ListFailure("The offset specified in a OFFSET clause may not be negative.");
}

void write_page_count_head(SqlStatement& sql, std::int32_t size) {
    // The count becomes FLOAT before the division because integers would drop the remainder: 101
    // rows at 25 a page make 4.04, rounded up to 5. No rows make 0 pages.
    sql << "SELECT CONVERT(INT, CEILING(CONVERT(FLOAT, COUNT(*))/" << size << ")) AS NPages ";
}

std::string column_list(const EntityClass& cls) { return column_list(cls, {}, {}); }

std::string column_list(const EntityClass& cls, std::string_view table, std::initializer_list<std::string_view> qualified) {
    std::string out;
    for (const auto& m : cls.members()) {
        if (!out.empty()) out += ", ";
        // Only columns listed in qualified get the table prefix, as a join needs for names that
        // occur in more than one table.
        if (std::find(qualified.begin(), qualified.end(), m.column) != qualified.end()) out.append(table).append(".");
        out += m.column;
    }
    return out;
}

namespace {
std::string_view table_name(const EntityClass& cls) { return cls.table(); }
}  // namespace

void assemble(const ListProfile& profile, const QueryParameters& query, SqlStatement& sql) {
    // Every request value is read before the first word is written.
    std::int32_t size = 0;
    std::int64_t offset = 0;
    switch (profile.paging) {
        // The offset is read first and falls through to the page size, which both paged forms
        // need; the counter never looks at "offset".
        case Paging::offset_fetch: offset = row_offset(query, profile.default_offset); [[fallthrough]];
        case Paging::page_count:
            size = page_size(query, profile.default_size, profile.maximum, profile.fallback);
            break;
        case Paging::top:
        case Paging::none: break;
    }
    const SearchConditions search = read_search(profile, query);
    const EntityClass& row = profile.row();
    const std::string_view source = profile.source.empty() ? table_name(row) : profile.source;
    std::vector<std::string_view> no_key;
    if (profile.combination == Combination::all_and && search.conditions.empty() && !profile.no_key_condition.empty())
        no_key.push_back(profile.no_key_condition);

    if (profile.paging == Paging::page_count) {
        write_page_count_head(sql, size);
        sql << "FROM " << source;
        write_where(sql, profile.fixed_conditions, search.conditions, no_key);
        return;
    }
    sql << "SELECT ";
    if (profile.paging == Paging::top) sql << "TOP (" << profile.top << ") ";
    if (profile.select.empty()) sql << column_list(row);
    else sql << profile.select;
    sql << " FROM " << source;
    write_where(sql, profile.fixed_conditions, search.conditions, no_key);
    if (!profile.group.empty()) sql << " GROUP BY " << profile.group;
    // Under all_and the search leaves its order column empty, so such a profile must set its own
    // order when it pages: T-SQL accepts OFFSET only after ORDER BY.
    const std::string_view order = profile.order.empty() ? search.order_column : profile.order;
    if (!order.empty()) sql << " ORDER BY " << order;
    if (profile.paging == Paging::offset_fetch) write_paging_tail(sql, offset, size);
}

std::string run_list(FailureAnswer on_failure, const ActionRoute& route,
                     const std::function<std::string(SqlStatement&)>& body) {
    // Declared outside the try block so that the handler can still read the text. A failure while
    // assemble reads the request leaves it empty, and the answer is then the prefix alone.
    SqlStatement sql;
    try {
        return body(sql);
    } catch (...) {
        log_answered_failure(route);
        // Terminals read this answer: 200 with the statement, never an error object.
        if (on_failure == FailureAnswer::empty_body) return {};
        return std::string(failure_prefix) + sql.text();
    }
}

std::string run_list(const ListProfile& profile, const QueryParameters& query, const ActionRoute& route,
                     const RowQuery& select, const RowRender& render) {
    return run_list(profile.on_failure, route, [&](SqlStatement& sql) {
        assemble(profile, query, sql);
        return render(select(profile.row(), sql));
    });
}

}  // namespace tovrel::controllers
