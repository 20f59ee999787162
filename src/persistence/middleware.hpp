#pragma once
// The request-connection middleware: before routing it gives the request's thread a
// new, unopened connection on the definition "DEFAULT" as its current connection
// ("default" in the registry of connections.hpp); after routing it removes and frees
// it. The service loads the connection definitions at its start; where nothing did, the
// first request of the process loads them (FDManager::load_definitions_once).
//
// The web module adds it between CORS and compression; hand the host its factory:
//   registration.connection_middleware = [] { return make_active_record_middleware("DEFAULT"); };
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/web/middleware.hpp"

namespace tovrel::persistence {

class TMVCActiveRecordMiddleware final : public web::IMVCMiddleware {
public:
    explicit TMVCActiveRecordMiddleware(std::string_view default_connection_def_name,
                                        std::string_view connection_def_file_name = "FDConnectionDefs.ini");
    // Further connections: registry names and their definitions, pair by pair.
    TMVCActiveRecordMiddleware(std::string_view default_connection_def_name,
                               std::vector<std::string> additional_ar_connection_names,
                               std::vector<std::string> additional_connection_def_names,
                               std::string_view connection_def_file_name = "FDConnectionDefs.ini");

    void OnBeforeRouting(web::TWebContext& context, bool& handled) override;
    void OnAfterRouting(web::TWebContext& context, bool handled) override;

    // The definitions step alone (run by every before-routing hook): unless definitions
    // are loaded, loads the file and checks the definitions this middleware names; the
    // process's one loading, whoever does it, is the one check. A request that finds
    // another one loading waits for it. Fails with EMVCConfigException (500)
    // "ConnectionDefName \"%s\" not found in config file \"%s\" - or config file not
    // present" for a missing default definition; that failure is reported once per
    // process and later requests fail when their connection opens. Given no file name,
    // it leaves the definitions, and their check, to whoever loads them.
    void EnsureConnection();

private:
    void check_definitions() const;

    std::string default_connection_def_name_;
    std::string connection_def_file_name_;
    std::vector<std::string> additional_ar_connection_names_;
    std::vector<std::string> additional_connection_def_names_;
};

std::shared_ptr<web::IMVCMiddleware> make_active_record_middleware(std::string_view default_connection_def_name);

}  // namespace tovrel::persistence
