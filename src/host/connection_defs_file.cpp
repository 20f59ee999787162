#include "host/connection_defs_file.hpp"

#include <algorithm>
#include <fstream>
#include <map>
#include <string>

#include "platform/text/ascii.hpp"

namespace tovrel::host {
namespace {
std::string trim(std::string_view s) { return std::string(text::trim(s, " \t\n\v\f\r")); }
}  // namespace

std::vector<std::filesystem::path> embedded_database_files(const std::filesystem::path& definitions_file) {
    std::ifstream in(definitions_file);
    std::map<std::string, std::map<std::string, std::string>> sections;
    std::string section, line;
    while (std::getline(in, line)) {
        line = trim(line);
        if (line.empty() || line[0] == ';' || line[0] == '#') continue;
        if (line.front() == '[' && line.back() == ']') {
            section = text::to_lower_ascii(trim(line.substr(1, line.size() - 2)));
            continue;
        }
        auto eq = line.find('=');
        if (eq == std::string::npos) continue;
        sections[section][text::to_lower_ascii(trim(line.substr(0, eq)))] = trim(line.substr(eq + 1));
    }
    std::vector<std::filesystem::path> files;
    for (auto& [name, keys] : sections) {
        if (!text::iequals_ascii(keys["driverid"], "sqlite") || keys["database"].empty()) continue;
        std::filesystem::path file = keys["database"];
        if (file.is_relative()) file = definitions_file.parent_path() / file;
        file = file.lexically_normal();
        if (std::find(files.begin(), files.end(), file) == files.end()) files.push_back(file);
    }
    return files;
}

}  // namespace tovrel::host
