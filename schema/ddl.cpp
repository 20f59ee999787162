/*
 * Reads the schema script line by line for two uses: cut into batches at its GO lines, and parsed
 * into a catalogue of tables and columns. The batches are views into the script text, while the
 * catalogue owns its strings, is built on first use and is then shared by all lookups. The parser
 * relies on the script's fixed layout and is no general T-SQL reader.
 */
#include "schema/ddl.hpp"

#include "platform/text/ascii.hpp"

#include <algorithm>
#include <stdexcept>

namespace tovrel::schema {
namespace {

std::string_view trim(std::string_view s) { return text::trim(s, " \t\r"); }

// Lines are passed without their newline, and a final newline adds no empty line: "a\nb\n" gives
// "a" and "b".
template <class LineFn>
void for_each_line(std::string_view text, LineFn&& fn) {
    while (!text.empty()) {
        const auto end = text.find('\n');
        fn(text.substr(0, end));
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
}

// "[name] type(...) NULL DEFAULT 0" or "[name] AS ([other])": the script writes one
// column per line, its name in brackets.
DdlColumn parse_column(std::string_view line) {
    DdlColumn column;
    // A line inside a table that does not open with a bracketed name throws, so a table constraint
    // on its own line would stop the parse.
    const auto close = line.find(']');
    if (line.empty() || line.front() != '[' || close == std::string_view::npos)
        throw std::logic_error("tovrel_schema.sql: unexpected column line: " + std::string(line));
    column.name = std::string(line.substr(1, close - 1));
    std::string_view rest = trim(line.substr(close + 1));
    if (rest.starts_with("AS ")) {
        column.computed = true;
        return column;
    }
    // "nvarchar(60) NULL" gives type "nvarchar" and length 60; "(max)" has no digits, so the
    // length stays 0.
    const auto type_end = rest.find_first_of(" (,");
    column.sql_type = text::to_lower_ascii(rest.substr(0, type_end));
    if (type_end != std::string_view::npos && rest[type_end] == '(')
        for (std::size_t i = type_end + 1; i < rest.size() && rest[i] >= '0' && rest[i] <= '9'; ++i)
            column.length = column.length * 10 + (rest[i] - '0');
    column.identity = rest.find("IDENTITY") != std::string_view::npos;
    return column;
}

std::vector<DdlTable> parse_tables(std::string_view script) {
    std::vector<DdlTable> tables;
    // Null outside a table, where other statements are skipped. It points into the vector, so it
    // must be set again after each push_back, which may move the elements.
    DdlTable* open = nullptr;
    for_each_line(script, [&](std::string_view raw) {
        std::string_view line = raw;
        if (const auto comment = line.find("--"); comment != std::string_view::npos) line = line.substr(0, comment);
        line = trim(line);
        if (line.empty()) return;
        if (line.starts_with("CREATE TABLE [")) {
            const auto close = line.find(']');
            // 14 is the length of "CREATE TABLE [": for "[Bancos]" the closing bracket is at 20,
            // which leaves six characters.
            tables.push_back(DdlTable{std::string(line.substr(14, close - 14)), {}});
            open = &tables.back();
        } else if (open && line.starts_with(");")) {
            open = nullptr;
        } else if (open) {
            if (line.back() == ',') line.remove_suffix(1);
            open->columns.push_back(parse_column(trim(line)));
        }
    });
    return tables;
}

}  // namespace

std::vector<std::string_view> ddl_batches() {
    std::vector<std::string_view> batches;
    const std::string_view script = ddl_script();
    std::size_t batch_start = 0, pos = 0;
    for_each_line(script, [&](std::string_view line) {
        const std::size_t line_start = pos;
        // The line excludes its newline, hence the extra one.
        pos += line.size() + 1;
        if (trim(line) != "GO") return;
        if (auto batch = trim(script.substr(batch_start, line_start - batch_start)); !batch.empty())
            batches.push_back(batch);
        // A last GO without a newline puts pos one past the end, where substr would throw.
        batch_start = std::min(pos, script.size());
    });
    if (auto batch = trim(script.substr(batch_start)); !batch.empty()) batches.push_back(batch);
    return batches;
}

const DdlColumn* DdlTable::find(std::string_view column) const {
    for (const auto& c : columns)
        if (c.name == column) return &c;
    return nullptr;
}

const std::vector<DdlTable>& ddl_tables() {
    // If parsing throws, the static stays uninitialised and the next call parses again.
    static const std::vector<DdlTable> tables = parse_tables(ddl_script());
    return tables;
}

const DdlTable* find_table(std::string_view name) {
    for (const auto& t : ddl_tables())
        if (t.name == name) return &t;
    return nullptr;
}

}  // namespace tovrel::schema
