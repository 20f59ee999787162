/*
 * Turns INI text into connection definitions and keeps them, each paired with a runtime built from
 * its settings, in one map behind a mutex. A load goes from file to parsed sections to `assign`,
 * which replaces the whole map at once; lookups may trigger the first load themselves. Helpers
 * that take a `Held` run under their caller's lock and never take it again. Lookups give out
 * shared pointers, so what a caller got stays valid after a later load or a reset.
 */
#include "platform/data/connection_defs.hpp"

#include <unistd.h>

#include <cassert>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/data/definition_runtime.hpp"
#include "platform/data/errors.hpp"

namespace tovrel::data {
namespace {

std::string_view trim(std::string_view s) { return text::trim(s, " \t\r"); }

}  // namespace

// A key present with nothing after its `=` gives an empty string, not the fallback.
std::string ConnectionDef::get(std::string_view key, std::string_view fallback) const {
    const auto it = params.find(key);
    return it == params.end() ? std::string(fallback) : it->second;
}

const std::string& executable_dir() {
    static const std::string dir = [] {
        char buf[PATH_MAX];
        const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
        if (n <= 0) return std::string("./");
        // readlink writes no terminating null, so the length has to come from its result.
        std::string path(buf, static_cast<std::size_t>(n));
        // The slash is kept, so a file name can be appended directly: `/opt/app/server` gives
        // `/opt/app/`.
        return path.substr(0, path.rfind('/') + 1);
    }();
    return dir;
}

// A name with any slash in it is taken as it stands, so `conf/a.ini` is relative to the working
// directory, while `a.ini` goes beside the executable.
std::string resolve_beside_executable(std::string_view file_name) {
    if (file_name.find('/') != std::string_view::npos) return std::string(file_name);
    return executable_dir() + std::string(file_name);
}

// In-memory databases and `file:` URIs pass through unchanged. A relative path starts from the
// folder of the definitions file, or from the executable's when the definition has none:
// `../data/a.db` under `/srv/app/` becomes `/srv/data/a.db`. The path is normalized as text only,
// so the file need not exist yet.
std::string sqlite_database_path(const ConnectionDef& def) {
    std::string path = def.get("Database");
    if (path.empty() || path == ":memory:" || path.rfind("file:", 0) == 0) return path;
    const std::filesystem::path file = path.front() == '/' ? path
                                                           : (def.folder.empty() ? executable_dir() : def.folder) + path;
    return file.lexically_normal().string();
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
            // A header without its bracket ends the section before it: the keys that follow are
            // dropped rather than added to the wrong definition.
            if (close == std::string_view::npos) {
                current = nullptr;
                continue;
            }
            const std::string name(trim(line.substr(1, close - 1)));
            // A section name met again continues the same definition. The pointer stays good while
            // more sections are added, since a map does not move its elements.
            current = &defs[name];
            current->name = name;
            continue;
        }
        // The first `=` splits the line, so `Options=a=b` gives the value `a=b`. A later line with
        // the same key replaces the earlier value.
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
    Held lock(mutex_);
    file_ = resolve_beside_executable(file_name);
}

std::string FDManager::definitions_file() const {
    Held lock(mutex_);
    return file_;
}

void FDManager::set_auto_load(bool on) {
    Held lock(mutex_);
    auto_load_ = on;
}

// Checks that the lock is held and is this manager's own mutex; in a build without asserts the
// parameter goes unused.
void FDManager::assert_held([[maybe_unused]] const Held& held) const {
    assert(held.owns_lock() && held.mutex() == &mutex_);
}

std::string FDManager::folder_locked(const Held& held) const {
    assert_held(held);
    return file_.substr(0, file_.rfind('/') + 1);
}

namespace {

EDatabaseError not_found(std::string_view def_name, const std::string& file) {
    return EDatabaseError("Connection definition [" + std::string(def_name) + "] is not found in [" + file + "]");
}

}  // namespace

// Empty only when the file cannot be opened; a file with nothing in it gives an empty set of
// sections.
std::optional<IniSections> read_ini_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    return parse_ini_sections(text.str());
}

std::optional<FDManager::Sections> FDManager::read_file_locked(const Held& held) const {
    assert_held(held);
    auto parsed = read_ini_file(file_);
    if (!parsed) return std::nullopt;
    for (auto& [name, def] : *parsed) def.folder = folder_locked(held);
    return parsed;
}

void FDManager::load_locked(const Held& held) {
    assert_held(held);
    if (loaded_) return;
    if (auto parsed = read_file_locked(held)) assign(held, std::move(*parsed), false);
    // Set even when the file could not be read: lookups then find no definitions and do not try
    // the file again until `reset`.
    loaded_ = true;
}

void FDManager::load_definitions() {
    Held lock(mutex_);
    load_locked(lock);
}

