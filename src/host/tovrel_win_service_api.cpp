// Program TovrelWinServiceAPI: installs, uninstalls or runs the service ArticlesService.
//
//   TovrelWinServiceAPI                 run the service in the foreground (port 8083)
//   TovrelWinServiceAPI /INSTALL [/SILENT]    write and enable the systemd unit
//   TovrelWinServiceAPI /UNINSTALL [/SILENT]  disable and remove it
//
// Control while running: SIGTERM or SIGINT stops the service (stop handler, then the
// server is freed); SIGPWR is the shutdown request (the service thread ends without
// the stop handler).
//
// This file is where the program is put together: the resource controllers, the
// request-connection middleware and the demo database come from the libraries above
// the host, which knows none of them.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "controllers/controller.hpp"
#include "host/main_wm.hpp"
#include "host/service_u.hpp"
#include "persistence/middleware.hpp"
#include "platform/base/server_wait.hpp"
#include "platform/data/connection_closer.hpp"
#include "platform/data/connection_defs.hpp"
#include "platform/web/log.hpp"
#include "schema/demo_database.hpp"

namespace {

tovrel::host::WebModuleParts service_parts() {
    return {.controllers = tovrel::controllers::all_controllers(),
            .connection_middleware = [] { return tovrel::persistence::make_active_record_middleware("DEFAULT"); }};
}

// The definitions the resources use ("DEFAULT" for the standard actions and lists,
// "MSSQL_Demo" for the commands), and on first start on the embedded default the demo
// database they name, built when it does not exist yet. A database that could not be
// built would fail every request: the start is refused instead.
tovrel::host::DataNeeds data_needs() {
    return {.definitions = {"DEFAULT", "MSSQL_Demo"}, .prepare_embedded_database = [](const std::filesystem::path& file) {
                try {
                    if (tovrel::schema::ensure_demo_database(file))
                        std::fprintf(stderr, "Demo database built at %s\n", file.c_str());
                } catch (const std::exception& e) {
                    throw std::runtime_error("Demo database not built at " + file.string() + ": " + e.what());
                }
            }};
}

}  // namespace

int main(int argc, char** argv) {
    using namespace tovrel;
    std::vector<std::string> args(argv + 1, argv + argc);
    const auto command = service::parse_command_line(args).command;
    const auto exe = service::executable_path();
    // Control signals are blocked before any thread starts, so that only the dispatcher
    // receives them.
    if (command == service::Command::run) service::BlockControlSignals();
    const std::string base = exe.stem().string();
    int rc = 0;
    {
        host::TArticlesService articles_service(host::configured_port(), service_parts(), data_needs(),
                                                web::log::Options{.folder = exe.parent_path() / "logs", .file_base = base});
        service::TServiceApplication application;
        rc = application.Run(articles_service, args);
    }
    // The database connections close on threads of their own. What a silent server still
    // holds after a short wait, closes and the requests the stop left waiting on it
    // (platform/base/server_wait.hpp), ends with the process: it then ends at once, without
    // the destructors of what those threads may still use.
    data::FDManager::instance().reset();
    const bool settled = !base::server_waits_abandoned() && data::connections_closed_by(std::chrono::seconds(1));
    web::log::Stop();
    if (!settled) std::_Exit(rc);
    return rc;
}
