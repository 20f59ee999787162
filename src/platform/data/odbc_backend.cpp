// The SQL Server backend over ODBC (unixODBC; the FreeTDS driver in production). Text
// and SQL go as UTF-16; `:Name` markers become '?' bound at every place; the rows of a
// batch are those of its first result set that has columns (SQLMoreResults).
#include <sql.h>
#include <sqlext.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <optional>

#include "platform/base/server_wait.hpp"
#include "platform/data/backend.hpp"
#include "platform/data/odbc_connect_turn.hpp"
#include "platform/data/server_calls.hpp"
#include "platform/data/sql_markers.hpp"
#include "platform/text/utf8.hpp"

namespace tovrel::data {
namespace {

using enum TFieldType;
using Clock = std::chrono::steady_clock;

// A driver call that waits on the server's answer, marked so (base/server_wait.hpp).
template <class F>
SQLRETURN waiting(F&& call) {
    const base::ServerWait wait;
    return call();
}

// ---- UTF-8 <-> UTF-16 --------------------------------------------------------------------

// Text read back from the driver: a surrogate without its partner becomes U+FFFD.
std::string to_utf8(const char16_t* s, std::size_t n) { return text::utf16_to_utf8({s, n}); }

SQLWCHAR* wide(std::u16string& s) { return reinterpret_cast<SQLWCHAR*>(s.data()); }

// ---- diagnostics ---------------------------------------------------------------------

// The driver's own verdict on the link, as of its last call.
bool connection_dead(SQLHDBC dbc) {
    SQLUINTEGER dead = SQL_CD_FALSE;
    return SQL_SUCCEEDED(SQLGetConnectAttr(dbc, SQL_ATTR_CONNECTION_DEAD, &dead, SQL_IS_UINTEGER, nullptr)) &&
           dead == SQL_CD_TRUE;
}

// How a link's failures are read and checked.
struct Link {
    SQLHDBC dbc = SQL_NULL_HDBC;
    long time_limit_ms = 0;     // StatementTimeout; 0: none
    long check_limit_s = 1;     // the liveness check's own limit
    bool sqlite_codes = false;  // native codes are SQLite's result codes
    // Given up on: a call past its bound was left to a worker, which frees the handle once
    // the call returns. Nothing calls the driver on it from here on.
    bool left = false;
};

// The liveness check waits no longer than a statement or a login would: the smaller of
// StatementTimeout (whole seconds, rounded up) and LoginTimeout. A driver that times
// statements on the client (FreeTDS) waits as long again for its cancel's answer before it
// gives the link up, so the probe's own limit is half of that, at least the drivers' one
// second.
long check_limit_s(long statement_timeout_ms, long login_timeout_s) {
    const long login = std::max(1L, login_timeout_s);
    const long limit = statement_timeout_ms > 0 ? std::min((statement_timeout_ms + 999) / 1000, login) : login;
    return std::max(1L, limit / 2);
}

// Whether the link answers one trivial round trip within the check's limit (a driver that
// times statements on the client stops it there; one that has the server time them waits
// for the server). Asked only where no transaction is open: inside one the server may
// refuse anything until the rollback.
bool answers(const Link& link) {
    SQLHSTMT probe = SQL_NULL_HSTMT;
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, link.dbc, &probe))) return false;
    SQLSetStmtAttr(probe, SQL_ATTR_QUERY_TIMEOUT,
                   reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(link.check_limit_s)), 0);
    std::u16string ping = u"SELECT 1";
    const SQLRETURN rc = waiting([&] { return SQLExecDirectW(probe, wide(ping), static_cast<SQLINTEGER>(ping.size())); });
    SQLFreeHandle(SQL_HANDLE_STMT, probe);
    return SQL_SUCCEEDED(rc);
}

// Whether a failure whose cause is not known was the link going away. A driver may report
// the server's last words (a shutdown notice) or a general error, and its dead flag may
// lag: outside a transaction one trivial round trip settles it. Inside one the rollback
// tells. A probe refused for another reason (results pending on the link) costs a new
// connection, nothing more.
bool link_lost(const Link& link) {
    if (connection_dead(link.dbc)) return true;
    SQLULEN autocommit = SQL_AUTOCOMMIT_ON;
    SQLGetConnectAttr(link.dbc, SQL_ATTR_AUTOCOMMIT, &autocommit, 0, nullptr);
    return autocommit != SQL_AUTOCOMMIT_OFF && !answers(link);
}

// What a failure says of the session it happened on, by its SQLSTATE.
enum class Verdict {
    statement,   // the statement failed and the session is sound
    time_limit,  // the statement was stopped at its time limit (or cancelled)
    link,        // the link is gone
    spoiled,     // the session may be unsound
};

