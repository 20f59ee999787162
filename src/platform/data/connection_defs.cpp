#include "platform/data/connection_defs.hpp"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "platform/data/errors.hpp"
#include "platform/text/integers.hpp"

namespace tovrel::data {
namespace {

std::string_view trim(std::string_view s) { return text::trim(s, " \t\r"); }

}  // namespace

std::string ConnectionDef::get(std::string_view key, std::string_view fallback) const {
    const auto it = params.find(key);
    return it == params.end() ? std::string(fallback) : it->second;
}

long ConnectionDef::get_number(std::string_view key, long fallback, long min, long max) const {
    const std::string text = get(key);
    if (text.empty()) return fallback;
    // White space before the sign, as the settings files have always been read.
    const auto v = text::parse_integer<long>(text, {.leading_blanks = " \t\n\v\f\r"});
    if (!v || *v < min || *v > max)
        throw EDatabaseError("Invalid value [" + text + "] of " + std::string(key) + " in connection definition [" +
                             name + "]");
    return *v;
}

const std::string& executable_dir() {
    static const std::string dir = [] {
        char buf[PATH_MAX];
        const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
        if (n <= 0) return std::string("./");
        std::string path(buf, static_cast<std::size_t>(n));
        return path.substr(0, path.rfind('/') + 1);
    }();
    return dir;
}

std::string resolve_beside_executable(std::string_view file_name) {
    if (file_name.find('/') != std::string_view::npos) return std::string(file_name);
    return executable_dir() + std::string(file_name);
}

std::string sqlite_database_path(const ConnectionDef& def) {
    const std::string path = def.get("Database");
    if (path.empty() || path == ":memory:" || path.front() == '/' || path.rfind("file:", 0) == 0) return path;
    return executable_dir() + path;
}

IniSections parse_ini_sections(std::string_view text) {
    std::map<std::string, ConnectionDef, text::ILessAscii> defs;
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    ConnectionDef* current = nullptr;
    while (!text.empty()) {
        const std::size_t eol = text.find('\n');
        std::string_view line = trim(text.substr(0, eol));
        text = eol == std::string_view::npos ? std::string_view{} : text.substr(eol + 1);
        if (line.empty() || line.front() == ';' || line.front() == '#') continue;
        if (line.front() == '[') {
            const std::size_t close = line.find(']');
            if (close == std::string_view::npos) { current = nullptr; continue; }
            const std::string name(trim(line.substr(1, close - 1)));
            current = &defs[name];
            current->name = name;
            continue;
        }
        const std::size_t eq = line.find('=');
        if (!current || eq == std::string_view::npos) continue;
        const std::string key(trim(line.substr(0, eq)));
        if (!key.empty()) current->params.insert_or_assign(key, std::string(trim(line.substr(eq + 1))));
    }
    return defs;
}

FDManager::FDManager() : file_(resolve_beside_executable("FDConnectionDefs.ini")) {}

FDManager& FDManager::instance() {
    static FDManager manager;
    return manager;
}

void FDManager::set_definitions_file(std::string_view file_name) {
    std::lock_guard lock(mutex_);
    file_ = resolve_beside_executable(file_name);
}

std::string FDManager::definitions_file() const {
    std::lock_guard lock(mutex_);
    return file_;
}

void FDManager::set_auto_load(bool on) {
    std::lock_guard lock(mutex_);
    auto_load_ = on;
}

void FDManager::load_locked() {
    if (loaded_) return;
    std::ifstream in(file_, std::ios::binary);
    if (in) {
        std::ostringstream text;
        text << in.rdbuf();
        assign(parse_connection_defs(text.str()));
    }
    loaded_ = true;
}

void FDManager::load_definitions() {
    std::lock_guard lock(mutex_);
    load_locked();
}

bool FDManager::definitions_loaded() const {
    std::lock_guard lock(mutex_);
    return loaded_;
}

void FDManager::load_from_text(std::string_view ini_text) {
    std::lock_guard lock(mutex_);
    assign(parse_connection_defs(ini_text));
    loaded_ = true;
}

void FDManager::reset() {
    std::lock_guard lock(mutex_);
    defs_.clear();
    loaded_ = false;
    generation_.fetch_add(1, std::memory_order_acq_rel);
}

void FDManager::assign(std::map<std::string, ConnectionDef, text::ILessAscii> parsed) {
    defs_.clear();
    for (auto& [name, def] : parsed) defs_.emplace(name, std::make_shared<const ConnectionDef>(std::move(def)));
    generation_.fetch_add(1, std::memory_order_acq_rel);
}

bool FDManager::contains(std::string_view def_name) { return find(def_name) != nullptr; }

std::shared_ptr<const ConnectionDef> FDManager::find(std::string_view def_name) {
    std::lock_guard lock(mutex_);
    if (auto_load_) load_locked();
    const auto it = defs_.find(def_name);
    return it == defs_.end() ? nullptr : it->second;
}

std::shared_ptr<const ConnectionDef> FDManager::get(std::string_view def_name) {
    if (auto def = find(def_name)) return def;
    throw EDatabaseError("Connection definition [" + std::string(def_name) + "] is not found in [" +
                         definitions_file() + "]");
}

}  // namespace tovrel::data
