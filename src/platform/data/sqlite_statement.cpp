// The statements of the embedded backend: preparing a batch, binding parameters, the
// types of result columns and reading values as the storage rules say.
#include <cmath>

#include "platform/data/sql_markers.hpp"
#include "platform/data/sqlite_backend.hpp"
#include "platform/data/tsql/functions.hpp"
#include "platform/text/ascii.hpp"

namespace tovrel::data {
namespace {

// A statement text with its `:Name` markers made plain '?' (numbered by place) and the
// name bound at each place. SQLite finds the name or number of a marker by a walk along
// those it has met, so over a long list of named or numbered markers its preparation
// costs the square of their number; plain ones it takes as they come.
struct PlacedText {
    std::string text;
    std::vector<std::string> names;
};
PlacedText place_markers(std::string_view sql) {
    PlacedText out;
    std::size_t at = 0;
    for (const SqlMarker& m : scan_param_markers(sql)) {
        out.text.append(sql.substr(at, m.offset - at)).push_back('?');
        out.names.emplace_back(m.name);
        at = m.offset + m.length;
    }
    out.text.append(sql.substr(at));
    return out;
}

// The marker name of each parameter index (1 first), without its ':', '@', '$' or '?'.
std::vector<std::string> parameter_names(sqlite3_stmt* stmt) {
    std::vector<std::string> names(static_cast<std::size_t>(sqlite3_bind_parameter_count(stmt)));
    for (std::size_t i = 0; i < names.size(); ++i) {
        const char* raw = sqlite3_bind_parameter_name(stmt, static_cast<int>(i + 1));
        if (raw && raw[0] != '\0') names[i] = raw + 1;
    }
    return names;
}

bool sqlite_storage_name(std::string_view t) {
    for (std::string_view s : {"integer", "real", "text", "blob", "any", "numeric"})
        if (text::iequals_ascii(t, s)) return true;
    return false;
}

bool is_temporal(TFieldType t) {
    using enum TFieldType;
    return t == ftDateTime || t == ftDate || t == ftTime || t == ftTimeStamp || t == ftOraTimeStamp;
}

// Whether a translated statement that writes changes rows only, not the schema, a
// setting or the transaction: such writes may share a commit with others.
bool changes_rows_only(std::string_view sql) {
    const auto start = sql.find_first_not_of(" \t\r\n(");
    if (start == std::string_view::npos) return false;
    sql.remove_prefix(start);
    const std::string_view verb = sql.substr(0, sql.find_first_of(" \t\r\n(;"));
    for (std::string_view other : {"CREATE", "DROP", "ALTER", "PRAGMA", "BEGIN", "COMMIT", "END", "ROLLBACK",
                                   "SAVEPOINT", "RELEASE", "VACUUM", "ATTACH", "DETACH", "REINDEX", "ANALYZE"})
        if (text::iequals_ascii(verb, other)) return false;
    return true;
}

// An authorizer that lets everything through and notes a table of another schema than "main".
int note_other_schemas(void* main_only, int action, const char*, const char*, const char* schema, const char*) {
    const bool names_table = action == SQLITE_READ || action == SQLITE_INSERT || action == SQLITE_UPDATE ||
                             action == SQLITE_DELETE;
    if (names_table && schema && std::string_view(schema) != "main") *static_cast<bool*>(main_only) = false;
    return SQLITE_OK;
}

}  // namespace

SqliteStatement::SqliteStatement(SqliteConnection& conn, const TranslatedBatch& batch, std::string_view text)
    : conn_(conn), text_(text) {
    bool writes = false, rows_only = true;
    // Tables of another schema than the file's own (the connection's temporary tables, an
    // attached file) exist on this connection only: a batch that touches one runs here.
    bool main_schema_only = true;
    sqlite3_set_authorizer(conn.db(), &note_other_schemas, &main_schema_only);
    struct AuthorizerOff {
        sqlite3* db;
        ~AuthorizerOff() { sqlite3_set_authorizer(db, nullptr, nullptr); }
    } authorizer_off{conn.db()};
    try {
        for (const TranslatedStatement& ts : batch.statements) {
            sqlite3_stmt* stmt = nullptr;
            const char* tail = nullptr;
            const auto prepare = [&](const std::string& text) {
                const int rc = sqlite3_prepare_v3(conn.db(), text.data(), static_cast<int>(text.size()),
                                                  SQLITE_PREPARE_PERSISTENT, &stmt, &tail);
                if (rc != SQLITE_OK) conn.fail(rc);
            };
            PlacedText placed = place_markers(ts.sql);
            prepare(placed.text);
            if (!stmt) continue;  // only comments
            if (static_cast<std::size_t>(sqlite3_bind_parameter_count(stmt)) != placed.names.size()) {
                // Markers of another form than `:Name` as well: the text as it is, names as SQLite reads them.
                sqlite3_finalize(stmt);
                stmt = nullptr;
                prepare(ts.sql);
                placed.names = parameter_names(stmt);
            }
            if (!sqlite3_stmt_readonly(stmt)) {
                writes = true;
                rows_only = rows_only && changes_rows_only(ts.sql);
            }
            parts_.push_back({stmt, ts.column_sqlserver_types, ts.column_names, ts.counts_rows, std::move(placed.names)});
            if (tail && std::string_view(tail).find_first_not_of(" \t\r\n;") != std::string_view::npos)
                throw EDatabaseError("A translated statement holds more than one statement: " + ts.sql);
        }
    } catch (...) {
        for (auto& part : parts_) sqlite3_finalize(part.stmt);
        parts_.clear();
        throw;
    }
    for (std::size_t i = parts_.size(); i-- > 0;) {
        if (sqlite3_column_count(parts_[i].stmt) == 0) continue;
        if (i + 1 != parts_.size()) {
            for (auto& part : parts_) sqlite3_finalize(part.stmt);
            parts_.clear();
            throw EDatabaseError("A batch whose result set is followed by further statements is not supported");
        }
        result_ = &parts_[i];
        break;
    }
    if (result_) name_columns();
    shares_commits_ = writes && rows_only && main_schema_only && conn.has_shared_writer();
}

void SqliteStatement::name_columns() {
    const int n = sqlite3_column_count(result_->stmt);
    columns_.clear();
    for (int c = 0; c < n; ++c) {
        const auto i = static_cast<std::size_t>(c);
        const bool renamed = i < result_->names.size() && !result_->names[i].empty();
        columns_.push_back({renamed ? result_->names[i] : sqlite3_column_name(result_->stmt, c), TFieldType::ftUnknown});
    }
}

void SqliteStatement::bind(const Part& part, const TFDParams& params) {
    sqlite3_stmt* stmt = part.stmt;
    const int count = static_cast<int>(part.parameters.size());
    part.found_at.resize(part.parameters.size(), 0);
    for (int index = 1; index <= count; ++index) {
        const std::string& name = part.parameters[static_cast<std::size_t>(index - 1)];
        const TFDParam* p = &params.ForMarker(name, part.found_at[static_cast<std::size_t>(index - 1)]);
        const DataValue& v = p->Value();
        int rc = SQLITE_OK;
        if (std::holds_alternative<std::monostate>(v)) {
            rc = sqlite3_bind_null(stmt, index);
        } else if (const auto* s = std::get_if<std::string>(&v)) {
            const auto t = p->DataType();
            rc = (t == TFieldType::ftBlob || t == TFieldType::ftBytes || t == TFieldType::ftVarBytes)
                     ? sqlite3_bind_blob64(stmt, index, s->data(), s->size(), SQLITE_TRANSIENT)
                     : sqlite3_bind_text64(stmt, index, s->data(), s->size(), SQLITE_TRANSIENT, SQLITE_UTF8);
        } else if (const auto* i = std::get_if<std::int64_t>(&v)) {
            rc = sqlite3_bind_int64(stmt, index, *i);
        } else if (const auto* d = std::get_if<double>(&v)) {
            rc = sqlite3_bind_double(stmt, index, *d);
        } else if (const auto* c = std::get_if<Currency>(&v)) {
            rc = sqlite3_bind_double(stmt, index, c->to_double());
        } else if (const auto* b = std::get_if<bool>(&v)) {
            rc = sqlite3_bind_int(stmt, index, *b ? 1 : 0);
        } else if (const auto* t = std::get_if<TDateTime>(&v)) {
            const std::string text = format_sql_datetime(*t);
            rc = sqlite3_bind_text64(stmt, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
        } else if (const auto* g = std::get_if<TGUID>(&v)) {
            const std::string text = guid_to_string(*g, false);
            rc = sqlite3_bind_text64(stmt, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
        }
        if (rc != SQLITE_OK) conn_.fail(rc);
    }
}

SqliteStatement::~SqliteStatement() {
    for (auto& part : parts_) sqlite3_finalize(part.stmt);
}

void SqliteStatement::close() noexcept {
    for (auto& part : parts_) {
        sqlite3_reset(part.stmt);
        sqlite3_clear_bindings(part.stmt);
    }
    started_ = false;
    written_rows_.reset();
}

bool SqliteStatement::execute(const TFDParams& params) {
    rows_affected_ = 0;
    started_ = false;
    written_rows_.reset();
    if (shares_commits_ && !conn_.in_transaction()) return execute_in_group(params);
    // Several writes from one text either all happen or none does: a transaction of
    // their own (taking the write lock first), or a savepoint inside the caller's.
    std::size_t writes = 0;
    for (const Part& part : parts_) writes += &part != result_ && !sqlite3_stmt_readonly(part.stmt);
    const bool atomic = writes > 1, own_transaction = atomic && !conn_.in_transaction();
    if (atomic) conn_.exec(own_transaction ? "BEGIN IMMEDIATE" : "SAVEPOINT tovrel_batch");
    try {
        for (Part& part : parts_) {
            if (&part == result_) break;
            bind(part, params);
            while (step(part.stmt, !atomic) == SQLITE_ROW) {}
            if (part.counts_rows && !sqlite3_stmt_readonly(part.stmt)) rows_affected_ += sqlite3_changes64(conn_.db());
            sqlite3_reset(part.stmt);
        }
        if (atomic) conn_.exec(own_transaction ? "COMMIT" : "RELEASE tovrel_batch");
    } catch (...) {
        if (atomic) {
            try {
                conn_.exec(own_transaction ? "ROLLBACK" : "ROLLBACK TO tovrel_batch; RELEASE tovrel_batch");
            } catch (...) {
                conn_.mark_broken();  // cannot tell what the connection holds now
            }
        }
        throw;
    }
    if (!result_) return false;
    bind(*result_, params);
    if (!sqlite3_stmt_readonly(result_->stmt)) run_write_to_end();
    return true;
}

// A write that returns rows (INSERT ... RETURNING) runs to its end at once. Outside a
// transaction its commit comes only at the end: a caller that stops after the first
// row would otherwise never see a commit that failed, and would report as done a
// write that was rolled back.
void SqliteStatement::run_write_to_end() {
    WrittenRows written;
    while (step_result()) {
        auto& row = written.rows.emplace_back(columns_.size());
        for (std::size_t i = 0; i < columns_.size(); ++i) read_current(i, row[i]);
    }
    sqlite3_reset(result_->stmt);
    written_rows_ = std::move(written);
}

bool SqliteStatement::fetch() {
    if (!result_) return false;
    if (written_rows_) return written_rows_->next++ < written_rows_->rows.size();
    return step_result();
}

void SqliteStatement::read(std::size_t i, DataValue& out) {
    if (written_rows_) {
        out = written_rows_->rows.at(written_rows_->next - 1).at(i);
        return;
    }
    read_current(i, out);
}

bool SqliteStatement::step_result() {
    const bool first = !started_;
    started_ = true;
    const int rc = step(result_->stmt, first);
    if (first) resolve_column_types(rc == SQLITE_ROW);
    // A write that returns rows has its changes counted once it is done.
    if (rc == SQLITE_DONE && result_->counts_rows && !sqlite3_stmt_readonly(result_->stmt))
        rows_affected_ += sqlite3_changes64(conn_.db());
    return rc == SQLITE_ROW;
}

void SqliteStatement::resolve_column_types(bool have_row) {
    sqlite3_stmt* stmt = result_->stmt;
    const int prepare = sqlite3_stmt_status(stmt, SQLITE_STMTSTATUS_REPREPARE, 0);
    if (prepare != declared_at_prepare_ || declared_types_.size() != columns_.size()) {
        // Prepared anew (the schema changed): the columns may be others now, as with
        // `SELECT *` over a table made anew.
        if (prepare != 0 && prepare != declared_at_prepare_) name_columns();
        declared_types_.assign(columns_.size(), TFieldType::ftUnknown);
        for (std::size_t i = 0; i < columns_.size(); ++i) {
            TFieldType& type = declared_types_[i];
            if (i < result_->sqlserver_types.size() && !result_->sqlserver_types[i].empty())
                type = field_type_of_sqlserver_type(result_->sqlserver_types[i]);
            if (type == TFieldType::ftUnknown) {
                const char* declared = sqlite3_column_decltype(stmt, static_cast<int>(i));
                if (declared && !sqlite_storage_name(declared)) type = field_type_of_sqlserver_type(declared);
            }
        }
        declared_at_prepare_ = prepare;
    }
    for (std::size_t i = 0; i < columns_.size(); ++i) {
        TFieldType type = declared_types_[i];
        if (type == TFieldType::ftUnknown) {
            switch (have_row ? sqlite3_column_type(stmt, static_cast<int>(i)) : SQLITE_NULL) {
                case SQLITE_INTEGER: {
                    const auto v = sqlite3_column_int64(stmt, static_cast<int>(i));
                    type = v >= INT32_MIN && v <= INT32_MAX ? TFieldType::ftInteger : TFieldType::ftLargeint;
                    break;
                }
                case SQLITE_FLOAT: type = TFieldType::ftFloat; break;
                case SQLITE_BLOB: type = TFieldType::ftBlob; break;
                default: type = TFieldType::ftWideString; break;
            }
        }
        columns_[i].type = type;
    }
}

void SqliteStatement::read_current(std::size_t i, DataValue& out) {
    sqlite3_stmt* stmt = result_->stmt;
    const int c = static_cast<int>(i);
    const int storage = sqlite3_column_type(stmt, c);
    const TFieldType type = columns_[i].type;
    auto text = [&] {
        return std::string(reinterpret_cast<const char*>(sqlite3_column_text(stmt, c)),
                           static_cast<std::size_t>(sqlite3_column_bytes(stmt, c)));
    };
    switch (storage) {
        case SQLITE_NULL: out = std::monostate{}; return;
        case SQLITE_INTEGER:
        case SQLITE_FLOAT: {
            if (type == TFieldType::ftBoolean) {
                out = sqlite3_column_double(stmt, c) != 0.0;
            } else if (type == TFieldType::ftCurrency) {
                out = storage == SQLITE_INTEGER
                          ? value_as_currency(DataValue{std::int64_t{sqlite3_column_int64(stmt, c)}})
                          : currency_of_double(sqlite3_column_double(stmt, c));
            } else if (is_temporal(type)) {
                // A number stored for a date-time counts days from 1900-01-01, as SQL Server does.
                out = TDateTime{sqlite3_column_double(stmt, c) + 2.0};
            } else if (storage == SQLITE_INTEGER) {
                out = static_cast<std::int64_t>(sqlite3_column_int64(stmt, c));
            } else {
                out = sqlite3_column_double(stmt, c);
            }
            return;
        }
        case SQLITE_BLOB: {
            const auto* bytes = static_cast<const char*>(sqlite3_column_blob(stmt, c));
            out = std::string(bytes ? bytes : "", static_cast<std::size_t>(sqlite3_column_bytes(stmt, c)));
            return;
        }
        default: {
            std::string s = text();
            if (is_temporal(type)) {
                if (auto t = parse_sql_datetime(s)) {
                    if (type == TFieldType::ftDate) t->days = std::trunc(t->days);
                    if (type == TFieldType::ftTime) t->days = std::fabs(t->days - std::trunc(t->days));
                    out = *t;
                    return;
                }
            } else if (type == TFieldType::ftGuid) {
                if (auto g = parse_guid(s)) {
                    out = *g;
                    return;
                }
            } else if (type == TFieldType::ftBoolean) {
                if (s == "1" || text::iequals_ascii(s, "true")) {
                    out = true;
                    return;
                }
                if (s == "0" || text::iequals_ascii(s, "false")) {
                    out = false;
                    return;
                }
            } else if (type == TFieldType::ftCurrency) {
                char* end = nullptr;
                const double d = std::strtod(s.c_str(), &end);
                if (!s.empty() && *end == '\0') {
                    const auto exact = parse_currency(s);
                    out = exact ? *exact : currency_of_double(d);
                    return;
                }
            }
            out = std::move(s);
            return;
        }
    }
}

}  // namespace tovrel::data
