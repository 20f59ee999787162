#pragma once
// Unit MainWM: the web module that the web-request layer hands each request to. Each
// module builds its own engine: the configuration table, the system controller, the
// 65 resource controllers in their fixed order, and the middlewares CORS, the
// request-connection middleware (when given) and compression above 1024 bytes.
//
// The resource controllers and the connection middleware live in libraries built on top
// of the host; the program's main builds them and hands them to the service object.
#include <functional>
#include <memory>
#include <vector>

#include "platform/web/controller.hpp"
#include "platform/web/middleware.hpp"
#include "platform/web/web_module.hpp"

namespace tovrel::web {
class TMVCEngine;
class TMVCConfig;
}  // namespace tovrel::web

namespace tovrel::host {

struct WebModuleParts {
    // The resource controllers in registration order (TAlmoxarifadosController first,
    // TxUsuariosController last); shared by every engine, never changed once set.
    std::vector<std::shared_ptr<const web::ControllerDecl>> controllers;
    // Creates the request-connection middleware of one web module (definition
    // "DEFAULT"); it runs between CORS and compression. Empty: none.
    std::function<std::shared_ptr<web::IMVCMiddleware>()> connection_middleware;
};

// The configuration procedure of the web module (the nine keys, in order).
void ConfigureEngine(web::TMVCConfig& config);

class TTMainLibraryWebModule final : public web::TWebModule {
public:
    explicit TTMainLibraryWebModule(const WebModuleParts& parts);  // WebModuleCreate
    ~TTMainLibraryWebModule() override;                            // WebModuleDestroy
    web::TMVCEngine& Engine() override { return *FMVC; }

private:
    std::unique_ptr<web::TMVCEngine> FMVC;
};

// The web-module class as the web-request layer creates it: every module over the same parts.
web::WebModulePool::Factory WebModuleFactory(WebModuleParts parts);

}  // namespace tovrel::host
