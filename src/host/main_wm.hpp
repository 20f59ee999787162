#pragma once
// Unit MainWM: the web module that the web-request layer hands each request to. Each
// module builds its own engine: the configuration table, the system controller, the
// 65 resource controllers in their fixed order, and the middlewares CORS, the
// request-connection middleware (when registered) and compression above 1024 bytes.
//
// Registration point: the resource controllers and the connection middleware live in
// libraries built on top of this one. They are handed in once at start-up, before the
// server runs (see SetResourceRegistration), so that no library here links them.
#include <functional>
#include <memory>
#include <vector>

#include "platform/web/controller.hpp"
#include "platform/web/middleware.hpp"
#include "platform/web/web_module.hpp"

namespace tovrel::web {
class TMVCEngine;
class TMVCConfig;
}

namespace tovrel::host {

struct ResourceRegistration {
    // The resource controllers in registration order (TAlmoxarifadosController first,
    // TxUsuariosController last); shared by every engine, never changed once set.
    std::vector<std::shared_ptr<const web::ControllerDecl>> controllers;
    // Creates the request-connection middleware of one web module (definition
    // "DEFAULT"); it runs between CORS and compression. Empty: none.
    std::function<std::shared_ptr<web::IMVCMiddleware>()> connection_middleware;
};

// Called once at start-up, before the first request.
void SetResourceRegistration(ResourceRegistration registration);
const ResourceRegistration& CurrentResourceRegistration();

// The configuration procedure of the web module (the nine keys, in order).
void ConfigureEngine(web::TMVCConfig& config);

class TTMainLibraryWebModule final : public web::TWebModule {
public:
    TTMainLibraryWebModule();   // WebModuleCreate
    ~TTMainLibraryWebModule() override;  // WebModuleDestroy
    web::TMVCEngine& Engine() override { return *FMVC; }

private:
    std::unique_ptr<web::TMVCEngine> FMVC;
};

// The web-module class as the web-request layer creates it.
std::unique_ptr<web::TWebModule> CreateWebModule();

}  // namespace tovrel::host
