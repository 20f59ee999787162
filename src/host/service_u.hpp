#pragma once
// Unit ServiceU: the service object. It owns the HTTP server while the service runs:
// the start handler loads the connection definitions (a file that would only fail
// requests refuses the start), then creates and activates the server; the stop handler
// frees it.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/main_wm.hpp"
#include "platform/http/server.hpp"
#include "platform/service/service.hpp"
#include "platform/web/log.hpp"
#include "platform/web/web_module.hpp"

namespace tovrel::host {

inline constexpr std::uint16_t default_port = 8083;

// The port to listen on: the environment's TOVREL_PORT when set (tests), else 8083.
std::uint16_t configured_port();

// What the service needs of its connection definitions before it listens. Without
// names nothing is loaded at the start (the host's own tests).
struct DataNeeds {
    // The definitions the resources use: the start refuses without any of them.
    std::vector<std::string> definitions;
    // Run for each embedded database file the definitions name (the program builds the
    // demo database there when there is none); what it throws refuses the start.
    std::function<void(const std::filesystem::path&)> prepare_embedded_database;
};

class TArticlesService final : public service::TService {
public:
    // ServiceCreate; every web module serves the parts given. The start writes the
    // request log with `request_log` when given (a folder it cannot create refuses it).
    explicit TArticlesService(std::uint16_t port, WebModuleParts parts = {}, DataNeeds data = {},
                              std::optional<web::log::Options> request_log = std::nullopt);
    ~TArticlesService() override;

    void ServiceStart(bool& started) override;
    void ServiceExecute() override;
    void ServiceStop(bool& stopped) override;
    void ServiceAfterUninstall() override;

    http::HttpServer* Server() const noexcept { return fServer.get(); }

private:
    void load_definitions();
    void say_ready(const http::HttpServer& server);

    std::uint16_t port_;
    DataNeeds data_;
    std::optional<web::log::Options> request_log_;
    std::shared_ptr<web::WebModulePool> web_request_handler_;
    std::unique_ptr<http::HttpServer> fServer;
};

inline constexpr const char* service_description = "Serviço de End Points (API porta 8082) do ERP TOVREL (KorvaMVC)";

}  // namespace tovrel::host
