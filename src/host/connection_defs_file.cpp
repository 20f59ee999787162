/*
 * Reads the connection definitions file directly and derives from it the embedded database files
 * and a summary line per definition. Both public functions parse the file anew on each call and
 * share is_embedded and database_file, so a summary names the same path that the file list holds.
 */
#include "host/connection_defs_file.hpp"

#include <algorithm>
#include <fstream>
#include <iterator>

#include "platform/data/connection_defs.hpp"
#include "platform/text/ascii.hpp"

namespace tovrel::host {
namespace {

// A file that cannot be opened reads as empty text, not as an error.
data::IniSections read_definitions(const std::filesystem::path& definitions_file) {
    std::ifstream in(definitions_file, std::ios::binary);
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    return data::parse_ini_sections(text);
}

// An SQLite definition without a Database is not embedded: it names no file, and its summary falls
// through to "driver SQLite".
bool is_embedded(const data::ConnectionDef& def) {
    return text::iequals_ascii(def.driver_id(), "SQLite") && !def.get("Database").empty();
}

std::filesystem::path database_file(const data::ConnectionDef& def, const std::filesystem::path& definitions_file) {
    std::filesystem::path file = def.get("Database");
    if (file.is_relative()) file = definitions_file.parent_path() / file;
    // Normalizing works on the text alone, without touching the disk, and lets the duplicate check
    // match different spellings: beside /srv/tovrel, both "demo.db" and "data/../demo.db" become
    // /srv/tovrel/demo.db.
    return file.lexically_normal();
}

}  // namespace

std::vector<std::filesystem::path> embedded_database_files(const std::filesystem::path& definitions_file) {
    std::vector<std::filesystem::path> files;
    for (const auto& [name, def] : read_definitions(definitions_file)) {
        if (!is_embedded(def)) continue;
        auto file = database_file(def, definitions_file);
        if (std::find(files.begin(), files.end(), file) == files.end()) files.push_back(std::move(file));
    }
    return files;
}

std::vector<std::string> connection_summaries(const std::filesystem::path& definitions_file) {
    std::vector<std::string> lines;
    for (const auto& [name, def] : read_definitions(definitions_file)) {
        std::string line = name + ": ";
        if (is_embedded(def)) {
            line += "embedded database " + database_file(def, definitions_file).string();
        } else if (text::iequals_ascii(def.driver_id(), "MSSQL")) {
            // Server, Database and ODBCDriver have fallback texts, while port and user appear only
            // when set. The password is not read here, as these lines are meant for display.
            line += "SQL Server " + def.get("Server", "(no server)");
            if (def.has("Port")) line += ":" + def.get("Port");
            line += ", database " + def.get("Database", "(default)");
            if (def.has("User_Name")) line += ", user " + def.get("User_Name");
            line += " (ODBC driver " + def.get("ODBCDriver", "FreeTDS") + ")";
        } else {
            line += "driver " + (def.driver_id().empty() ? std::string("(none)") : def.driver_id());
        }
        lines.push_back(std::move(line));
    }
    return lines;
}

}  // namespace tovrel::host
