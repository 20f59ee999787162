/*
 * Gives a request's thread its database connections before routing and takes them away after it.
 * The before hook first sees to the connection definitions, then registers the default connection
 * and any additional ones; the after hook removes the same names. Both hooks work from the names
 * stored at construction, so neither has to keep state for a single request. A failure halfway
 * through registering the additional connections is undone in the before hook itself, and the
 * exception goes on to the caller.
 */
#include "persistence/middleware.hpp"

#include "persistence/connections.hpp"
#include "platform/data/connection_defs.hpp"
#include "platform/web/exceptions.hpp"

namespace tovrel::persistence {
namespace {

// Throws on every path, so callers need no branch after it. The hint about an absent file is added
// for the default definition, not for additional ones.
[[noreturn]] void definition_not_found(const std::string& def_name, const std::string& file, bool hint_missing_file) {
    std::string message = "ConnectionDefName \"" + def_name + "\" not found in config file \"" + file + "\"";
    if (hint_missing_file) message += " - or config file not present";
    throw web::EMVCConfigException(message);
}

}  // namespace

TMVCActiveRecordMiddleware::TMVCActiveRecordMiddleware(std::string_view default_connection_def_name,
                                                       std::string_view connection_def_file_name)
    : TMVCActiveRecordMiddleware(default_connection_def_name, {}, {}, connection_def_file_name) {}

TMVCActiveRecordMiddleware::TMVCActiveRecordMiddleware(std::string_view default_connection_def_name,
                                                       std::vector<std::string> additional_ar_connection_names,
                                                       std::vector<std::string> additional_connection_def_names,
                                                       std::string_view connection_def_file_name)
    : default_connection_def_name_(default_connection_def_name),
      connection_def_file_name_(connection_def_file_name),
      additional_ar_connection_names_(std::move(additional_ar_connection_names)),
      additional_connection_def_names_(std::move(additional_connection_def_names)) {}

void TMVCActiveRecordMiddleware::check_definitions() const {
    data::FDManager& manager = data::FDManager::instance();
    if (!default_connection_def_name_.empty() && !manager.contains(default_connection_def_name_))
        definition_not_found(default_connection_def_name_, manager.definitions_file(), true);
    // The two lists are read pair by pair with one index, so their lengths must match: two
    // registry names with one definition fail here before their definitions are looked up.
    if (!additional_ar_connection_names_.empty() || !additional_connection_def_names_.empty()) {
        if (additional_ar_connection_names_.size() != additional_connection_def_names_.size())
            throw web::EMVCConfigException(
                "AdditionalARConnectionNames must have the same length of AdditionalConnectionDefNames");
        for (const std::string& def_name : additional_connection_def_names_)
            if (!manager.contains(def_name)) definition_not_found(def_name, manager.definitions_file(), false);
    }
}

void TMVCActiveRecordMiddleware::EnsureConnection() {
    if (connection_def_file_name_.empty()) return;
    // The loader's result gates the check: a call that finds the definitions already loaded skips
    // it.
    if (data::FDManager::instance().load_definitions_once(connection_def_file_name_)) check_definitions();
}

void TMVCActiveRecordMiddleware::OnBeforeRouting(web::TWebContext&, bool& handled) {
    EnsureConnection();
    IMVCActiveRecordConnections& registry = ActiveRecordConnectionsRegistry();
    if (!default_connection_def_name_.empty()) registry.AddDefaultConnection(default_connection_def_name_);
    // Counts the additional connections registered so far. If the third of three fails, added is 2
    // and the handler removes entries 0 and 1, not the one that never got in.
    std::size_t added = 0;
    try {
        for (; added < additional_ar_connection_names_.size(); ++added)
            registry.AddConnection(additional_ar_connection_names_[added], additional_connection_def_names_[added]);
    } catch (...) {
        // Leave nothing registered for a request that fails here.
        for (std::size_t i = 0; i < added; ++i) registry.RemoveConnection(additional_ar_connection_names_[i], false);
        // The default was registered before the try block, so it has to be undone here too.
        if (!default_connection_def_name_.empty()) registry.RemoveDefaultConnection(false);
        throw;
    }
    handled = false;
}

void TMVCActiveRecordMiddleware::OnAfterRouting(web::TWebContext&, bool) {
    IMVCActiveRecordConnections& registry = ActiveRecordConnectionsRegistry();
    if (!default_connection_def_name_.empty()) registry.RemoveDefaultConnection(false);
    for (const std::string& name : additional_ar_connection_names_) registry.RemoveConnection(name, false);
}

std::shared_ptr<web::IMVCMiddleware> make_active_record_middleware(std::string_view default_connection_def_name) {
    return std::make_shared<TMVCActiveRecordMiddleware>(default_connection_def_name);
}

}  // namespace tovrel::persistence
