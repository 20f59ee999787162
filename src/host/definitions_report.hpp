#pragma once
// What the host tells of the connection definitions the data layer has loaded (those
// whose settings are good: all of them once the start has loaded them): which embedded
// database files they name, the line on each definition that the service says when it is
// ready, the keys it does not read and those the definition's driver does not use.
#include <filesystem>
#include <string>
#include <vector>

namespace tovrel::host {

// The database files of the definitions with DriverID=SQLite, each once, as their
// settings name them (ConnectionSettings::database).
std::vector<std::filesystem::path> embedded_database_files();

// One line per definition, in the order of their names: which database it uses
// ("DEFAULT: embedded database /srv/tovrel/tovrel_demo.db", "Prod: SQL Server
// db:1433, database Tovrel, user api"). Never a password.
std::vector<std::string> connection_summaries();

// One line per definition with keys this service does not read (kept and ignored):
// "[DEFAULT] MonitorBy, LockingMode".
std::vector<std::string> unused_key_lines();

// One line per definition with keys set that its driver does not use (ignored):
// "[MSSQL_Demo] BusyTimeout, OpenMode (DriverID=MSSQL)".
std::vector<std::string> ignored_key_lines();

}  // namespace tovrel::host
