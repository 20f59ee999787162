#include "e2e/controllers_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sqlite3.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <memory>
#include <stdexcept>

#include "controllers/web_controllers.hpp"
#include "host/main_wm.hpp"
#include "platform/data/connection_defs.hpp"
#include "persistence/middleware.hpp"
#include "platform/http/server.hpp"
#include "platform/web/web_module.hpp"
#include "schema/demo_database.hpp"

namespace tovrel::e2e {

namespace {

bool iequal(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

HttpReply parse_reply(const std::string& raw) {
    HttpReply reply;
    const auto head_end = raw.find("\r\n\r\n");
    if (head_end == std::string::npos) throw std::runtime_error("incomplete answer: " + raw);
    const std::string head = raw.substr(0, head_end);
    std::size_t line_end = head.find("\r\n");
    const std::string status_line = head.substr(0, line_end);
    reply.status = std::stoi(status_line.substr(status_line.find(' ') + 1, 3));
    while (line_end != std::string::npos) {
        const std::size_t start = line_end + 2;
        line_end = head.find("\r\n", start);
        const std::string line = head.substr(start, line_end == std::string::npos ? std::string::npos : line_end - start);
        const auto colon = line.find(':');
        if (colon == std::string::npos) continue;
        std::string value = line.substr(colon + 1);
        while (!value.empty() && value.front() == ' ') value.erase(0, 1);
        reply.headers.emplace_back(line.substr(0, colon), value);
    }
    reply.body = raw.substr(head_end + 4);
    const std::string length = reply.header("Content-Length");
    if (!length.empty()) reply.body.resize(std::min<std::size_t>(reply.body.size(), std::stoul(length)));
    return reply;
}

}  // namespace

std::string HttpReply::header(std::string_view name) const {
    for (const auto& [k, v] : headers)
        if (iequal(k, name)) return v;
    return {};
}

bool HttpReply::has_header(std::string_view name) const {
    for (const auto& h : headers)
        if (iequal(h.first, name)) return true;
    return false;
}

struct ControllersServer::Impl {
    std::shared_ptr<web::WebModulePool> pool;
    std::unique_ptr<http::HttpServer> server;
};

ControllersServer& ControllersServer::instance() {
    static ControllersServer server;
    return server;
}

ControllersServer::ControllersServer() : impl_(new Impl) {
    folder_ = std::filesystem::temp_directory_path() /
              ("tovrel_controllers_e2e_" + std::to_string(::getpid()));
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_);
    database_ = folder_ / "tovrel_demo.db";
    schema::build_demo_database(database_, schema::DemoSize::small);

    const auto ini = folder_ / "FDConnectionDefs.ini";
    std::ofstream(ini) << "[DEFAULT]\nDriverID=SQLite\nDatabase=" << database_.string()
                       << "\n\n[MSSQL_Demo]\nDriverID=SQLite\nDatabase=" << database_.string() << "\n";

    // Commands open their own connections on "MSSQL_Demo" from the same file.
    data::FDManager::instance().set_definitions_file(ini.string());
    host::SetResourceRegistration(host::ResourceRegistration{
        controllers::web_controllers(),
        [ini = ini.string()] {
            return std::make_shared<persistence::TMVCActiveRecordMiddleware>("DEFAULT", ini);
        }});
    impl_->pool = std::make_shared<web::WebModulePool>(host::CreateWebModule);
    http::ServerOptions options;
    options.port = 0;
    options.ipv6 = false;
    options.ipv4_address = "127.0.0.1";
    options.worker_threads = 4;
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

HttpReply ControllersServer::request(std::string_view method, std::string_view target, std::string_view body,
                                     std::vector<std::pair<std::string, std::string>> headers) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) throw std::runtime_error("socket");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port_);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        throw std::runtime_error("connect");
    }
    std::string text = std::string(method) + " " + std::string(target) + " HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                       "Connection: close\r\nContent-Length: " + std::to_string(body.size()) + "\r\n";
    for (const auto& [k, v] : headers) text += k + ": " + v + "\r\n";
    text += "\r\n";
    text += body;
    for (std::size_t sent = 0; sent < text.size();) {
        const auto n = ::send(fd, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += static_cast<std::size_t>(n);
    }
    std::string raw;
    char buffer[16384];
    for (;;) {
        const auto n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        raw.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return parse_reply(raw);
}

std::string ControllersServer::query_scalar(std::string_view sql) const {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(database_.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        throw std::runtime_error("cannot open the demo database");
    }
    sqlite3_busy_timeout(db, 10000);
    sqlite3_stmt* statement = nullptr;
    std::string result;
    if (sqlite3_prepare_v2(db, std::string(sql).c_str(), -1, &statement, nullptr) == SQLITE_OK) {
        if (sqlite3_step(statement) == SQLITE_ROW && sqlite3_column_text(statement, 0))
            result = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
    } else {
        const std::string message = sqlite3_errmsg(db);
        sqlite3_close(db);
        throw std::runtime_error(message);
    }
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return result;
}

}  // namespace tovrel::e2e
