#include "host/service_u.hpp"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "host/definitions_report.hpp"
#include "platform/data/connection_defs.hpp"
#include "platform/text/integers.hpp"

namespace tovrel::host {

std::uint16_t configured_port() {
    if (const char* env = std::getenv("TOVREL_PORT")) {
        auto v = text::parse_integer<std::int32_t>(env, text::decimal_or_hex);
        // 0: a free port the system chooses, named by the ready line.
        if (v && *v >= 0 && *v < 65536) return static_cast<std::uint16_t>(*v);
    }
    return default_port;
}

TArticlesService::TArticlesService(std::uint16_t port, WebModuleParts parts, DataNeeds data,
                                   std::optional<web::log::Options> request_log)
    : service::TService({.name = "ArticlesService", .display_name = "TovrelWinServiceAPI"}),
      port_(port),
      data_(std::move(data)),
      request_log_(std::move(request_log)) {
    // ServiceCreate: name the web-module class to the web-request layer.
    web_request_handler_ = std::make_shared<web::WebModulePool>(WebModuleFactory(std::move(parts)));
}

TArticlesService::~TArticlesService() = default;

void TArticlesService::ServiceStart(bool&) {
    if (request_log_) web::log::Start(*request_log_);
    load_definitions();
    // Authorization: "bearer" passes undecoded and "Basic" is decoded by the server
    // itself; any other scheme is refused there with 401.
    fServer = std::make_unique<http::HttpServer>(http::ServerOptions{.port = port_}, web_request_handler_);
    fServer->Activate();
    say_ready(*fServer);
}

// Every definition and every setting is read now: a missing file or definition, or a
// value the service cannot take, refuses the start with its reason rather than failing
// every request later.
void TArticlesService::load_definitions() {
    if (data_.definitions.empty()) return;
    data::FDManager& manager = data::FDManager::instance();
    manager.load_for_start(data_.definitions);
    const auto say = [&](const std::string& about, const std::vector<std::string>& lines) {
        if (lines.empty()) return;
        std::string text = "Keys of " + manager.definitions_file() + " " + about + ":\n";
        for (const auto& line : lines) text += "  " + line + "\n";
        std::fputs(text.c_str(), stderr);
    };
    say("this service does not read (kept as they are)", unused_key_lines());
    say("that the definition's driver does not use (ignored)", ignored_key_lines());
    if (data_.prepare_embedded_database)
        for (const auto& file : embedded_database_files()) data_.prepare_embedded_database(file);
}

// Once, when the server listens: where it listens and which database each connection
// definition uses, so that whoever started it knows it is up and what it serves.
void TArticlesService::say_ready(const http::HttpServer& server) {
    std::string text = std::string(Settings().display_name) + " is ready, listening on";
    if (server.ipv4_port() != 0) text += " 0.0.0.0:" + std::to_string(server.ipv4_port());
    if (server.ipv6_port() != 0)
        text += std::string(server.ipv4_port() != 0 ? " and" : "") + " [::]:" + std::to_string(server.ipv6_port());
    text += "\n";
    const std::string definitions = data::FDManager::instance().definitions_file();
    const auto connections = connection_summaries();
    if (connections.empty()) text += "  no connection definitions in " + definitions + "\n";
    for (const auto& line : connections) text += "  connection " + line + "\n";
    std::fputs(text.c_str(), stderr);
    std::fflush(stderr);
}

void TArticlesService::ServiceExecute() {
    while (!Terminated()) {
        ProcessRequests(true);
        std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    }
}

void TArticlesService::ServiceStop(bool&) { fServer.reset(); }

void TArticlesService::ServiceAfterUninstall() {
    service::RegistryStore registry(registry_file);
    const std::string key = std::string(service::services_key_prefix) + Settings().name;
    if (!registry.KeyExists(key)) return;
    registry.WriteString(key, "Name", service_description);
    registry.WriteString(key, "Description", service_description);
}

}  // namespace tovrel::host