// Five characters name one state, two a class; a state's rule comes before its class's.
// What no rule names is taken as spoiled: a new connection costs little, a reused
// unsound one may fail every request after it.
struct StateRule {
    std::string_view state;
    Verdict verdict;
};
constexpr StateRule state_rules[] = {
    {"HYT00", Verdict::time_limit},  // timeout expired: the driver cancelled the statement
    {"HYT01", Verdict::time_limit},
    {"57014", Verdict::time_limit},  // the server cancelled it (PostgreSQL's statement_timeout)
    {"40001", Verdict::statement},   // a deadlock victim or a serialization failure, rolled back
    {"40002", Verdict::statement},
    {"40P01", Verdict::statement},
    {"57P01", Verdict::link},  // the server ends the session (shutdown, terminated)
    {"57P02", Verdict::link},
    {"57P03", Verdict::link},
    // The driver refusing a call's arguments.
    {"HY003", Verdict::statement},
    {"HY004", Verdict::statement},
    {"HY009", Verdict::statement},
    {"HY024", Verdict::statement},
    {"HY090", Verdict::statement},
    {"HY104", Verdict::statement},
    {"HY105", Verdict::statement},
    {"HYC00", Verdict::statement},
    {"08", Verdict::link},
    // Errors of the statement: its data, constraints, syntax, names, rights, cursors.
    {"01", Verdict::statement},
    {"07", Verdict::statement},
    {"0A", Verdict::statement},
    {"21", Verdict::statement},
    {"22", Verdict::statement},
    {"23", Verdict::statement},
    {"24", Verdict::statement},
    {"25", Verdict::statement},
    {"27", Verdict::statement},
    {"28", Verdict::statement},
    {"2B", Verdict::statement},
    {"2D", Verdict::statement},
    {"2F", Verdict::statement},
    {"34", Verdict::statement},
    {"38", Verdict::statement},
    {"39", Verdict::statement},
    {"3B", Verdict::statement},
    {"3D", Verdict::statement},
    {"3F", Verdict::statement},
    {"42", Verdict::statement},
    {"44", Verdict::statement},
    {"55", Verdict::statement},  // an object not in the state asked for (a lock not available)
    {"IM", Verdict::statement},  // the driver manager: a function the driver lacks
    {"P0", Verdict::statement},  // raised by a PostgreSQL procedure
};

// SQLite's driver reports every error of the database as a general error (HY000), with
// SQLite's result code as the native one; by its primary code. Any other (read-only 8,
// I/O 10, corrupt 11, full 13, memory 7, ...) spoils the session.
struct SqliteCodeRule {
    long code;
    Verdict verdict;
};
constexpr SqliteCodeRule sqlite_code_rules[] = {
    {1, Verdict::statement},   // SQLITE_ERROR: syntax, names
    {5, Verdict::statement},   // SQLITE_BUSY: the lock wait ran out
    {6, Verdict::statement},   // SQLITE_LOCKED
    {9, Verdict::time_limit},  // SQLITE_INTERRUPT
    {18, Verdict::statement},  // SQLITE_TOOBIG
    {19, Verdict::statement},  // SQLITE_CONSTRAINT
    {20, Verdict::statement},  // SQLITE_MISMATCH
    {25, Verdict::statement},  // SQLITE_RANGE
};

Verdict verdict_of(std::string_view state, long native, const Link* link) {
    if (state == "HY000" && link && link->sqlite_codes) {
        for (const SqliteCodeRule& rule : sqlite_code_rules)
            if ((native & 0xff) == rule.code) return rule.verdict;
        return Verdict::spoiled;
    }
    for (const StateRule& rule : state_rules)
        if (state.substr(0, rule.state.size()) == rule.state) return rule.verdict;
    return Verdict::spoiled;  // I/O, memory (HY001), a general error (HY000), a protocol error
}

// The error for a failed call. `link` is the connection a statement handle belongs to;
// its statements' time limit is named in the error when one was hit, as the embedded
// database names its own.
//
// A statement whose failure came once its time limit had passed (`past_limit`) was stopped
// there, whatever the driver made of it: a driver whose cancel gets no answer gives the
// link up and may report that alone.
[[noreturn]] void fail(SQLSMALLINT handle_type, SQLHANDLE handle, std::string_view context, const Link* link = nullptr,
                       bool past_limit = false) {
    std::string message, first_state;
    long native = 0;
    for (SQLSMALLINT rec = 1;; ++rec) {
        char16_t state[6] = {};
        char16_t text[1024] = {};
        SQLINTEGER code = 0;
        SQLSMALLINT len = 0;
        const SQLRETURN rc = SQLGetDiagRecW(handle_type, handle, rec, reinterpret_cast<SQLWCHAR*>(state), &code,
                                            reinterpret_cast<SQLWCHAR*>(text), 1023, &len);
        if (!SQL_SUCCEEDED(rc)) break;
        if (rec == 1) {
            first_state = to_utf8(state, 5);
            native = code;
        } else {
            message += "\n";
        }
        message += to_utf8(text, static_cast<std::size_t>(std::min<SQLSMALLINT>(len, 1023)));
    }
    if (message.empty()) message = std::string(context) + " failed";
    Verdict verdict = verdict_of(first_state, native, link);
    const bool stopped_at_limit = verdict == Verdict::time_limit || (past_limit && verdict != Verdict::statement);
    if (stopped_at_limit) verdict = Verdict::time_limit;
    if (verdict == Verdict::time_limit && link && link->time_limit_ms > 0)
        message = "The statement ran longer than " + std::to_string(link->time_limit_ms) + " ms and was stopped";
    DbErrorKind kind = verdict == Verdict::link      ? DbErrorKind::connection
                       : verdict == Verdict::spoiled ? DbErrorKind::spoiled
                                                     : DbErrorKind::statement;
    // A link that died breaks the connection whatever state the failure carried (a
    // statement past its limit whose cancel got no answer, a general error that was the
    // link's end): the idle connections beside it then go too. After an error the server
    // answered (a constraint, a conversion, its own time limit) the driver's dead flag
    // says enough; only a failure of unknown cause costs a round trip. The failed
    // statement's pending results go first, or they would hold the link.
    if (kind != DbErrorKind::connection && handle_type == SQL_HANDLE_STMT && link) {
        SQLFreeStmt(handle, SQL_CLOSE);
        if (verdict == Verdict::spoiled ? link_lost(*link) : connection_dead(link->dbc)) kind = DbErrorKind::connection;
    }
    throw EDBEngineError(message, kind, std::move(first_state), native, stopped_at_limit);
}

