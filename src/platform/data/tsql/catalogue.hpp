#pragma once
// Column catalogue: the SQL Server type of every column as declared, kept in the database
// itself (table tovrel_columns) so that any process opening the file knows the types.
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

struct sqlite3;

namespace tovrel::tsql {

struct TypeName;

// What a SQL Server type means to the translator.
enum class TypeClass { unknown, integer, bit, floating, money, decimal, text, datetime, guid, binary };

struct SqlType {
    TypeClass cls = TypeClass::unknown;
    std::string name;  // as SQL Server names it: "int", "nvarchar(50)", "decimal(18,4)"; empty when unknown

    bool numeric() const {
        return cls == TypeClass::integer || cls == TypeClass::bit || cls == TypeClass::floating ||
               cls == TypeClass::money || cls == TypeClass::decimal;
    }
    bool exact_integer() const { return cls == TypeClass::integer || cls == TypeClass::bit; }
    static SqlType of(TypeClass c, std::string n) { return SqlType{c, std::move(n)}; }
};

// Classifies a declared type; an unknown name gives TypeClass::unknown.
SqlType classify(const TypeName& type);
SqlType classify(std::string_view declared);

// The SQLite storage of a type in a STRICT table ("INTEGER", "REAL", "TEXT", "BLOB").
std::string_view storage_of(TypeClass cls);

struct ColumnInfo {
    std::string name;
    SqlType type;
    bool identity = false;
    bool computed = false;
};

struct TableInfo {
    std::string name;
    std::vector<ColumnInfo> columns;
    // A name written in a statement: the column of the same name without regard to letter case,
    // else the one equal without regard to case and accents; nullptr when none.
    const ColumnInfo* find(std::string_view written) const;
    const ColumnInfo* find_exact(std::string_view written) const;   // without letter case
    const ColumnInfo* find_folded(std::string_view written) const;  // without case and accents
    void index();  // builds the look-up maps once the columns are complete

private:
    std::unordered_map<std::string, std::size_t> by_lower_, by_folded_;
    bool indexed_ = false;
};

inline constexpr std::string_view catalogue_table = "tovrel_columns";
// DDL of the catalogue table (idempotent).
std::string catalogue_ddl();

class Catalogue {
public:
    using Tables = std::map<std::string, TableInfo>;  // by lower-case name
    // The tables of a database's catalogue table (none when it has none).
    static Tables read(sqlite3* db);
    // Adds tables read (replacing those of the same name); returns whether anything changed.
    bool merge(Tables&& read);
    const TableInfo* find(std::string_view written) const;
    void put(TableInfo table);
    void remove(std::string_view name);
    std::size_t size() const { return tables_.size(); }

private:
    Tables tables_;
};

}  // namespace tovrel::tsql
