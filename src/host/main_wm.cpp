#include "host/main_wm.hpp"

#include "platform/data/errors.hpp"
#include "platform/web/engine.hpp"
#include "platform/web/exceptions.hpp"
#include "platform/web/middlewares.hpp"

namespace tovrel::host {
namespace {
// Database errors show their own class in the error body.
const char* data_error_class_name(const std::exception& e) noexcept {
    const auto* data_error = dynamic_cast<const data::EDatabaseError*>(&e);
    return data_error ? data_error->class_name() : nullptr;
}
}  // namespace

void ConfigureEngine(web::TMVCConfig& config) {
    using namespace web::config_key;
    config.Set(SessionTimeout, "0");
    config.Set(DefaultContentType, "application/json");
    config.Set(DefaultContentCharset, "UTF-8");
    config.Set(AllowUnhandledAction, "false");
    config.Set(DefaultViewFileExtension, "html");
    config.Set(ViewPath, "templates");
    config.Set(MaxEntitiesRecordCount, "40");
    config.Set(ServerSignature, "true");
    config.Set(MaxRequestSize, std::to_string(5242880));
}

TTMainLibraryWebModule::TTMainLibraryWebModule(const WebModuleParts& parts) {
    web::add_error_class_namer(&data_error_class_name);
    FMVC = std::make_unique<web::TMVCEngine>(&ConfigureEngine);
    for (const auto& controller : parts.controllers) FMVC->AddController(controller);
    FMVC->AddMiddleware(std::make_shared<web::TMVCCORSMiddleware>(
        "*", true, "", "Content-Type, Accept, jwtusername, jwtpassword, authentication, authorization",
        "POST,GET,OPTIONS,PUT,DELETE"));
    if (parts.connection_middleware) FMVC->AddMiddleware(parts.connection_middleware());
    FMVC->AddMiddleware(std::make_shared<web::TMVCCompressionMiddleware>(1024));
}

TTMainLibraryWebModule::~TTMainLibraryWebModule() = default;

web::WebModulePool::Factory WebModuleFactory(WebModuleParts parts) {
    return [shared = std::make_shared<const WebModuleParts>(std::move(parts))]() -> std::unique_ptr<web::TWebModule> {
        return std::make_unique<TTMainLibraryWebModule>(*shared);
    };
}

}  // namespace tovrel::host
