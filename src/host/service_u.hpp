#pragma once
// Unit ServiceU: the service object. It owns the HTTP server while the service runs:
// the start handler creates and activates it, the stop handler frees it.
#include <cstdint>
#include <memory>

#include "host/main_wm.hpp"
#include "platform/http/server.hpp"
#include "platform/service/service.hpp"
#include "platform/web/web_module.hpp"

namespace tovrel::host {

inline constexpr std::uint16_t default_port = 8083;

// The port to listen on: the environment's TOVREL_PORT when set (tests), else 8083.
std::uint16_t configured_port();

class TArticlesService final : public service::TService {
public:
    // ServiceCreate; every web module serves the parts given.
    explicit TArticlesService(std::uint16_t port, WebModuleParts parts = {});
    ~TArticlesService() override;

    void ServiceStart(bool& started) override;
    void ServiceExecute() override;
    void ServiceStop(bool& stopped) override;
    void ServiceAfterUninstall() override;

    http::HttpServer* Server() const noexcept { return fServer.get(); }

private:
    void say_ready(const http::HttpServer& server);

    std::uint16_t port_;
    std::shared_ptr<web::WebModulePool> web_request_handler_;
    std::unique_ptr<http::HttpServer> fServer;
};

inline constexpr const char* service_description = "Serviço de End Points (API porta 8082) do ERP TOVREL (KorvaMVC)";

}  // namespace tovrel::host