bool FDManager::load_definitions_once(std::string_view file_name) {
    if (loaded_.load(std::memory_order_acquire)) return false;
    Held lock(mutex_);
    // Looked at again under the lock, because another thread may have loaded between the first
    // check and here; the file name must not change then.
    if (loaded_) return false;
    file_ = resolve_beside_executable(file_name);
    load_locked(lock);
    return true;
}

// Reads the file even when definitions are already loaded. Whatever it throws for, a missing file,
// a missing required name or a bad setting, comes before the swap in `assign`, so the previous
// definitions stay in use.
void FDManager::load_for_start(const std::vector<std::string>& required) {
    Held lock(mutex_);
    auto parsed = read_file_locked(lock);
    if (!parsed) throw EDatabaseError("The connection definitions file [" + file_ + "] is missing");
    for (const std::string& name : required)
        if (parsed->find(name) == parsed->end()) throw not_found(name, file_);
    try {
        assign(lock, std::move(*parsed), true);
    } catch (const EInvalidSetting& e) { throw EDatabaseError(e.reason_in(file_)); }
    loaded_ = true;
}

bool FDManager::definitions_loaded() const {
    Held lock(mutex_);
    return loaded_;
}

void FDManager::load_from_text(std::string_view ini_text) {
    Held lock(mutex_);
    assign(lock, parse_ini_sections(ini_text), false);
    loaded_ = true;
}

// The file name and the auto-load choice are kept, so with auto-load on the next lookup reads the
// file again.
void FDManager::reset() {
    Held lock(mutex_);
    defs_.clear();
    loaded_ = false;
    generation_.fetch_add(1, std::memory_order_acq_rel);
}

// Every definition gets its runtime now, its settings read once; the definitions loaded
// before are let go (their runtimes end with their last lease).
// NOLINTNEXTLINE(performance-unnecessary-value-param): each definition is moved out of `parsed`.
void FDManager::assign(const Held& held, Sections parsed, bool refuse_bad_settings) {
    assert_held(held);
    // Built aside and swapped in at the end, so an exception halfway leaves the current
    // definitions whole.
    std::map<std::string, Loaded, text::ILessAscii> loaded;
    for (auto& [name, parsed_def] : parsed) {
        Loaded entry{std::make_shared<const ConnectionDef>(std::move(parsed_def)), nullptr, std::nullopt};
        try {
            entry.runtime = std::make_shared<DefinitionRuntime>(entry.def, read_settings(*entry.def));
        } catch (const EInvalidSetting& e) {
            if (refuse_bad_settings) throw;
            // The definition stays listed without a runtime, and the error waits for whoever asks
            // for that runtime: one bad section does not stop the others from loading.
            entry.bad_setting = e;
        }
        loaded.emplace(name, std::move(entry));
    }
    defs_.swap(loaded);
    generation_.fetch_add(1, std::memory_order_acq_rel);
}

// The pointer leads into the map and holds only under the lock; callers copy the shared pointers
// out before letting go.
const FDManager::Loaded* FDManager::find_locked(const Held& held, std::string_view def_name) {
    assert_held(held);
    if (auto_load_) load_locked(held);
    const auto it = defs_.find(def_name);
    return it == defs_.end() ? nullptr : &it->second;
}

bool FDManager::contains(std::string_view def_name) { return find(def_name) != nullptr; }

std::shared_ptr<const ConnectionDef> FDManager::find(std::string_view def_name) {
    Held lock(mutex_);
    const Loaded* found = find_locked(lock, def_name);
    return found ? found->def : nullptr;
}

std::shared_ptr<const ConnectionDef> FDManager::get(std::string_view def_name) {
    if (auto def = find(def_name)) return def;
    // `find` has released the lock by now, so `definitions_file` can take it.
    throw not_found(def_name, definitions_file());
}

std::shared_ptr<DefinitionRuntime> FDManager::runtime(std::string_view def_name) {
    Held lock(mutex_);
    const Loaded* found = find_locked(lock, def_name);
    if (!found) throw not_found(def_name, file_);
    // Thrown anew each time: requests on other threads may hold the last one.
    if (found->bad_setting) throw EInvalidSetting(*found->bad_setting);
    return found->runtime;
}

std::vector<std::shared_ptr<const ConnectionDef>> FDManager::definitions() {
    Held lock(mutex_);
    if (auto_load_) load_locked(lock);
    std::vector<std::shared_ptr<const ConnectionDef>> all;
    for (const auto& [name, entry] : defs_) all.push_back(entry.def);
    return all;
}

// Definitions with a bad setting have no runtime and are left out, so this list can be shorter
// than that of `definitions`.
std::vector<std::shared_ptr<DefinitionRuntime>> FDManager::runtimes() {
    Held lock(mutex_);
    if (auto_load_) load_locked(lock);
    std::vector<std::shared_ptr<DefinitionRuntime>> all;
    for (const auto& [name, entry] : defs_)
        if (entry.runtime) all.push_back(entry.runtime);
    return all;
}

}  // namespace tovrel::data