void check(SQLRETURN rc, SQLSMALLINT handle_type, SQLHANDLE handle, std::string_view context, const Link* link = nullptr) {
    if (!SQL_SUCCEEDED(rc) && rc != SQL_NO_DATA) fail(handle_type, handle, context, link);
}

// A call on a connection that was given up (Link::left).
[[noreturn]] void throw_given_up() {
    throw EDBEngineError("The connection was dropped after its server did not answer in time", DbErrorKind::connection);
}

// The same for a call of a statement that began at `started`.
void check_timed(SQLRETURN rc, SQLHSTMT stmt, std::string_view context, const Link& link, Clock::time_point started) {
    if (SQL_SUCCEEDED(rc) || rc == SQL_NO_DATA) return;
    const bool past_limit = link.time_limit_ms > 0 &&
                            Clock::now() - started >= std::chrono::milliseconds(link.time_limit_ms);
    fail(SQL_HANDLE_STMT, stmt, context, &link, past_limit);
}

SQLHENV environment() {
    static SQLHENV env = [] {
        SQLHENV h = SQL_NULL_HENV;
        if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &h)))
            throw EDBEngineError("Cannot allocate the ODBC environment", DbErrorKind::connection);
        SQLSetEnvAttr(h, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
        return h;
    }();
    return env;
}

// ---- connection string -----------------------------------------------------------------

// A value in braces when it holds characters that would end or open one.
std::string odbc_value(const std::string& v) {
    if (v.find_first_of(";{}=") == std::string::npos && (v.empty() || (v.front() != ' ' && v.back() != ' '))) return v;
    std::string out = "{";
    for (char c : v) {
        out += c;
        if (c == '}') out += '}';
    }
    return out + "}";
}

}  // namespace

// A statement goes to the driver only as the very text it was written: an invalid byte
// could be made into a quote by some conversion and end a literal early, and replacing
// it would change the statement silently. Callers hold valid text (request text is made
// valid where it enters), so this never fires for them.
std::u16string odbc_statement_text(std::string_view sql, char32_t exact_up_to) {
    if (const std::size_t bad = text::find_invalid_utf8(sql); bad != std::string_view::npos)
        throw EDBEngineError("The statement text is not valid UTF-8 (byte " + std::to_string(bad) + ")",
                             DbErrorKind::statement);
    // The lead byte tells the range: from 0x80 beyond ASCII, from 0xC4 beyond U+00FF,
    // from 0xF0 beyond U+FFFF.
    const unsigned char first_lost = exact_up_to < 0x80      ? 0x80
                                     : exact_up_to < 0x100   ? 0xC4
                                     : exact_up_to < 0x10000 ? 0xF0
                                                             : 0;
    if (first_lost != 0)
        for (std::size_t i = 0; i < sql.size(); ++i)
            if (static_cast<unsigned char>(sql[i]) >= first_lost)
                throw EDBEngineError("The ODBC driver cannot take the statement's text as written (character at byte " +
                                         std::to_string(i) + ")",
                                     DbErrorKind::statement);
    return text::utf8_to_utf16(sql);
}

std::string odbc_connection_string(const OdbcSettings& odbc) {
    std::string s = "DRIVER=" + odbc_value(odbc.driver) + ";";
    auto add = [&](const char* odbc_key, const std::string& value) {
        if (!value.empty()) s += std::string(odbc_key) + "=" + odbc_value(value) + ";";
    };
    add("SERVER", odbc.server);
    add("PORT", odbc.port);
    add("DATABASE", odbc.database);
    add("UID", odbc.user_name);
    add("PWD", odbc.password);
    // Extra key=value pairs are the administrator's own text, appended as written.
    if (const std::string& extra = odbc.advanced; !extra.empty()) s += extra + (extra.back() == ';' ? "" : ";");
    return s;
}

namespace {

// ---- statements -------------------------------------------------------------------------

class OdbcConnection;

class OdbcStatement final : public PreparedStatement {
public:
    // `link` outlives the statement (the connection drops its statements first).
    OdbcStatement(const Link& link, std::string_view sql, char32_t exact_up_to) : link_(link) {
        std::string text;
        std::size_t at = 0;
        for (const SqlMarker& m : scan_param_markers(sql)) {
            text.append(sql.substr(at, m.offset - at)).push_back('?');
            markers_.emplace_back(m.name);
            at = m.offset + m.length;
        }
        text.append(sql.substr(at));
        std::u16string w = odbc_statement_text(text, exact_up_to);
        check(SQLAllocHandle(SQL_HANDLE_STMT, link_.dbc, &stmt_), SQL_HANDLE_DBC, link_.dbc, "SQLAllocHandle");
        // The driver counts in whole seconds: the limit rounded up, never to none. A driver
        // that cannot take it keeps its own (none of those in use).
        if (link_.time_limit_ms > 0) {
            const auto seconds = static_cast<SQLULEN>((link_.time_limit_ms + 999) / 1000);
            SQLSetStmtAttr(stmt_, SQL_ATTR_QUERY_TIMEOUT, reinterpret_cast<SQLPOINTER>(seconds), 0);
        }
        const SQLRETURN rc = SQLPrepareW(stmt_, wide(w), static_cast<SQLINTEGER>(w.size()));
        if (!SQL_SUCCEEDED(rc)) {
            try {
                fail(SQL_HANDLE_STMT, stmt_, "SQLPrepare", &link_);
            } catch (...) {
                SQLFreeHandle(SQL_HANDLE_STMT, stmt_);
                throw;
            }
        }
    }
    ~OdbcStatement() override {
        if (!link_.left) SQLFreeHandle(SQL_HANDLE_STMT, stmt_);  // else freed with the connection
    }

