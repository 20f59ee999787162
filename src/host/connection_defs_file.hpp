#pragma once
// What the host needs to know of the connection definitions file before the first
// request: which embedded database files it names, and a line on each definition for
// the one the service says when it is ready.
#include <filesystem>
#include <string>
#include <vector>

namespace tovrel::host {

// The database files of the definitions with DriverID=SQLite, relative names taken
// beside the definitions file, each once. A missing file names none.
std::vector<std::filesystem::path> embedded_database_files(const std::filesystem::path& definitions_file);

// One line per definition, in the file's order of names: which database it uses
// ("DEFAULT: embedded database /srv/tovrel/tovrel_demo.db", "Prod: SQL Server
// db:1433, database Tovrel, user api"). Never a password.
std::vector<std::string> connection_summaries(const std::filesystem::path& definitions_file);

}  // namespace tovrel::host
