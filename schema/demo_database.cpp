#include "schema/demo_database.hpp"

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/data/tsql/translator.hpp"
#include "schema/ddl.hpp"
#include "schema/demo_tables.hpp"

namespace tovrel::schema {
namespace {

struct DbCloser {
    void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
struct StmtFinalizer {
    void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};
using Db = std::unique_ptr<sqlite3, DbCloser>;
using Stmt = std::unique_ptr<sqlite3_stmt, StmtFinalizer>;

[[noreturn]] void fail(sqlite3* db, const std::string& what) {
    throw std::runtime_error("demo database: " + what + ": " + (db ? sqlite3_errmsg(db) : "out of memory"));
}

void exec(sqlite3* db, const std::string& sql) {
    char* message = nullptr;
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
        const std::string text = message ? message : "unknown error";
        sqlite3_free(message);
        throw std::runtime_error("demo database: " + text + " in: " + sql.substr(0, 200));
    }
}

// Creates the tables through the T-SQL translator, the way every statement of the
// service reaches the embedded database; a translator of its own keeps the new
// file's catalogue apart from any other database of the process. Views are left
// out: they only give a table a second spelling for SQL Server, and the
// translator already resolves names without regard to accents.
void create_schema(sqlite3* db) {
    tsql::Translator translator;
    translator.on_open(db);
    for (std::string_view batch : ddl_batches())
        if (!batch.starts_with("CREATE VIEW")) translator.run_script(db, batch);
}

bool is_numeric(std::string_view sql_type) {
    return sql_type == "int" || sql_type == "smallint" || sql_type == "tinyint" || sql_type == "bigint" ||
           sql_type == "bit";
}
bool is_real(std::string_view sql_type) {
    return sql_type == "real" || sql_type == "float" || sql_type == "money" || sql_type == "decimal" ||
           sql_type == "numeric";
}
bool is_text(std::string_view sql_type) {
    return sql_type == "nvarchar" || sql_type == "varchar" || sql_type == "nchar" || sql_type == "char" ||
           sql_type == "ntext" || sql_type == "text";
}

// The cells of one row, addressed by column name, reset to the type defaults.
class TableRow final : public Row {
public:
    explicit TableRow(const DdlTable& table) : table_(table) {
        for (const auto& column : table.columns) {
            if (column.computed) continue;
            index_.emplace(column.name, defaults_.size());
            if (is_numeric(column.sql_type)) defaults_.emplace_back(std::int64_t{0});
            else if (is_real(column.sql_type)) defaults_.emplace_back(0.0);
            else if (is_text(column.sql_type)) defaults_.emplace_back(std::string());
            else defaults_.emplace_back();  // datetime, uniqueidentifier: NULL
            columns_.push_back(&column);
        }
        cells_ = defaults_;
    }
    void reset() { cells_ = defaults_; }
    const std::vector<Cell>& cells() const { return cells_; }
    const std::vector<const DdlColumn*>& columns() const { return columns_; }  // of the cells, in order

protected:
    void put(std::string_view column, Cell value) override {
        const auto found = index_.find(column);
        if (found == index_.end())
            throw std::logic_error("demo data: table " + table_.name + " has no column " + std::string(column));
        cells_[found->second] = std::move(value);
    }

private:
    const DdlTable& table_;
    std::unordered_map<std::string_view, std::size_t> index_;
    std::vector<Cell> defaults_, cells_;
    std::vector<const DdlColumn*> columns_;
};

// A number as SQL Server's column of that type holds it: a real keeps a Single's digits
// and money four decimals, so that the demo rows hold only what the service reads back
// and writes unchanged (the embedded database keeps any double in such a column).
double as_stored(double v, std::string_view sql_type) {
    if (sql_type == "real") return static_cast<float>(v);
    if (sql_type == "money") return std::nearbyint(v * 10000) / 10000;
    return v;
}

std::string bracketed(std::string_view name) { return "[" + std::string(name) + "]"; }

std::int64_t fill_table(sqlite3* db, const TablePlan& plan, const DemoWorld& world) {
    const DdlTable* table = find_table(plan.table);
    if (!table) throw std::logic_error("demo data: no table " + std::string(plan.table) + " in the schema");
    TableRow row(*table);
    const DdlColumn* key = nullptr;
    for (const auto& c : table->columns)
        if (c.identity) key = &c;

    std::string columns, markers;
    for (const DdlColumn* column : row.columns()) {
        columns += (columns.empty() ? "" : ", ") + bracketed(column->name);
        markers += markers.empty() ? "?" : ", ?";
    }
    const std::string sql = "INSERT INTO " + bracketed(table->name) + " (" + columns + ") VALUES (" + markers + ")";
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &raw, nullptr) != SQLITE_OK) fail(db, "preparing " + sql);
    const Stmt insert(raw);

