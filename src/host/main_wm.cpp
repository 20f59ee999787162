/*
 * Builds the web module: an engine with its configuration, the given controllers and the
 * middlewares. WebModuleFactory keeps one constant copy of the parts, and every module it creates
 * reads them to assemble an engine of its own.
 */
#include "host/main_wm.hpp"

#include "platform/web/engine.hpp"
#include "platform/web/exceptions.hpp"
#include "platform/web/middlewares.hpp"

namespace tovrel::host {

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
    // 5242880 is 5 * 1024 * 1024; like the other settings it is stored as text.
    config.Set(MaxRequestSize, std::to_string(5242880));
}

TTMainLibraryWebModule::TTMainLibraryWebModule(const WebModuleParts& parts) {
    FMVC = std::make_unique<web::TMVCEngine>(&ConfigureEngine);
    for (const auto& controller : parts.controllers) FMVC->AddController(controller);
    FMVC->AddMiddleware(std::make_shared<web::TMVCCORSMiddleware>(
        "*", true, "", "Content-Type, Accept, jwtusername, jwtpassword, authentication, authorization",
        "POST,GET,OPTIONS,PUT,DELETE"));
    // Called once per module built; an empty function adds no middleware.
    if (parts.connection_middleware) FMVC->AddMiddleware(parts.connection_middleware());
    FMVC->AddMiddleware(std::make_shared<web::TMVCCompressionMiddleware>(1024));
}

// Defined here because the header only forward-declares TMVCEngine, and unique_ptr needs the
// complete type to delete it.
TTMainLibraryWebModule::~TTMainLibraryWebModule() = default;

web::WebModulePool::Factory WebModuleFactory(WebModuleParts parts) {
    // Copying the factory copies a pointer, not the parts.
    return [shared = std::make_shared<const WebModuleParts>(std::move(parts))]() -> std::unique_ptr<web::TWebModule> {
        return std::make_unique<TTMainLibraryWebModule>(*shared);
    };
}

}  // namespace tovrel::host
