/*
 * Holds the settings as text under string keys, filled with defaults on construction and changed
 * through Set until the configuration is frozen. Reads go through operator[], which throws for a
 * key that has no value.
 */
#include "platform/web/config.hpp"

#include "platform/text/ascii.hpp"
#include "platform/web/exceptions.hpp"

namespace tovrel::web {

TMVCConfig::TMVCConfig() {
    using namespace config_key;
    // Numbers and booleans are kept as text too, so whoever reads one must convert it.
    const std::pair<std::string_view, std::string_view> defaults[] = {
        {SessionTimeout, "30"},           {PathPrefix, ""},
        {ViewPath, "templates"},          {DefaultViewFileExtension, "html"},
        {AllowUnhandledAction, "false"},  {ServerName, "KorvaMVCFramework"},
        {ExposeXPoweredBy, "true"},       {DefaultContentType, "application/json"},
        {DefaultContentCharset, "UTF-8"}, {SessionType, "memory"},
        {MaxEntitiesRecordCount, "20"},   {MaxRequestSize, "5242880"},
        {HATEOSPropertyName, "_links"},   {LoadSystemControllers, "true"},
        {ServerSignature, "true"},
    };
    for (auto [k, v] : defaults) values_.emplace(k, v);
}

const std::string& TMVCConfig::operator[](std::string_view key) const {
    auto it = values_.find(key);
    if (it == values_.end()) throw EMVCConfigException("Invalid config key [" + std::string(key) + "]");
    return it->second;
}

void TMVCConfig::Set(std::string_view key, std::string_view value) {
    // Checked before the write, so a refused call changes nothing. The key itself is not checked:
    // an unknown one is added.
    if (frozen_) throw EMVCConfigException("Configuration in freezed - no more changes allowed");
    values_.insert_or_assign(std::string(key), std::string(value));
}

std::string TMVCConfig::ContentTypeHeader() const {
    // With the defaults this gives "application/json;charset=utf-8"; only the charset is lowered.
    return (*this)[config_key::DefaultContentType] +
           ";charset=" + text::to_lower_ascii((*this)[config_key::DefaultContentCharset]);
}

}  // namespace tovrel::web
