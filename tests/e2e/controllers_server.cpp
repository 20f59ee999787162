#include "e2e/controllers_server.hpp"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <stdexcept>

#include "controllers/controller.hpp"
#include "e2e/direct_database.hpp"
#include "host/main_wm.hpp"
#include "platform/data/connection_defs.hpp"
#include "persistence/middleware.hpp"
#include "platform/http/server.hpp"
#include "platform/text/ascii.hpp"
#include "platform/web/web_module.hpp"
#include "schema/demo_database.hpp"
#include "support/http_client.hpp"

namespace tovrel::e2e {

std::string HttpReply::header(std::string_view name) const {
    for (const auto& [k, v] : headers)
        if (text::iequals_ascii(k, name)) return v;
    return {};
}

bool HttpReply::has_header(std::string_view name) const {
    for (const auto& h : headers)
        if (text::iequals_ascii(h.first, name)) return true;
    return false;
}

struct ControllersServer::Impl {
    std::shared_ptr<web::WebModulePool> pool;
    std::unique_ptr<http::HttpServer> server;
    // The tests' own connection to the database, opened on first use and kept: a fixture
    // runs hundreds of statements, and opening the file reads its whole schema each time.
    std::mutex direct_mutex;
    std::unique_ptr<DirectDatabase> direct;
};

ControllersServer& ControllersServer::instance() {
    static ControllersServer server(30000);
    return server;
}

ControllersServer::ControllersServer(int idle_timeout_ms) : impl_(new Impl) {
    static std::atomic<int> servers{0};
    folder_ = std::filesystem::temp_directory_path() /
              ("tovrel_controllers_e2e_" + std::to_string(::getpid()) + "_" + std::to_string(servers++));
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_);
    database_ = folder_ / "tovrel_demo.db";
    // Under ctest the small demo database is built once per run (tests/e2e/CMakeLists.txt)
    // and every server starts from a copy of it; run by hand, a server builds its own.
    const char* built = std::getenv("TOVREL_E2E_DEMO_DATABASE");
    if (built && std::filesystem::exists(built)) std::filesystem::copy_file(built, database_);
    else schema::build_demo_database(database_, schema::DemoSize::small);

    const auto ini = folder_ / "FDConnectionDefs.ini";
    std::ofstream(ini) << "[DEFAULT]\nDriverID=SQLite\nDatabase=" << database_.string()
                       << "\n\n[MSSQL_Demo]\nDriverID=SQLite\nDatabase=" << database_.string() << "\n";

    // Commands open their own connections on "MSSQL_Demo" from the same file.
    data::FDManager::instance().set_definitions_file(ini.string());
    impl_->pool = std::make_shared<web::WebModulePool>(
        host::WebModuleFactory({controllers::all_controllers(), [ini = ini.string()] {
                                    return std::make_shared<persistence::TMVCActiveRecordMiddleware>("DEFAULT", ini);
                                }}));
    http::ServerOptions options;
    options.port = 0;
    options.ipv6 = false;
    options.ipv4_address = "127.0.0.1";
    options.io_threads = 4;
    options.max_stand_ins = 4;
    // Stand-ins only for requests held long: under the sanitizers every request takes
    // milliseconds, and each stand-in may open one more pooled connection, which the
    // descriptor counts of the tests would then see.
    options.stand_in_after = std::chrono::milliseconds(50);
    options.idle_timeout = std::chrono::milliseconds(idle_timeout_ms);
    impl_->server = std::make_unique<http::HttpServer>(options, impl_->pool);
    impl_->server->Activate();
    port_ = impl_->server->ipv4_port();
}

ControllersServer::~ControllersServer() {
    impl_->server->Deactivate();
    delete impl_;
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
}

std::size_t ControllersServer::open_connections() const { return impl_->server->open_connections(); }
std::size_t ControllersServer::stand_ins() const { return impl_->server->stand_ins(); }

HttpReply ControllersServer::request(std::string_view method, std::string_view target, std::string_view body,
                                     std::vector<std::pair<std::string, std::string>> headers) {
    headers.emplace_back("Connection", "close");
    const auto answer = testing::http_request("127.0.0.1", port_, method, target, headers, body);
    if (!answer) throw std::runtime_error("no answer to " + std::string(method) + " " + std::string(target));
    return HttpReply{answer->status, answer->headers, answer->body};
}

std::string ControllersServer::query_scalar(std::string_view sql) const {
    const std::lock_guard lock(impl_->direct_mutex);
    if (!impl_->direct) impl_->direct = std::make_unique<DirectDatabase>(database_);
    return impl_->direct->scalar(std::string(sql));
}

}  // namespace tovrel::e2e
