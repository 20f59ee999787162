#pragma once
// What the host needs to know of the connection definitions file before the first
// request: which embedded database files it names.
#include <filesystem>
#include <vector>

namespace tovrel::host {

// The database files of the definitions with DriverID=SQLite, relative names taken
// beside the definitions file, each once. A missing file names none.
std::vector<std::filesystem::path> embedded_database_files(const std::filesystem::path& definitions_file);

}  // namespace tovrel::host
