#pragma once
// The request-connection middleware: before routing it gives the request's thread a
// new, unopened connection on the definition "DEFAULT" as its current connection
// ("default" in the registry of connections.hpp); after routing it removes and frees
// it. The first request of the process loads the connection definitions file.
//
// The web module adds it between CORS and compression; hand the host its factory:
//   registration.connection_middleware = [] { return make_active_record_middleware("DEFAULT"); };
#include <atomic>
#include <memory>
#include <mutex>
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

    // The definitions step alone (run by every before-routing hook): loads the
    // definitions file once per process and checks the definitions once. A request that
    // finds another one loading waits for it. Fails with EMVCConfigException (500)
    // "ConnectionDefName \"%s\" not found in config file \"%s\" - or config file not
    // present" for a missing default definition; that failure is reported once per
    // process and later requests fail when their connection opens.
    void EnsureConnection();
    bool ConnectionLoaded() const { return loaded_.load(std::memory_order_acquire); }

private:
    void load_and_check_definitions() const;

    std::string default_connection_def_name_;
    std::string connection_def_file_name_;
    std::vector<std::string> additional_ar_connection_names_;
    std::vector<std::string> additional_connection_def_names_;
    std::atomic<bool> loaded_{false};
    std::mutex lock_;
    int additional_ar_connection_names_count_ = 0;
    int additional_connection_def_names_count_ = 0;
};

std::shared_ptr<web::IMVCMiddleware> make_active_record_middleware(std::string_view default_connection_def_name);

// The process-wide "definitions file claimed" flag, for tests that start a new process
// life: clears the claim so the next definitions step loads again.
void reset_connection_def_file_loaded_for_tests();

}  // namespace tovrel::persistence
