/*
 * Classifies SQL Server types and keeps, in memory, the columns of each table under its lower-case
 * name. Rows of the stored catalogue pass through read() into merge(), which tells whether
 * anything changed, while put() and remove() alter single tables directly. Both merge() and put()
 * index a table before storing it, so later column lookups need no scan. No function here takes a
 * lock.
 */
#include "platform/data/tsql/catalogue.hpp"

#include <sqlite3.h>

#include <array>
#include <stdexcept>

#include "platform/data/tsql/ast.hpp"
#include "platform/data/tsql/text.hpp"

namespace tovrel::tsql {

namespace {
struct TypeRow {
    std::string_view name;
    TypeClass cls;
};
constexpr std::array type_rows{
    TypeRow{"int", TypeClass::integer},
    TypeRow{"bigint", TypeClass::integer},
    TypeRow{"smallint", TypeClass::integer},
    TypeRow{"tinyint", TypeClass::integer},
    TypeRow{"bit", TypeClass::bit},
    TypeRow{"float", TypeClass::floating},
    TypeRow{"real", TypeClass::floating},
    TypeRow{"money", TypeClass::money},
    TypeRow{"smallmoney", TypeClass::money},
    TypeRow{"decimal", TypeClass::decimal},
    TypeRow{"numeric", TypeClass::decimal},
    TypeRow{"char", TypeClass::text},
    TypeRow{"varchar", TypeClass::text},
    TypeRow{"nchar", TypeClass::text},
    TypeRow{"nvarchar", TypeClass::text},
    TypeRow{"text", TypeClass::text},
    TypeRow{"ntext", TypeClass::text},
    TypeRow{"sysname", TypeClass::text},
    TypeRow{"datetime", TypeClass::datetime},
    TypeRow{"smalldatetime", TypeClass::datetime},
    TypeRow{"datetime2", TypeClass::datetime},
    TypeRow{"date", TypeClass::datetime},
    TypeRow{"time", TypeClass::datetime},
    TypeRow{"uniqueidentifier", TypeClass::guid},
    TypeRow{"binary", TypeClass::binary},
    TypeRow{"varbinary", TypeClass::binary},
    TypeRow{"image", TypeClass::binary},
    TypeRow{"timestamp", TypeClass::binary},
    TypeRow{"rowversion", TypeClass::binary},
};
}  // namespace

// The comparison is exact, so type.name must already be in lower case. A name not in the table is
// no error: it becomes unknown, and its text is kept with the arguments.
SqlType classify(const TypeName& type) {
    for (const auto& row : type_rows)
        if (row.name == type.name) return SqlType{row.cls, type.text()};
    return SqlType{TypeClass::unknown, type.text()};
}

// Splits at the first parenthesis, then at commas: "decimal(18,4)" gives the name "decimal" and
// the arguments "18" and "4". Nothing is trimmed or lowered, so a space after the comma stays in
// the argument. Without a parenthesis the whole text is the name.
SqlType classify(std::string_view declared) {
    TypeName t;
    const std::size_t paren = declared.find('(');
    t.name = std::string(declared.substr(0, paren));
    if (paren != std::string_view::npos) {
        std::string_view args = declared.substr(paren + 1);
        if (!args.empty() && args.back() == ')') args.remove_suffix(1);
        while (!args.empty()) {
            const std::size_t comma = args.find(',');
            t.args.emplace_back(args.substr(0, comma));
            if (comma == std::string_view::npos) break;
            args.remove_prefix(comma + 1);
        }
    }
    return classify(t);
}

// Decimal and money share REAL with the floating types, so they are stored as binary floating
// point. An unknown class leaves the switch and gets ANY, which in a STRICT table accepts values
// of whatever type.
std::string_view storage_of(TypeClass cls) {
    switch (cls) {
        case TypeClass::integer:
        case TypeClass::bit: return "INTEGER";
        case TypeClass::floating:
        case TypeClass::money:
        case TypeClass::decimal: return "REAL";
        case TypeClass::binary: return "BLOB";
        case TypeClass::text:
        case TypeClass::datetime:
        case TypeClass::guid: return "TEXT";
        case TypeClass::unknown: break;
    }
    return "ANY";
}

// The maps hold positions, not pointers, so they stay right when the whole table is moved. They
// don't follow later changes to columns: after adding or renaming one, call this again. The flag
// is set last, so if filling a map throws, lookups still scan.
void TableInfo::index() {
    indexed_ = false;
    by_lower_.clear();
    by_folded_.clear();
    for (std::size_t i = 0; i < columns.size(); ++i) {
        by_lower_.emplace(lower_utf8(columns[i].name), i);
        by_folded_.emplace(fold_utf8(columns[i].name), i);  // of two names equal but for accents, the first
    }
    indexed_ = true;
}

namespace {
// A column by a name key: through the index once built, else by scanning (a table being declared).
template <class Key, class Same>
const ColumnInfo* find_column(const std::vector<ColumnInfo>& columns,
                              const std::unordered_map<std::string, std::size_t>& index, bool indexed,
                              std::string_view written, Key key, Same same) {
    // Both paths must agree: two names are the same exactly when their keys are equal, and the
    // first match wins in each. The result points into columns and is lost when that vector
    // reallocates.
    if (!indexed) {
        for (const auto& c : columns)
            if (same(c.name, written)) return &c;
        return nullptr;
    }
    const auto it = index.find(key(written));
    return it == index.end() ? nullptr : &columns[it->second];
}
}  // namespace

const ColumnInfo* TableInfo::find_exact(std::string_view written) const {
    return find_column(columns, by_lower_, indexed_, written, lower_utf8, same_name);
}

const ColumnInfo* TableInfo::find_folded(std::string_view written) const {
    return find_column(columns, by_folded_, indexed_, written, fold_utf8, same_name_folded);
}

// The exact match goes first so that an accent can tell two columns apart. With columns "Peca" and
// "Peça" in that order, "peça" finds the second here, while the folded lookup alone would return
// the first.
const ColumnInfo* TableInfo::find(std::string_view written) const {
    if (const ColumnInfo* c = find_exact(written)) return c;
    return find_folded(written);
}

std::string catalogue_ddl() {
    return "CREATE TABLE IF NOT EXISTS \"" + std::string(catalogue_table) +
           "\" (table_name TEXT NOT NULL, ordinal INTEGER NOT NULL, column_name TEXT NOT NULL, "
           "sqlserver_type TEXT NOT NULL, is_identity INTEGER NOT NULL, is_computed INTEGER NOT NULL, "
           "PRIMARY KEY (table_name, ordinal)) STRICT";
}

namespace {
// Names compare byte by byte and columns by position, so a new letter case or a new column order
// counts as a change.
bool same_table(const TableInfo& a, const TableInfo& b) {
    if (a.name != b.name || a.columns.size() != b.columns.size()) return false;
    for (std::size_t i = 0; i < a.columns.size(); ++i) {
        const ColumnInfo &x = a.columns[i], &y = b.columns[i];
        if (x.name != y.name || x.type.name != y.type.name || x.identity != y.identity || x.computed != y.computed)
            return false;
    }
    return true;
}
}  // namespace

// A failed prepare yields no tables, but an error while stepping throws, so a partly read
// catalogue is never returned. The statement is finalized before that check, which releases it on
// both paths.
Catalogue::Tables Catalogue::read(sqlite3* db) {
    sqlite3_stmt* stmt = nullptr;
    const std::string sql = "SELECT table_name, column_name, sqlserver_type, is_identity, is_computed FROM \"" +
                            std::string(catalogue_table) + "\" ORDER BY table_name, ordinal";
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
        sqlite3_finalize(stmt);
        return {};  // no catalogue table yet
    }
    auto text = [&](int i) {
        const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt, i));
        return std::string(p ? p : "");
    };
    Tables read;
    int rc;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
        const std::string table = text(0);
        // Rows arrive by ordinal within a table, so appending puts each column at its declared
        // place.
        TableInfo& info = read[lower_utf8(table)];
        info.name = table;
        info.columns.push_back(
            ColumnInfo{text(1), classify(text(2)), sqlite3_column_int(stmt, 3) != 0, sqlite3_column_int(stmt, 4) != 0});
    }
    sqlite3_finalize(stmt);
    if (rc != SQLITE_DONE) throw std::runtime_error(std::string("reading the column catalogue: ") + sqlite3_errmsg(db));
    return read;
}

// Only adds or replaces: a table missing from what was read stays until remove() is called. An
// unchanged table keeps its present entry, and the result is true if at least one was new or
// different.
bool Catalogue::merge(Tables&& read) {
    bool changed = false;
    for (auto& [key, info] : read) {
        info.index();
        auto& slot = tables_[key];
        if (!same_table(slot, info)) {
            slot = std::move(info);
            changed = true;
        }
    }
    return changed;
}

void Catalogue::put(TableInfo table) {
    table.index();
    // The key is computed before the assignment moves the table's contents, its name included.
    tables_[lower_utf8(table.name)] = std::move(table);
}
void Catalogue::remove(std::string_view name) { tables_.erase(lower_utf8(name)); }

const TableInfo* Catalogue::find(std::string_view written) const {
    // The name without regard to letter case, else without regard to case and accents:
    // a view may give a table's name without its accents.
    if (const auto it = tables_.find(lower_utf8(written)); it != tables_.end()) return &it->second;
    // Reached only when the lower-case key misses, and then walks the tables one by one. If
    // several names are equal but for accents, the first one met is returned.
    for (const auto& [key, table] : tables_)
        if (same_name_folded(table.name, written)) return &table;
    return nullptr;
}

}  // namespace tovrel::tsql
