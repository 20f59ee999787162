/*
 * Turns column and parameter values from one type into another, matches parameters to the markers
 * of a statement's text, and runs statements and steps through their rows. Setting the text
 * rebuilds the parameter list, and values already given to names that stay are carried over. A run
 * checks the parameters, takes a prepared statement from the physical connection, executes it and,
 * when rows are wanted, fetches the first one at once. The fields then serve as one row's buffer
 * that each later fetch overwrites. Close has to come before the text, the connection or the
 * result changes, because fields and column index belong to the open statement.
 */
#include "platform/data/query.hpp"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <mutex>

#include "platform/base/bounded_cache.hpp"
#include "platform/data/backend.hpp"
#include "platform/data/sql_markers.hpp"
#include "platform/text/ascii.hpp"
#include "platform/text/integers.hpp"

namespace tovrel::data {
namespace {

// Joins several lambdas into one object for std::visit, which calls the one whose parameter
// matches the held type. The conversions below list a lambda for each alternative, so a bool or an
// integer meets its exact match and is not silently converted to a neighbouring type.
template <class... F>
struct overloaded : F... {
    using F::operator()...;
};
template <class... F>
overloaded(F...) -> overloaded<F...>;

[[noreturn]] void conversion_error(const std::string& text, const char* what) {
    throw EDatabaseError("'" + text + "' is not a valid " + what);
}

// Takes off spaces only: a tab after a number stays, and parse_double then refuses the text
// because strtod stops in front of it.
std::string_view trim(std::string_view s) { return text::trim(s, " "); }

// Spaces around the number; any white space before its sign.
std::int64_t parse_int(const std::string& text) {
    const auto v = text::parse_integer<std::int64_t>(trim(text), {.leading_blanks = " \t\n\v\f\r"});
    if (!v) conversion_error(text, "integer value");
    return *v;
}

double parse_double(const std::string& text) {
    const std::string t(trim(text));
    char* end = nullptr;
    // strtod reads as far as it can, so "12abc" gives 12 with end at the "a"; the test of *end
    // refuses that. It also takes hexadecimal, infinity and NaN, which the search for x and n
    // shuts out: "0x10", "inf" and "nan" are all errors here.
    const double v = std::strtod(t.c_str(), &end);
    if (t.empty() || *end != '\0' || t.find_first_of("xXnN") != std::string::npos)
        conversion_error(text, "floating point value");
    return v;
}

// A whole number as int64; one past its range (or not a number) is refused, never cut.
std::int64_t int64_of_whole(double whole, double v) {
    // -2^63 is the least int64 and 2^63 the first double past the greatest; NaN fails both tests.
    if (!(whole >= -9223372036854775808.0 && whole < 9223372036854775808.0)) {
        // Seventeen significant digits tell a double from its neighbours, so the message shows v
        // as it was before rounding.
        char text[32];
        std::snprintf(text, sizeof text, "%.17g", v);
        conversion_error(text, "integer value");
    }
    // The range test above must come first: casting a double outside int64's range is undefined
    // behaviour.
    return static_cast<std::int64_t>(whole);
}

// Rounds half to even (banker's rounding), as the ERP's own programs convert, so that
// both store the same number for the same value.
std::int64_t round_even(double v) { return int64_of_whole(std::nearbyint(v), v); }

// Works on the scaled integer, so no digit passes through a double. With a scale of 10000, -12500
// gives magnitude 12500, whole part 1 and fraction 2500, hence "-1.25"; a fraction of zero leaves
// out the point.
std::string currency_text(Currency c) {
    const bool negative = c.scaled < 0;
    // Negated as unsigned, since the least int64 has no positive counterpart and negating it as
    // signed would overflow.
    const std::uint64_t magnitude = negative ? 0 - static_cast<std::uint64_t>(c.scaled)
                                             : static_cast<std::uint64_t>(c.scaled);
    std::string text = (negative ? "-" : "") + std::to_string(magnitude / Currency::scale);
    std::uint64_t frac = magnitude % Currency::scale;
    if (frac != 0) {
        char buf[8];
        // The zero padding keeps the fraction's place: 500 becomes ".0500" and then ".05", where
        // an unpadded ".500" would mean ten times as much. The trimming loop below ends before the
        // point because the fraction is not zero.
        std::snprintf(buf, sizeof buf, ".%04u", static_cast<unsigned>(frac));
        std::string f(buf);
        while (f.back() == '0') f.pop_back();
        text += f;
    }
    return text;
}

}  // namespace

// ---- value conversions ---------------------------------------------------------------

std::string value_as_string(const DataValue& v) {
    // Null becomes an empty string, so the text alone does not tell a null from an empty value.
    return std::visit(overloaded{
                          [](std::monostate) { return std::string(); },
                          [](const std::string& s) { return s; },
                          [](std::int64_t i) { return std::to_string(i); },
                          [](double d) {
                              char buf[32];
                              // Fifteen digits print 0.1 as "0.1" rather than
                              // "0.10000000000000001"; the price is that the text may not read
                              // back as exactly the same double.
                              std::snprintf(buf, sizeof buf, "%.15g", d);
                              return std::string(buf);
                          },
                          [](Currency c) { return currency_text(c); },
                          [](bool b) { return std::string(b ? "True" : "False"); },
                          [](TDateTime t) { return format_sql_datetime(t); },
                          [](const TGUID& g) { return guid_to_string(g, true); },
                      },
                      v);
}

// Null counts as 0. Doubles and currency round half to even, so 2.5 gives 2 and 3.5 gives 4, while
// a date and time drops its time of day: 1.75 gives 1. A GUID is refused.
std::int64_t value_as_int64(const DataValue& v) {
    return std::visit(overloaded{
                          [](std::monostate) -> std::int64_t { return 0; },
                          [](const std::string& s) { return parse_int(s); },
                          [](std::int64_t i) { return i; },
                          [](double d) { return round_even(d); },
                          [](Currency c) { return round_even(c.to_double()); },
                          [](bool b) -> std::int64_t { return b ? 1 : 0; },
                          [](TDateTime t) { return int64_of_whole(std::trunc(t.days), t.days); },
                          [](const TGUID& g) -> std::int64_t { conversion_error(guid_to_string(g), "integer value"); },
                      },
                      v);
}

// Rounds as int64 first and tests the range afterwards, so 2147483647.5 becomes 2147483648 and is
// refused instead of wrapping.
std::int32_t value_as_int32(const DataValue& v) {
    const std::int64_t i = value_as_int64(v);
    if (i < std::numeric_limits<std::int32_t>::min() || i > std::numeric_limits<std::int32_t>::max())
        throw EDatabaseError("'" + std::to_string(i) + "' is outside the integer range");
    return static_cast<std::int32_t>(i);
}

// Null counts as 0 and a date and time as its number of days. An int64 beyond 2^53 may lose its
// last digits here, which is why value_as_currency handles integers without this function.
double value_as_double(const DataValue& v) {
    return std::visit(overloaded{
                          [](std::monostate) { return 0.0; },
                          [](const std::string& s) { return parse_double(s); },
                          [](std::int64_t i) { return static_cast<double>(i); },
                          [](double d) { return d; },
                          [](Currency c) { return c.to_double(); },
                          [](bool b) { return b ? 1.0 : 0.0; },
                          [](TDateTime t) { return t.days; },
                          [](const TGUID& g) -> double { conversion_error(guid_to_string(g), "floating point value"); },
                      },
                      v);
}

[[noreturn]] void currency_range_error(const std::string& text) {
    throw EDatabaseError("'" + text + "' is outside the currency range");
}

Currency currency_of_double(double v) {
    if (auto c = currency_from_double(v)) return *c;
    char text[32];
    std::snprintf(text, sizeof text, "%.17g", v);
    currency_range_error(text);
}

// The exact decimal reading comes first. A text made up of digits, signs and points that fails it
// gets no second try as a double, whose rounding could bring a value just past the limit back into
// range; "1e3" may take that way.
Currency currency_of_text(const std::string& text) {
    const std::string_view t = trim(text);
    if (auto c = parse_currency(t)) return *c;
    const double v = parse_double(text);  // a text that is no number at all says so
    // Another form of number (an exponent, say) may still fit; a plain decimal did not.
    if (t.find_first_not_of("+-.0123456789") != std::string_view::npos)
        if (auto c = currency_from_double(v)) return *c;
    currency_range_error(std::string(t));
}

Currency value_as_currency(const DataValue& v) {
    if (const auto* c = std::get_if<Currency>(&v)) return *c;
    if (const auto* i = std::get_if<std::int64_t>(&v)) {
        std::int64_t scaled = 0;
        // Multiplies as integers to stay exact and to catch overflow. With a scale of 10000,
        // 922337203685477 still fits and 922337203685478 is refused.
        if (__builtin_mul_overflow(*i, Currency::scale, &scaled)) currency_range_error(std::to_string(*i));
        return Currency{scaled};
    }
    if (const auto* s = std::get_if<std::string>(&v)) return currency_of_text(*s);
    // What is left goes by its double value: null gives 0, a bool 0 or 1, a date and time its
    // days, and a GUID throws.
    return currency_of_double(value_as_double(v));
}

// Text is held to stricter rules than numbers: "2", "yes" and an empty text are refused, while the
// number 2 is true, as is anything else that is not zero. Null is false.
bool value_as_bool(const DataValue& v) {
    if (const auto* s = std::get_if<std::string>(&v)) {
        const std::string_view t = trim(*s);
        if (text::iequals_ascii(t, "true") || t == "1") return true;
        if (text::iequals_ascii(t, "false") || t == "0") return false;
        conversion_error(*s, "boolean value");
    }
    if (const auto* b = std::get_if<bool>(&v)) return *b;
    if (std::holds_alternative<std::monostate>(v)) return false;
    return value_as_double(v) != 0.0;
}

// A number counts as days, so 1.5 is a day and a half after the zero date. Text is read as a date
// only, not as a number of days. Null gives a default TDateTime.
TDateTime value_as_datetime(const DataValue& v) {
    if (const auto* t = std::get_if<TDateTime>(&v)) return *t;
    if (const auto* s = std::get_if<std::string>(&v)) {
        if (auto parsed = parse_sql_datetime(trim(*s))) return *parsed;
        conversion_error(*s, "date and time");
    }
    if (std::holds_alternative<std::monostate>(v)) return TDateTime{};
    return TDateTime{value_as_double(v)};
}

// Values of other types are written as text and parsed, so a number ends in the error below unless
// its text reads as a GUID.
TGUID value_as_guid(const DataValue& v) {
    if (const auto* g = std::get_if<TGUID>(&v)) return *g;
    if (std::holds_alternative<std::monostate>(v)) return TGUID{};
    const std::string text = value_as_string(v);
    if (auto parsed = parse_guid(trim(text))) return *parsed;
    conversion_error(text, "GUID value");
}

// ---- parameters ------------------------------------------------------------------------

namespace {

TDateTime within_sql_datetime(TDateTime v) {
    if (fits_sql_datetime(v)) return v;
    // A value of ten million days or more, or NaN, is shown as a bare number instead of being
    // formatted as a date.
    const std::string text = std::fabs(v.days) < 1e7 ? format_sql_datetime(v) : std::to_string(v.days);
    throw EDatabaseError("'" + text + "' is outside the datetime range " + std::string(sql_datetime_range));
}

}  // namespace

void TFDParam::AsDateTime(TDateTime v) { set(TFieldType::ftDateTime, within_sql_datetime(v)); }

// The time is cut off before the range test, so the date alone decides: 45000.75 is tested and
// stored as 45000.
void TFDParam::AsDate(TDateTime v) { set(TFieldType::ftDate, within_sql_datetime(TDateTime{std::trunc(v.days)})); }

// Keeps the fraction without its sign, as a TDateTime before day zero still counts its time
// forwards: -1.25 is day -1 at 06:00, and 0.25 is stored. A finite value ends up from 0 to below
// 1, so no range test follows.
void TFDParam::AsTime(TDateTime v) { set(TFieldType::ftTime, TDateTime{std::fabs(v.days - std::trunc(v.days))}); }

namespace {

// Writes into the caller's string so that a key kept between calls reuses its memory.
void assign_lower(std::string& out, std::string_view name) {
    out.assign(name);
    text::make_lower_ascii(out);
}

}  // namespace

// An empty index means a short list, which is searched in place. An index that is not empty must
// hold every item under its lower-case name, or items would be missed. The pointer returned holds
// until the vector grows or is rebuilt.
TFDParam* TFDParams::find_in(std::vector<TFDParam>& items, const std::unordered_map<std::string, std::size_t>& index,
                             std::string_view name) {
    if (index.empty()) {
        for (TFDParam& p : items)
            if (text::iequals_ascii(p.Name(), name)) return &p;
        return nullptr;
    }
    thread_local std::string key;
    assign_lower(key, name);
    const auto it = index.find(key);
    return it == index.end() ? nullptr : &items[it->second];
}

TFDParam* TFDParams::FindParam(std::string_view name) { return find_in(items_, index_, name); }

const TFDParam* TFDParams::FindParam(std::string_view name) const {
    return const_cast<TFDParams*>(this)->FindParam(name);
}

TFDParam& TFDParams::ParamByName(std::string_view name) {
    if (TFDParam* p = FindParam(name)) return *p;
    throw EDatabaseError("Parameter '" + std::string(name) + "' not found");
}

// The caller's `at` is a guess that saves a search when parameters stand in marker order. For
// markers a, b, a the list is a, b: position 2 is past its end, so the name is looked up and `at`
// is set back to 0. An unknown name throws and leaves `at` alone.
const TFDParam& TFDParams::ForMarker(std::string_view name, std::size_t& at) const {
    if (at < items_.size() && text::iequals_ascii(items_[at].Name(), name)) return items_[at];
    const TFDParam& p = const_cast<TFDParams*>(this)->ParamByName(name);
    at = static_cast<std::size_t>(&p - items_.data());
    return p;
}

namespace {

// The marker names of a text in order, and how many places they take.
struct ScannedMarkers {
    std::vector<std::string> names;
    // A name used twice counts twice here, although rebuild makes one parameter of it.
    std::size_t places = 0;
};

// The same few texts (an entity's generated statements) are set over and over: their
// scan is kept per thread. Only texts of modest length are kept, and not too many.
const ScannedMarkers& scanned_markers(std::string_view sql, ScannedMarkers& uncached) {
    constexpr std::size_t longest_kept = 8192, most_kept = 512;
    thread_local base::BoundedCache<ScannedMarkers> kept(most_kept);
    if (sql.size() <= longest_kept)
        if (const ScannedMarkers* found = kept.find(sql)) return *found;
    ScannedMarkers scan;
    const std::vector<SqlMarker> markers = scan_param_markers(sql);
    scan.names.reserve(markers.size());
    // Copied into strings of their own, so a kept scan does not depend on the caller's text.
    for (const SqlMarker& m : markers) scan.names.emplace_back(m.name);
    scan.places = markers.size();
    // A long text's scan is stored in the caller's object, since a reference to the local one
    // would dangle on return.
    if (sql.size() > longest_kept) return uncached = std::move(scan);
    // This reference points into the thread's cache, where a later call may displace the entry, so
    // use it before scanning another text.
    return *kept.put(sql, std::move(scan));
}

}  // namespace

// One pass over the markers; a long list (thousands of markers for a key list) gets a
// hash index, so it costs the same per marker as a short one, which is searched in place.
void TFDParams::rebuild(std::string_view sql) {
    ScannedMarkers uncached;
    const ScannedMarkers& markers = scanned_markers(sql, uncached);
    // The old list is set aside so that its parameters can be moved over with type and value when
    // the new text names them again, whatever the letter case.
    std::vector<TFDParam> old = std::move(items_);
    const std::unordered_map<std::string, std::size_t> old_index = std::move(index_);
    items_.clear();
    index_.clear();
    std::string key;
    for (const std::string& name : markers.names) {
        if (items_.size() < indexed_from) {
            if (FindParam(name)) continue;
        } else {
            // Runs once, when the list has reached indexed_from entries: those already there are
            // indexed before the next name is tested, and from then on FindParam uses the index
            // too.
            if (index_.empty())
                for (std::size_t i = 0; i < items_.size(); ++i) {
                    assign_lower(key, items_[i].Name());
                    index_.emplace(key, i);
                }
            assign_lower(key, name);
            // Records the position that the push below will fill. A name already present is not
            // inserted and is skipped, which keeps positions and list in step.
            if (!index_.try_emplace(key, items_.size()).second) continue;
        }
        // Each distinct name gets here once, so an old parameter that was moved from is not asked
        // for again.
        if (TFDParam* kept = find_in(old, old_index, name)) items_.push_back(std::move(*kept));
        else items_.emplace_back(name);
    }
    places_ = markers.places;
}

// Applies to places, not distinct names, and exactly the maximum still passes. run calls it
// whatever the driver, before the connection is used.
void check_parameter_places(std::size_t places) {
    if (places > max_parameter_places)
        throw EDBEngineError("The incoming request has too many parameters. The server supports a maximum of " +
                                 std::to_string(max_parameter_places) +
                                 " parameters. Reduce the number of parameters and resend the request.",
                             DbErrorKind::statement, {}, 8003);  // SQL Server's error number
}

// ---- queries ---------------------------------------------------------------------------

namespace {

// The layout id of a list of column names. Lists are few (each statement text has one),
// so they are kept and the same list gets the same id on every connection; a list dropped
// from the bound gets a new id when it comes back, which is still sound, only not shared.
std::uint64_t layout_of(const std::vector<std::string>& names) {
    constexpr std::size_t most_kept = 4096;
    // The cache and the counter are shared by all threads and guarded by this lock; the key is
    // built per thread beforehand, so the lock is held briefly.
    static std::mutex lock;
    static base::BoundedCache<std::uint64_t> kept(most_kept);
    static std::uint64_t last = 0;
    thread_local std::string key;
    key.clear();
    for (const std::string& name : names) {  // length-prefixed, so no two lists share a key
        // The columns "ab", "c" give "2:ab1:c", while "a", "bc" give "1:a2:bc"; joined without
        // lengths, both would read "abc".
        key += std::to_string(name.size());
        key += ':';
        key += name;
    }
    std::lock_guard guard(lock);
    if (const std::uint64_t* found = kept.find(key)) return *found;
    // Counts up before use, so the first id is 1 and 0 stays free to mean that there is no layout.
    return *kept.put(key, ++last);
}

// The index lives in the prepared statement, so running a cached statement again costs a
// comparison of names instead of a new map. Names are compared each time so that an index made for
// other columns is not used.
const PreparedStatement::ColumnIndex& column_index_of(PreparedStatement& stmt) {
    auto& index = stmt.column_index;
    const std::size_t n = stmt.column_count();
    bool same = index.names.size() == n;
    for (std::size_t i = 0; same && i < n; ++i) same = index.names[i] == stmt.column_name(i);
    // A new statement without columns matches its empty name list at once; the layout of 0 shows
    // that its index was not made yet.
    if (same && index.layout != 0) return index;
    index.names.clear();
    index.by_name.clear();
    std::string key;
    for (std::size_t i = 0; i < n; ++i) {
        index.names.push_back(stmt.column_name(i));
        assign_lower(key, index.names.back());
        // emplace keeps the first entry, so of the columns "id" and "ID" a search by name finds
        // the first.
        index.by_name.emplace(key, i);
    }
    index.layout = layout_of(index.names);
    return index;
}

}  // namespace

TFDQuery::TFDQuery(TFDConnection* connection) { SetConnection(connection); }

TFDQuery::~TFDQuery() {
    Close();
    if (connection_) connection_->detach(this);
}

// The open statement belongs to the old connection and is let go before the query detaches from
// it. Null is accepted and leaves a query that run refuses.
void TFDQuery::SetConnection(TFDConnection* connection) {
    Close();
    if (connection_) connection_->detach(this);
    connection_ = connection;
    if (connection_) connection_->attach(this);
}

void TFDQuery::SetSQL(std::string_view sql) {
    Close();
    sql_ = sql;
    params_.rebuild(sql_);
}

// Text, parameters and the affected row count stay, so the query can run again and its count can
// still be read.
void TFDQuery::Close() noexcept {
    fields_.clear();  // before the statement: they name its columns
    statement_.reset();
    // Points into the prepared statement's column index, which may go away once the statement is
    // released.
    field_index_ = nullptr;
    column_layout_ = 0;
    active_ = false;
    eof_ = true;
}

void TFDQuery::ExecSQL() { run(false); }

void TFDQuery::Open() { run(true); }

void TFDQuery::run(bool want_rows) {
    Close();
    rows_affected_ = 0;
    if (!connection_) throw EDatabaseError("Query has no connection");
    check_parameter_places(params_.Places());
    // A parameter that is null and has no type was most likely not assigned; it is refused here by
    // name, before anything is sent. A null with a type passes.
    for (const TFDParam& p : params_)
        if (p.DataType() == TFieldType::ftUnknown && p.IsNull())
            throw EDatabaseError("Parameter [" + p.Name() + "] data type is unknown");
    try {
        run_once(want_rows);
    } catch (const EDBEngineError& e) {
        // The connection decides from the error and the text whether a new link was opened and the
        // statement may run again. That happens once: an error from the second run leaves this
        // function, as the handlers here do not cover one another.
        if (!connection_->reopened_after(e, &sql_)) throw;
        run_once(want_rows);
    } catch (...) {
        connection_->contacted();  // the statement may have run ("returns no result set")
        throw;
    }
    connection_->contacted();
}

// Either ends with the query in a complete state or closes it and throws, so no half-filled field
// list remains.
void TFDQuery::run_once(bool want_rows) {
    PhysicalConnection& conn = connection_->physical();
    try {
        statement_ = conn.acquire(sql_);
        auto& stmt = *statement_;
        const bool has_rows = conn.guarded([&] { return stmt->execute(params_); });
        rows_affected_ = stmt->rows_affected();
        if (!want_rows) {
            // Without rows to read, the statement is released now; held longer, it would stay busy
            // and the same text would need a private one prepared.
            statement_.reset();
            return;
        }
        if (!has_rows) throw EDatabaseError("Cannot open a statement that returns no result set");
        // Fetching the first row here makes the end flag right as soon as Open returns, also for
        // an empty result. The affected count is read again because fetching may change it.
        const bool first = conn.guarded([&] { return stmt->fetch(); });
        rows_affected_ = stmt->rows_affected();
        const std::size_t n = stmt->column_count();
        fields_.reserve(n);
        for (std::size_t i = 0; i < n; ++i) fields_.emplace_back(stmt->column_name(i), stmt->column_type(i));
        const PreparedStatement::ColumnIndex& columns = column_index_of(*stmt.operator->());
        field_index_ = &columns.by_name;
        column_layout_ = columns.layout;
        active_ = true;
        eof_ = !first;
        if (first) read_row();
    } catch (...) {
        Close();
        throw;
    }
}

// Overwrites the values in place, field i from column i, so a reference from Fields stays valid
// across Next and shows the new row; Close ends it.
void TFDQuery::read_row() {
    auto& stmt = *statement_;
    connection_->physical().guarded([&] {
        for (std::size_t i = 0; i < fields_.size(); ++i) stmt->read(i, fields_[i].mutable_value());
    });
}

// Does nothing on a closed query or past the end. Reaching the end leaves the query open with the
// last row's values still in its fields. A failure closes it and is not retried as in run, since
// rows were already handed out.
void TFDQuery::Next() {
    if (!active_ || eof_) return;
    try {
        auto& stmt = *statement_;
        if (connection_->physical().guarded([&] { return stmt->fetch(); })) {
            read_row();
        } else {
            eof_ = true;
            rows_affected_ = stmt->rows_affected();  // a write that returns rows counts once done
        }
    } catch (...) {
        Close();
        throw;
    }
}

TField& TFDQuery::Fields(std::size_t index) {
    if (index >= fields_.size()) throw EDatabaseError("Field index out of range: " + std::to_string(index));
    return fields_[index];
}

// The number of fields stands for "not found", which FindField relies on; a closed query has none
// and returns 0, so compare with the count and not with a fixed value.
std::size_t TFDQuery::FieldIndex(std::string_view name) const {
    if (!field_index_) return fields_.size();
    thread_local std::string key;
    assign_lower(key, name);
    const auto it = field_index_->find(key);
    return it == field_index_->end() ? fields_.size() : it->second;
}

TField* TFDQuery::FindField(std::string_view name) {
    const std::size_t i = FieldIndex(name);
    return i < fields_.size() ? &fields_[i] : nullptr;
}

TField& TFDQuery::FieldByName(std::string_view name) {
    if (TField* f = FindField(name)) return *f;
    throw EDatabaseError("Field '" + std::string(name) + "' not found");
}

}  // namespace tovrel::data