    const std::int64_t count = plan.rows(world);
    exec(db, "BEGIN");
    for (std::int64_t id = 1; id <= count; ++id) {
        row.reset();
        if (key) row.set(key->name, id);
        Rng rng = row_rng(plan.table, id);
        plan.fill(row, id, rng, world);
        int position = 1;
        for (const Cell& cell : row.cells()) {
            const std::string& sql_type = row.columns()[static_cast<std::size_t>(position - 1)]->sql_type;
            if (const auto* i = std::get_if<std::int64_t>(&cell)) sqlite3_bind_int64(raw, position, *i);
            else if (const auto* d = std::get_if<double>(&cell))
                sqlite3_bind_double(raw, position, as_stored(*d, sql_type));
            else if (const auto* s = std::get_if<std::string>(&cell))
                sqlite3_bind_text(raw, position, s->data(), static_cast<int>(s->size()), SQLITE_STATIC);
            else sqlite3_bind_null(raw, position);
            ++position;
        }
        if (sqlite3_step(raw) != SQLITE_DONE) fail(db, "inserting into " + table->name);
        sqlite3_reset(raw);
    }
    exec(db, "COMMIT");
    return count;
}

// Flushes a file, or a folder's entries, to disk.
void flush_to_disk(const std::filesystem::path& path, int flags) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | flags);
    const bool flushed = fd >= 0 && ::fsync(fd) == 0;
    const int error = errno;
    if (fd >= 0) ::close(fd);
    if (!flushed)
        throw std::runtime_error("demo database: cannot flush " + path.string() + ": " + std::strerror(error));
}

// Gives the finished file its name without ever replacing a file of that name
// that appeared meanwhile (another process's build, or the user's own database):
// a hard link fails when the name exists. Where the file system has no hard
// links, a rename serves. The file was built without flushes: it reaches the disk
// before it has its name, and the name after, so that a crash of the machine never
// leaves a database whose pages were not written under the name the service opens.
void publish(const std::filesystem::path& building, const std::filesystem::path& file) {
    flush_to_disk(building, 0);
    const auto folder = file.has_parent_path() ? file.parent_path() : std::filesystem::path(".");
    if (::link(building.c_str(), file.c_str()) == 0) {
        std::filesystem::remove(building);
        flush_to_disk(folder, O_DIRECTORY);
        return;
    }
    const int error = errno;
    if (error == EEXIST) {
        std::filesystem::remove(building);
        throw std::runtime_error("demo database: " + file.string() + " exists already");
    }
    std::filesystem::rename(building, file);
    flush_to_disk(folder, O_DIRECTORY);
}

}  // namespace

std::optional<DemoSize> parse_demo_size(std::string_view name) {
    if (name == "small") return DemoSize::small;
    if (name == "medium") return DemoSize::medium;
    if (name == "large") return DemoSize::large;
    return std::nullopt;
}

std::string_view demo_size_name(DemoSize size) {
    switch (size) {
        case DemoSize::small: return "small";
        case DemoSize::medium: return "medium";
        case DemoSize::large: return "large";
    }
    return "small";
}

DemoBuildReport build_demo_database(const std::filesystem::path& file, DemoSize size) {
    if (std::filesystem::exists(file)) throw std::runtime_error("demo database: " + file.string() + " exists already");
    auto building = file;
    building += ".building-" + std::to_string(::getpid());
    std::filesystem::remove(building);

    DemoBuildReport report;
    try {
        sqlite3* raw = nullptr;
        const int opened = sqlite3_open_v2(building.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
        const Db db(raw);
        if (opened != SQLITE_OK) fail(raw, "opening " + building.string());
        // Nothing to protect until the file is complete: no journal while filling.
        exec(raw, "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF; PRAGMA cache_size=-65536");
        create_schema(raw);
        const DemoWorld world(counts_for(size));
        for (const TablePlan& plan : demo_table_plans()) {
            report.rows += fill_table(raw, plan, world);
            ++report.tables;
        }
        exec(raw, "ANALYZE; PRAGMA journal_mode=DELETE");
    } catch (...) {
        std::filesystem::remove(building);
        throw;
    }
    publish(building, file);
    return report;
}

bool ensure_demo_database(const std::filesystem::path& file, DemoSize size) {
    if (std::filesystem::exists(file)) return false;
    try {
        build_demo_database(file, size);
    } catch (const std::exception&) {
        if (std::filesystem::exists(file)) return false;  // another process built it meanwhile
        throw;
    }
    return true;
}

}  // namespace tovrel::schema
