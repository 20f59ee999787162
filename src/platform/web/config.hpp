#pragma once
// The engine's configuration: a string-to-string table with fixed keys, written
// while the engine is built and frozen afterwards.
#include <map>
#include <string>
#include <string_view>

namespace tovrel::web {

namespace config_key {
inline constexpr std::string_view SessionTimeout = "sessiontimeout";
inline constexpr std::string_view DefaultContentType = "default_content_type";
inline constexpr std::string_view DefaultContentCharset = "default_content_charset";
inline constexpr std::string_view AllowUnhandledAction = "allow_unhandled_action";
inline constexpr std::string_view DefaultViewFileExtension = "default_view_file_extension";
inline constexpr std::string_view ViewPath = "view_path";
inline constexpr std::string_view MaxEntitiesRecordCount = "max_entities_record_count";
inline constexpr std::string_view ServerSignature = "server_signature";
inline constexpr std::string_view MaxRequestSize = "max_request_size";
inline constexpr std::string_view PathPrefix = "pathprefix";
inline constexpr std::string_view ServerName = "server_name";
inline constexpr std::string_view ExposeXPoweredBy = "xpoweredby";
inline constexpr std::string_view SessionType = "session_type";
inline constexpr std::string_view HATEOSPropertyName = "hateos";
inline constexpr std::string_view LoadSystemControllers = "load_system_controllers";
}  // namespace config_key

class TMVCConfig {
public:
    TMVCConfig();  // the engine's defaults for every key

    // Reading a key that is not in the table fails with "Invalid config key [%s]".
    const std::string& operator[](std::string_view key) const;
    const std::string& Value(std::string_view key) const { return (*this)[key]; }
    // Writes a key (new or not); after Freeze fails with
    // "Configuration in freezed - no more changes allowed".
    void Set(std::string_view key, std::string_view value);
    void Freeze() noexcept { frozen_ = true; }
    bool Frozen() const noexcept { return frozen_; }
    const std::map<std::string, std::string, std::less<>>& Table() const noexcept { return values_; }
    // "<default_content_type>;charset=<default_content_charset in lower case>".
    std::string ContentTypeHeader() const;

private:
    std::map<std::string, std::string, std::less<>> values_;
    bool frozen_ = false;
};

}  // namespace tovrel::web
