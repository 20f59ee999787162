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
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "controllers/controller.hpp"
#include "host/connection_defs_file.hpp"
#include "host/main_wm.hpp"
#include "host/service_u.hpp"
#include "persistence/middleware.hpp"
#include "platform/web/log.hpp"
#include "schema/demo_database.hpp"

namespace {

tovrel::host::WebModuleParts service_parts() {
    return {.controllers = tovrel::controllers::all_controllers(),
            .connection_middleware = [] { return tovrel::persistence::make_active_record_middleware("DEFAULT"); }};
}

// First start on the embedded default: the demo database that the connection
// definitions name is built when it does not exist yet.
void ensure_embedded_databases(const std::filesystem::path& folder) {
    for (const auto& file : tovrel::host::embedded_database_files(folder / "FDConnectionDefs.ini")) {
        try {
            if (tovrel::schema::ensure_demo_database(file))
                std::fprintf(stderr, "Demo database built at %s\n", file.c_str());
        } catch (const std::exception& e) {
            std::fprintf(stderr, "Demo database not built at %s: %s\n", file.c_str(), e.what());
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    using namespace tovrel;
    std::vector<std::string> args(argv + 1, argv + argc);
    const auto command = service::parse_command_line(args).command;
    const auto exe = service::executable_path();
    if (command == service::Command::run) {
        // Control signals are blocked before any thread starts, so that only the
        // dispatcher receives them.
        service::BlockControlSignals();
        const std::string base = exe.stem().string();
        web::log::Start({.folder = exe.parent_path() / "logs", .file_base = base});
        ensure_embedded_databases(exe.parent_path());
    }
    int rc = 0;
    {
        host::TArticlesService articles_service(host::configured_port(), service_parts());
        service::TServiceApplication application;
        rc = application.Run(articles_service, args);
    }
    web::log::Stop();
    return rc;
}