    bool execute(const TFDParams& params) override;
    std::int64_t rows_affected() const override { return rows_affected_; }
    std::size_t column_count() const override { return columns_.size(); }
    const std::string& column_name(std::size_t i) const override { return columns_.at(i).name; }
    TFieldType column_type(std::size_t i) const override { return columns_.at(i).type; }
    bool fetch() override {
        const SQLRETURN rc = waiting([&] { return SQLFetch(stmt_); });
        if (rc == SQL_NO_DATA) return false;
        check(rc, SQL_HANDLE_STMT, stmt_, "SQLFetch", &link_);
        return true;
    }
    void read(std::size_t i, DataValue& out) override;
    void close() noexcept override {
        if (link_.left) return;
        SQLFreeStmt(stmt_, SQL_CLOSE);
        SQLFreeStmt(stmt_, SQL_RESET_PARAMS);
        buffers_.clear();
    }

private:
    struct Buffer {
        std::u16string wtext;
        std::string bytes;
        std::int64_t integer = 0;
        double real = 0;
        unsigned char bit = 0;
        SQL_TIMESTAMP_STRUCT timestamp{};
        SQLLEN indicator = 0;
    };
    struct Column {
        std::string name;
        TFieldType type = ftUnknown;
        SQLSMALLINT scale = 0;  // decimal digits of a decimal column
    };
    void bind(std::size_t position, const TFDParam& p);
    void describe_columns();
    std::string read_long(std::size_t i, SQLSMALLINT c_type, bool& is_null);

