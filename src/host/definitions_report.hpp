#pragma once
// What the host tells of the connection definitions the data layer has loaded: which
// embedded database files they name, the line on each definition that the service says
// when it is ready, and the keys it does not read.
#include <filesystem>
#include <string>
#include <vector>

namespace tovrel::host {

// The database files of the definitions with DriverID=SQLite, each once, with the data
// layer's rule for relative names (beside the definitions file).
std::vector<std::filesystem::path> embedded_database_files();

// One line per definition, in the order of their names: which database it uses
// ("DEFAULT: embedded database /srv/tovrel/tovrel_demo.db", "Prod: SQL Server
// db:1433, database Tovrel, user api"). Never a password.
std::vector<std::string> connection_summaries();

// One line per definition with keys this service does not read (kept and ignored):
// "[DEFAULT] MonitorBy, LockingMode".
std::vector<std::string> unused_key_lines();

}  // namespace tovrel::host
