// Program TovrelWinServiceAPI: installs, uninstalls or runs the service ArticlesService.
//
//   TovrelWinServiceAPI                 run the service in the foreground (port 8083)
//   TovrelWinServiceAPI /INSTALL [/SILENT]    write and enable the systemd unit
//   TovrelWinServiceAPI /UNINSTALL [/SILENT]  disable and remove it
//
// Control while running: SIGTERM or SIGINT stops the service (stop handler, then the
// server is freed); SIGPWR is the shutdown request (the service thread ends without
// the stop handler).
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "host/connection_defs_file.hpp"
#include "host/main_wm.hpp"
#include "host/service_u.hpp"
#include "platform/web/log.hpp"

#if __has_include("controllers/web_controllers.hpp")
#include "controllers/web_controllers.hpp"
#define TOVREL_HAVE_CONTROLLERS 1
#endif
#ifdef TOVREL_HAVE_DEMO_DATABASE
#include "schema/demo_database.hpp"
#endif
#if __has_include("persistence/middleware.hpp")
#include "persistence/middleware.hpp"
#define TOVREL_HAVE_CONNECTION_MIDDLEWARE 1
#endif

namespace {

void register_resources() {
    tovrel::host::ResourceRegistration registration;
#ifdef TOVREL_HAVE_CONTROLLERS
    registration.controllers = tovrel::controllers::web_controllers();
#endif
#ifdef TOVREL_HAVE_CONNECTION_MIDDLEWARE
    registration.connection_middleware = [] { return tovrel::persistence::make_active_record_middleware("DEFAULT"); };
#endif
    tovrel::host::SetResourceRegistration(std::move(registration));
}

// First start on the embedded default: the demo database that the connection
// definitions name is built when it does not exist yet.
void ensure_embedded_databases(const std::filesystem::path& folder) {
#ifdef TOVREL_HAVE_DEMO_DATABASE
    for (const auto& file : tovrel::host::embedded_database_files(folder / "FDConnectionDefs.ini")) {
        try {
            if (tovrel::schema::ensure_demo_database(file))
                std::fprintf(stderr, "Demo database built at %s\n", file.c_str());
        } catch (const std::exception& e) {
            std::fprintf(stderr, "Demo database not built at %s: %s\n", file.c_str(), e.what());
        }
    }
#else
    (void)folder;
#endif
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
        register_resources();
        ensure_embedded_databases(exe.parent_path());
    }
    int rc = 0;
    {
        host::TArticlesService articles_service;
        service::TServiceApplication application;
        rc = application.Run(articles_service, args);
    }
    web::log::Stop();
    return rc;
}