    const Link& link_;
    SQLHSTMT stmt_ = SQL_NULL_HSTMT;
    std::vector<std::string> markers_;   // marker name at each '?'
    std::vector<std::size_t> found_at_;  // where each was found in the caller's list last time
    std::vector<Buffer> buffers_;
    std::vector<Column> columns_;
    std::int64_t rows_affected_ = 0;
};

void OdbcStatement::bind(std::size_t position, const TFDParam& p) {
    Buffer& b = buffers_[position];
    const auto number = static_cast<SQLUSMALLINT>(position + 1);
    const DataValue& v = p.Value();
    const TFieldType t = p.DataType();
    SQLSMALLINT c_type = SQL_C_WCHAR, sql_type = SQL_WVARCHAR, digits = 0;
    SQLULEN size = 4000;
    SQLPOINTER data = nullptr;
    SQLLEN length = 0;
    auto as_text = [&](std::string_view text) {
        b.wtext = text::utf8_to_utf16(text);  // each invalid byte as U+FFFD
        const bool memo = t == ftMemo || t == ftWideMemo || b.wtext.size() > 4000;
        sql_type = memo ? SQL_WLONGVARCHAR : SQL_WVARCHAR;
        size = memo ? std::max<SQLULEN>(b.wtext.size(), 1) : 4000;
        data = b.wtext.data();
        length = static_cast<SQLLEN>(b.wtext.size() * sizeof(char16_t));
    };
    if (std::holds_alternative<std::monostate>(v)) {
        // A typed NULL: the SQL type follows the parameter's data type.
        switch (t) {
            case ftSmallint:
            case ftInteger:
            case ftWord:
            case ftByte:
            case ftShortint: c_type = SQL_C_SBIGINT, sql_type = SQL_INTEGER, size = 10; break;
            case ftLargeint:
            case ftAutoInc:
            case ftLongWord: c_type = SQL_C_SBIGINT, sql_type = SQL_BIGINT, size = 19; break;
            case ftFloat:
            case ftExtended:
            case ftSingle: c_type = SQL_C_DOUBLE, sql_type = SQL_DOUBLE, size = 15; break;
            case ftCurrency:
            case ftBCD:
            case ftFMTBcd: c_type = SQL_C_CHAR, sql_type = SQL_DECIMAL, size = 19, digits = 4; break;
            case ftBoolean: c_type = SQL_C_BIT, sql_type = SQL_BIT, size = 1; break;
            case ftDate:
            case ftTime:
            case ftDateTime:
            case ftTimeStamp:
                c_type = SQL_C_TYPE_TIMESTAMP, sql_type = SQL_TYPE_TIMESTAMP, size = 23, digits = 3;
                break;
            case ftBlob:
            case ftBytes:
            case ftVarBytes: c_type = SQL_C_BINARY, sql_type = SQL_VARBINARY, size = 8000; break;
            default: break;
        }
        b.indicator = SQL_NULL_DATA;
        data = &b.integer;
    } else if (const auto* s = std::get_if<std::string>(&v)) {
        if (t == ftBlob || t == ftBytes || t == ftVarBytes) {
            b.bytes = *s;
            c_type = SQL_C_BINARY;
            sql_type = b.bytes.size() > 8000 ? SQL_LONGVARBINARY : SQL_VARBINARY;
            size = std::max<SQLULEN>(b.bytes.size(), 1);
            data = b.bytes.data();
            length = static_cast<SQLLEN>(b.bytes.size());
        } else {
            as_text(*s);
        }
    } else if (const auto* i = std::get_if<std::int64_t>(&v)) {
        b.integer = *i;
        c_type = SQL_C_SBIGINT;
        sql_type = (t == ftLargeint || *i > INT32_MAX || *i < INT32_MIN) ? SQL_BIGINT : SQL_INTEGER;
        size = sql_type == SQL_BIGINT ? 19 : 10;
        data = &b.integer;
    } else if (const auto* d = std::get_if<double>(&v)) {
        b.real = *d;
        c_type = SQL_C_DOUBLE, sql_type = SQL_DOUBLE, size = 15;
        data = &b.real;
    } else if (const auto* c = std::get_if<Currency>(&v)) {
        const std::int64_t whole = c->scaled / Currency::scale, frac = c->scaled % Currency::scale;
        char text[40];
        std::snprintf(text, sizeof text, "%s%lld.%04lld", c->scaled < 0 ? "-" : "",
                      static_cast<long long>(whole < 0 ? -whole : whole), static_cast<long long>(frac < 0 ? -frac : frac));
        b.bytes = text;
        c_type = SQL_C_CHAR, sql_type = SQL_DECIMAL, size = 19, digits = 4;
        data = b.bytes.data();
        length = static_cast<SQLLEN>(b.bytes.size());
    } else if (const auto* flag = std::get_if<bool>(&v)) {
        b.bit = *flag ? 1 : 0;
        c_type = SQL_C_BIT, sql_type = SQL_BIT, size = 1;
        data = &b.bit;
    } else if (const auto* when = std::get_if<TDateTime>(&v)) {
        const DateTimeParts parts = decode_date_time(*when);
        b.timestamp = SQL_TIMESTAMP_STRUCT{static_cast<SQLSMALLINT>(parts.year),
                                           static_cast<SQLUSMALLINT>(parts.month),
                                           static_cast<SQLUSMALLINT>(parts.day),
                                           static_cast<SQLUSMALLINT>(parts.hour),
                                           static_cast<SQLUSMALLINT>(parts.minute),
                                           static_cast<SQLUSMALLINT>(parts.second),
                                           static_cast<SQLUINTEGER>(parts.millisecond) * 1000000u};
        c_type = SQL_C_TYPE_TIMESTAMP, sql_type = SQL_TYPE_TIMESTAMP, size = 23, digits = 3;
        data = &b.timestamp;
        length = sizeof b.timestamp;
    } else if (const auto* g = std::get_if<TGUID>(&v)) {
        as_text(guid_to_string(*g, false));
    }
    if (b.indicator != SQL_NULL_DATA)
        b.indicator = (c_type == SQL_C_WCHAR || c_type == SQL_C_CHAR || c_type == SQL_C_BINARY) ? length : 0;
    const SQLRETURN rc = SQLBindParameter(stmt_, number, SQL_PARAM_INPUT, c_type, sql_type, size, digits, data, length,
                                          &b.indicator);
    check(rc, SQL_HANDLE_STMT, stmt_, "SQLBindParameter", &link_);
}

bool OdbcStatement::execute(const TFDParams& params) {
    if (link_.left) throw_given_up();
    close();
    rows_affected_ = 0;
    columns_.clear();
    buffers_.resize(markers_.size());
    found_at_.resize(markers_.size(), 0);
    for (std::size_t i = 0; i < markers_.size(); ++i) bind(i, params.ForMarker(markers_[i], found_at_[i]));
    const Clock::time_point started = Clock::now();
    SQLRETURN rc = waiting([&] { return SQLExecute(stmt_); });
    check_timed(rc, stmt_, "SQLExecute", link_, started);
    while (true) {
        if (rc != SQL_NO_DATA) {
            SQLSMALLINT columns = 0;
            check(SQLNumResultCols(stmt_, &columns), SQL_HANDLE_STMT, stmt_, "SQLNumResultCols", &link_);
            if (columns > 0) {
                describe_columns();
                return true;
            }
        }
        SQLLEN count = 0;
        if (rc != SQL_NO_DATA && SQL_SUCCEEDED(SQLRowCount(stmt_, &count)) && count > 0) rows_affected_ += count;
        rc = waiting([&] { return SQLMoreResults(stmt_); });
        if (rc == SQL_NO_DATA) return false;
        check_timed(rc, stmt_, "SQLMoreResults", link_, started);
    }
}

TFieldType field_type_of_odbc_type(SQLSMALLINT sql_type) {
    switch (sql_type) {
        case SQL_INTEGER: return ftInteger;
        case SQL_SMALLINT: return ftSmallint;
        case SQL_TINYINT: return ftByte;
        case SQL_BIGINT: return ftLargeint;
        case SQL_BIT: return ftBoolean;
        case SQL_REAL: return ftSingle;
        case SQL_FLOAT:
        case SQL_DOUBLE: return ftFloat;
        case SQL_DECIMAL:
        case SQL_NUMERIC: return ftFMTBcd;
        case SQL_TYPE_DATE: return ftDate;
        case SQL_TYPE_TIME:
        case -154 /* SQL Server time(n) */: return ftTime;
        case SQL_TYPE_TIMESTAMP:
        case SQL_DATETIME: return ftDateTime;
        case SQL_GUID: return ftGuid;
        case SQL_CHAR: return ftFixedChar;
        case SQL_VARCHAR: return ftString;
        case SQL_LONGVARCHAR: return ftMemo;
        case SQL_WCHAR: return ftFixedWideChar;
        case SQL_WLONGVARCHAR: return ftWideMemo;
        case SQL_BINARY: return ftBytes;
        case SQL_VARBINARY: return ftVarBytes;
        case SQL_LONGVARBINARY: return ftBlob;
        default: return ftWideString;
    }
}

void OdbcStatement::describe_columns() {
    SQLSMALLINT count = 0;
    SQLNumResultCols(stmt_, &count);
    for (SQLUSMALLINT c = 1; c <= static_cast<SQLUSMALLINT>(count); ++c) {
        char16_t name[256] = {};
        SQLSMALLINT name_len = 0, sql_type = 0, digits = 0, nullable = 0;
        SQLULEN size = 0;
        check(SQLDescribeColW(stmt_, c, reinterpret_cast<SQLWCHAR*>(name), 255, &name_len, &sql_type, &size, &digits,
                              &nullable),
              SQL_HANDLE_STMT, stmt_, "SQLDescribeCol", &link_);
        char16_t type_name[128] = {};
        SQLSMALLINT type_name_len = 0;
        SQLColAttributeW(stmt_, c, SQL_DESC_TYPE_NAME, type_name, sizeof type_name - sizeof(char16_t), &type_name_len,
                         nullptr);
        const std::string declared = to_utf8(type_name, std::char_traits<char16_t>::length(type_name));
        // The name tells what ODBC's types cannot (money, nvarchar, ntext, ...), except
        // for dates and times: "timestamp" is a row version on SQL Server and a date and
        // time on other servers, and the driver knows which.
        const TFieldType by_driver = field_type_of_odbc_type(sql_type);
        TFieldType type = field_type_of_sqlserver_type(declared);
        if (type == ftUnknown || by_driver == ftDate || by_driver == ftTime || by_driver == ftDateTime)
            type = by_driver;
        // (n)varchar(max) reports an unbounded or zero size.
        if ((type == ftWideString && (size == 0 || size > 4000))) type = ftWideMemo;
        if ((type == ftString && (size == 0 || size > 8000))) type = ftMemo;
        columns_.push_back({to_utf8(name, static_cast<std::size_t>(std::min<SQLSMALLINT>(name_len, 255))), type, digits});
    }
}

// Reads a text (UTF-16) or binary column in pieces.
std::string OdbcStatement::read_long(std::size_t i, SQLSMALLINT c_type, bool& is_null) {
    std::string bytes;
    char chunk[8192];
    const std::size_t terminator = c_type == SQL_C_WCHAR ? sizeof(char16_t) : c_type == SQL_C_CHAR ? 1 : 0;
    is_null = false;
    while (true) {
        SQLLEN got = 0;
        const SQLRETURN rc = waiting(
            [&] { return SQLGetData(stmt_, static_cast<SQLUSMALLINT>(i + 1), c_type, chunk, sizeof chunk, &got); });
        if (rc == SQL_NO_DATA) break;
        check(rc, SQL_HANDLE_STMT, stmt_, "SQLGetData", &link_);
        if (got == SQL_NULL_DATA) {
            is_null = true;
            return {};
        }
        const std::size_t room = sizeof chunk - terminator;
        if (got == SQL_NO_TOTAL || static_cast<std::size_t>(got) > room) {
            bytes.append(chunk, room - (c_type == SQL_C_WCHAR ? room % 2 : 0));
            continue;
        }
        bytes.append(chunk, static_cast<std::size_t>(got));
        if (rc == SQL_SUCCESS) break;
    }
    return bytes;
}

void OdbcStatement::read(std::size_t i, DataValue& out) {
    const auto column = static_cast<SQLUSMALLINT>(i + 1);
    const TFieldType type = columns_[i].type;
    SQLLEN indicator = 0;
    auto get = [&](SQLSMALLINT c_type, void* target, SQLLEN size) {
        check(SQLGetData(stmt_, column, c_type, target, size, &indicator), SQL_HANDLE_STMT, stmt_, "SQLGetData", &link_);
        return indicator != SQL_NULL_DATA;
    };
    switch (type) {
        case ftSmallint:
        case ftInteger:
        case ftWord:
        case ftByte:
        case ftShortint:
        case ftLargeint:
        case ftAutoInc:
        case ftLongWord: {
            std::int64_t v = 0;
            out = get(SQL_C_SBIGINT, &v, 0) ? DataValue{v} : DataValue{};
            return;
        }
        case ftBoolean: {
            unsigned char v = 0;
            out = get(SQL_C_BIT, &v, 0) ? DataValue{v != 0} : DataValue{};
            return;
        }
        case ftFloat:
        case ftSingle:
        case ftExtended: {
            double v = 0;
            out = get(SQL_C_DOUBLE, &v, 0) ? DataValue{v} : DataValue{};
            return;
        }
        case ftCurrency:
        case ftBCD:
        case ftFMTBcd: {
            // Read as the decimal text the server sends: through a double, amounts past
            // 2^53 ten-thousandths would lose their last digits.
            bool is_null = false;
            const std::string text = read_long(i, SQL_C_CHAR, is_null);
            if (is_null) {
                out = std::monostate{};
            } else if (type == ftCurrency) {
                out = currency_of_text(text);
            } else if (const SQLSMALLINT scale = columns_[i].scale; scale > 0 && scale <= 4) {
                // Amounts (decimal(19,4) and the like) are exact as Currency; a value
                // beyond its range stays a double, and reading it as Currency says so.
                if (auto c = parse_currency(text)) out = *c;
                else out = std::strtod(text.c_str(), nullptr);
            } else {
                out = std::strtod(text.c_str(), nullptr);  // correctly rounded from the text
            }
            return;
        }
        case ftDate:
        case ftDateTime:
        case ftTimeStamp: {
            SQL_TIMESTAMP_STRUCT ts{};
            if (!get(SQL_C_TYPE_TIMESTAMP, &ts, sizeof ts)) {
                out = std::monostate{};
                return;
            }
            TDateTime v = encode_date_time(
                {ts.year, ts.month, ts.day, ts.hour, ts.minute, ts.second, static_cast<int>(ts.fraction / 1000000u)});
            out = v;
            return;
        }
        case ftTime: {
            SQL_TIME_STRUCT t{};
            if (!get(SQL_C_TYPE_TIME, &t, sizeof t)) {
                out = std::monostate{};
                return;
            }
            out = TDateTime{((t.hour * 60 + t.minute) * 60 + t.second) / 86400.0};
            return;
        }
        case ftBlob:
        case ftBytes:
        case ftVarBytes:
        case ftGraphic: {
            bool is_null = false;
            std::string bytes = read_long(i, SQL_C_BINARY, is_null);
            out = is_null ? DataValue{} : DataValue{std::move(bytes)};
            return;
        }
        default: {
            bool is_null = false;
            const std::string bytes = read_long(i, SQL_C_WCHAR, is_null);
            if (is_null) {
                out = std::monostate{};
                return;
            }
            std::string text = to_utf8(reinterpret_cast<const char16_t*>(bytes.data()), bytes.size() / 2);
            if (type == ftGuid) {
                if (auto g = parse_guid(text)) {
                    out = *g;
                    return;
                }
            }
            out = std::move(text);
            return;
        }
    }
}

// ---- connections ----------------------------------------------------------------------

// The highest character a driver takes in statement text as written. A driver without
// the UTF-16 entry points gets its text from the driver manager, whose conversion may
// lose characters: unixODBC, outside a UTF-8 locale, makes each UTF-16 unit its low byte
// (U+0127 a quote), and in any locale each half of a surrogate pair (U+19C20 a quote
// and a blank). SQLNativeSqlW takes the same road without going to the server and shows
// what the driver gets. A driver that cannot say is taken at its word (SQL Server's
// drivers take UTF-16 as it is).
char32_t exact_text_limit(SQLHDBC dbc) {
    struct Probe {
        std::u16string_view text;
        char32_t limit_when_changed;
    };
    static constexpr Probe probes[] = {
        {u"SELECT '\u00E9\u00FF'", 0x7F},
        {u"SELECT '\u20AC\u2019\u0127'", 0xFF},  // a driver that converts to Latin-1
        {u"SELECT '\U0001F600\U00019C20'", 0xFFFF},
    };
    for (const Probe& probe : probes) {
        std::u16string in(probe.text);
        char16_t out[64] = {};
        SQLINTEGER out_length = 0;
        const SQLRETURN rc = SQLNativeSqlW(dbc, wide(in), static_cast<SQLINTEGER>(in.size()),
                                           reinterpret_cast<SQLWCHAR*>(out), 63, &out_length);
        // Up to the first NUL: a driver manager may state the length in bytes.
        if (SQL_SUCCEEDED(rc) && std::u16string_view(out) != probe.text) return probe.limit_when_changed;
    }
    return 0x10FFFF;
}

class OdbcConnection final : public PhysicalConnection {
public:
    OdbcConnection(const ConnectionDef& def, const ConnectionSettings& settings)
        : PhysicalConnection(static_cast<std::size_t>(settings.statement_cache_size)) {
        link_.time_limit_ms = settings.statement_timeout_ms;
        const long timeout = settings.login_timeout_s;
        link_.check_limit_s = check_limit_s(settings.statement_timeout_ms, timeout);
        server_call_limit_ = std::chrono::milliseconds(settings.statement_timeout_ms > 0 ? settings.statement_timeout_ms
                                                                                         : timeout * 1000);
        std::u16string conn = text::utf8_to_utf16(odbc_connection_string(settings.odbc));
        const base::ServerWait connecting;
        std::optional<ConnectTurn> turn(std::in_place, def.name, settings.odbc, timeout);
        SQLHENV env = environment();
        check(SQLAllocHandle(SQL_HANDLE_DBC, env, &link_.dbc), SQL_HANDLE_ENV, env, "SQLAllocHandle");
        // What the check and the wait for a turn left of the one login timeout.
        SQLSetConnectAttr(link_.dbc, SQL_ATTR_LOGIN_TIMEOUT, reinterpret_cast<SQLPOINTER>(turn->login_timeout_left_s()), 0);
        SQLSetConnectAttr(link_.dbc, SQL_ATTR_CONNECTION_TIMEOUT, reinterpret_cast<SQLPOINTER>(timeout), 0);
        const SQLRETURN rc = SQLDriverConnectW(link_.dbc, nullptr, wide(conn), static_cast<SQLSMALLINT>(conn.size()),
                                               nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT);
        turn.reset();
        if (!SQL_SUCCEEDED(rc)) {
            try {
                fail(SQL_HANDLE_DBC, link_.dbc, "SQLDriverConnect");
            } catch (const EDBEngineError& e) {
                SQLFreeHandle(SQL_HANDLE_DBC, link_.dbc);
                throw EDBEngineError("Cannot connect on [" + def.name + "]: " + e.what(), DbErrorKind::connection,
                                     e.sqlstate(), e.native_code());
            }
        }
        exact_up_to_ = exact_text_limit(link_.dbc);
        char16_t dbms[32] = {};
        SQLSMALLINT dbms_length = 0;
        if (SQL_SUCCEEDED(SQLGetInfoW(link_.dbc, SQL_DBMS_NAME, dbms, sizeof dbms - sizeof(char16_t), &dbms_length)))
            link_.sqlite_codes = std::u16string_view(dbms) == u"SQLite";
    }
    ~OdbcConnection() override {
        clear_statement_cache();
        if (link_.left) return;  // its worker frees it
        if (in_transaction_) SQLEndTran(SQL_HANDLE_DBC, link_.dbc, SQL_ROLLBACK);
        SQLDisconnect(link_.dbc);
        SQLFreeHandle(SQL_HANDLE_DBC, link_.dbc);
    }

