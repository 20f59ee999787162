#include "host/definitions_report.hpp"

#include <algorithm>

#include "platform/data/connection_defs.hpp"
#include "platform/data/connection_settings.hpp"
#include "platform/text/ascii.hpp"

namespace tovrel::host {
namespace {

bool is_embedded(const data::ConnectionDef& def) {
    return text::iequals_ascii(def.driver_id(), "SQLite") && !def.get("Database").empty();
}

std::filesystem::path database_file(const data::ConnectionDef& def) {
    return std::filesystem::path(data::sqlite_database_path(def)).lexically_normal();
}

}  // namespace

std::vector<std::filesystem::path> embedded_database_files() {
    std::vector<std::filesystem::path> files;
    for (const auto& def : data::FDManager::instance().definitions()) {
        if (!is_embedded(*def)) continue;
        auto file = database_file(*def);
        if (std::find(files.begin(), files.end(), file) == files.end()) files.push_back(std::move(file));
    }
    return files;
}

std::vector<std::string> connection_summaries() {
    std::vector<std::string> lines;
    for (const auto& def : data::FDManager::instance().definitions()) {
        std::string line = def->name + ": ";
        if (is_embedded(*def)) {
            line += "embedded database " + database_file(*def).string();
        } else if (text::iequals_ascii(def->driver_id(), "MSSQL")) {
            line += "SQL Server " + def->get("Server", "(no server)");
            if (def->has("Port")) line += ":" + def->get("Port");
            line += ", database " + def->get("Database", "(default)");
            if (def->has("User_Name")) line += ", user " + def->get("User_Name");
            line += " (ODBC driver " + def->get("ODBCDriver", "FreeTDS") + ")";
        } else {
            line += "driver " + (def->driver_id().empty() ? std::string("(none)") : def->driver_id());
        }
        lines.push_back(std::move(line));
    }
    return lines;
}

std::vector<std::string> unused_key_lines() {
    std::vector<std::string> lines;
    for (const auto& def : data::FDManager::instance().definitions()) {
        const auto keys = data::unused_keys(*def);
        if (keys.empty()) continue;
        std::string line = "[" + def->name + "] ";
        for (std::size_t i = 0; i < keys.size(); ++i) line += (i ? ", " : "") + keys[i];
        lines.push_back(std::move(line));
    }
    return lines;
}

}  // namespace tovrel::host
