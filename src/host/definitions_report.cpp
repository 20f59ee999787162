/*
 * Reports on the definitions held by the FDManager singleton: their embedded database files, a
 * summary line for each, and the keys that go unread or unused. It works from the loaded runtimes
 * and their settings rather than from the file, so the definitions must be loaded before these
 * functions are called. The two key reports share lines_by_definition and differ only in the
 * function that picks the keys.
 */
#include "host/definitions_report.hpp"

#include <algorithm>

#include "platform/data/connection_defs.hpp"
#include "platform/data/connection_settings.hpp"
#include "platform/data/definition_runtime.hpp"

namespace tovrel::host {
namespace {

// One line per definition that has `keys`: "[DEFAULT] LockingMode, MonitorBy".
template <class KeysOf>
std::vector<std::string> lines_by_definition(KeysOf keys_of) {
    // `keys_of` takes a DefinitionRuntime and returns its key names; a definition with none gets
    // no line, so an empty result means there is nothing to report.
    std::vector<std::string> lines;
    for (const auto& runtime : data::FDManager::instance().runtimes()) {
        const auto keys = keys_of(*runtime);
        if (keys.empty()) continue;
        std::string line = "[" + runtime->name() + "] ";
        for (std::size_t i = 0; i < keys.size(); ++i) line += (i ? ", " : "") + keys[i];
        lines.push_back(std::move(line));
    }
    return lines;
}

}  // namespace

std::vector<std::filesystem::path> embedded_database_files() {
    std::vector<std::filesystem::path> files;
    for (const auto& runtime : data::FDManager::instance().runtimes()) {
        const data::ConnectionSettings& s = runtime->settings();
        if (s.driver != data::Driver::sqlite) continue;
        std::filesystem::path file = s.database;
        // The path is compared as the settings spell it, with no resolving here; the first mention
        // fixes its place in the list.
        if (std::find(files.begin(), files.end(), file) == files.end()) files.push_back(std::move(file));
    }
    return files;
}

std::vector<std::string> connection_summaries() {
    std::vector<std::string> lines;
    for (const auto& runtime : data::FDManager::instance().runtimes()) {
        const data::ConnectionSettings& s = runtime->settings();
        std::string line = runtime->name() + ": ";
        if (s.driver == data::Driver::sqlite) {
            line += "embedded database " + s.database;
        } else {
            // Any driver other than sqlite is described from the ODBC settings. Empty fields show
            // a placeholder or are left out, and no password is put in the line.
            const data::OdbcSettings& odbc = s.odbc;
            line += "SQL Server " + (odbc.server.empty() ? std::string("(no server)") : odbc.server);
            if (!odbc.port.empty()) line += ":" + odbc.port;
            line += ", database " + (odbc.database.empty() ? std::string("(default)") : odbc.database);
            if (!odbc.user_name.empty()) line += ", user " + odbc.user_name;
            line += " (ODBC driver " + odbc.driver + ")";
        }
        lines.push_back(std::move(line));
    }
    return lines;
}

std::vector<std::string> unused_key_lines() {
    return lines_by_definition([](const data::DefinitionRuntime& r) { return data::unused_keys(r.def()); });
}

std::vector<std::string> ignored_key_lines() {
    return lines_by_definition([](const data::DefinitionRuntime& r) {
        auto keys = data::keys_its_driver_ignores(r.def(), r.settings().driver);
        // The driver goes onto the last key, so after joining it closes the line: BusyTimeout and
        // OpenMode become "BusyTimeout, OpenMode (DriverID=MSSQL)". The check is needed because
        // back() is undefined on an empty vector.
        if (!keys.empty()) keys.back() += " (DriverID=" + std::string(data::driver_name(r.settings().driver)) + ")";
        return keys;
    });
}

}  // namespace tovrel::host