    std::string_view backend_name() const override { return "ODBC"; }
    bool alive() noexcept override { return !link_.left && !connection_dead(link_.dbc) && answers(link_); }

    void begin_transaction(TFDTxIsolation isolation) override {
        SQLULEN level = SQL_TXN_READ_COMMITTED;
        switch (isolation) {
            case TFDTxIsolation::xiDirtyRead: level = SQL_TXN_READ_UNCOMMITTED; break;
            case TFDTxIsolation::xiRepeatableRead: level = SQL_TXN_REPEATABLE_READ; break;
            case TFDTxIsolation::xiSerializible: level = SQL_TXN_SERIALIZABLE; break;
            default: break;
        }
        const SQLRETURN rc = on_server("the start of a transaction", [level](SQLHDBC dbc) {
            // Not every driver knows every level; the default stays then.
            SQLSetConnectAttr(dbc, SQL_ATTR_TXN_ISOLATION, reinterpret_cast<SQLPOINTER>(level), 0);
            return SQLSetConnectAttr(dbc, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF), 0);
        });
        check(rc, SQL_HANDLE_DBC, link_.dbc, "BEGIN TRANSACTION");
        in_transaction_ = true;
    }
    void commit() override { end(SQL_COMMIT); }
    void rollback() override { end(SQL_ROLLBACK); }
    bool in_transaction() const override { return in_transaction_; }
    bool has_link() const noexcept override { return true; }

protected:
    std::unique_ptr<PreparedStatement> prepare(std::string_view sql) override {
        if (link_.left) throw_given_up();
        return std::make_unique<OdbcStatement>(link_, sql, exact_up_to_);
    }

private:
    void end(SQLSMALLINT completion) {
        if (!in_transaction_) return;
        const bool commit = completion == SQL_COMMIT;
        const SQLRETURN rc = on_server(commit ? "the commit" : "the rollback",
                                       [completion](SQLHDBC dbc) { return SQLEndTran(SQL_HANDLE_DBC, dbc, completion); });
        if (!SQL_SUCCEEDED(rc)) fail(SQL_HANDLE_DBC, link_.dbc, commit ? "COMMIT" : "ROLLBACK", &link_);
        in_transaction_ = false;
        // The transaction has ended as asked: a connection that does not return to
        // autocommit is dropped, and the request is not failed for it.
        try {
            const SQLRETURN back = on_server("the return to autocommit", [](SQLHDBC dbc) {
                return SQLSetConnectAttr(dbc, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_ON), 0);
            });
            if (!SQL_SUCCEEDED(back)) mark_broken();
        } catch (const EDBEngineError&) { mark_broken(); }
    }

    // A call on the connection itself that waits on the server and that no driver bounds
    // (ODBC times statements only), run on a worker and waited for at most the
    // statement's limit (LoginTimeout without one). Past it the connection is given up:
    // the worker frees it once the call returns, and this fails as a lost link would. A
    // commit so left may or may not have been written, and says so.
    template <class Call>
    SQLRETURN on_server(std::string_view what, Call call) {
        if (link_.left) throw_given_up();
        auto rc = std::make_shared<SQLRETURN>(SQL_ERROR);
        const SQLHDBC dbc = link_.dbc;
        const bool ended = run_bounded([rc, dbc, call] { *rc = call(dbc); }, server_call_limit_,
                                       [dbc] {
                                           SQLDisconnect(dbc);
                                           SQLFreeHandle(SQL_HANDLE_DBC, dbc);
                                       });
        if (ended) return *rc;
        link_.left = true;
        in_transaction_ = false;
        const std::string limit = std::to_string(server_call_limit_.count()) + " ms";
        if (what == "the commit")
            throw EDBEngineError("The database server did not answer the commit within " + limit +
                                     ": whether the transaction was written is unknown",
                                 DbErrorKind::connection);
        throw EDBEngineError("The database server did not answer " + std::string(what) + " within " + limit +
                                 "; the connection was dropped",
                             DbErrorKind::connection);
    }

    Link link_;
    std::chrono::milliseconds server_call_limit_{0};
    bool in_transaction_ = false;
    char32_t exact_up_to_ = 0x10FFFF;  // the highest character the driver takes as written
};

}  // namespace

std::unique_ptr<PhysicalConnection> open_odbc_connection(const ConnectionDef& def, const ConnectionSettings& settings) {
    return std::make_unique<OdbcConnection>(def, settings);
}

}  // namespace tovrel::data
