// The request path from raw bytes: the server's HTTP/1.1 parser with its limits, its
// reading of the header (method override, credentials), the size check before the
// body, then the service's engine with every resource over a small demo database.
// Pipelined requests in one input are served in turn, as on one connection.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <string>

#include <boost/asio/buffer.hpp>

#include "controllers/controller.hpp"
#include "host/main_wm.hpp"
#include "persistence/middleware.hpp"
#include "platform/data/connection_defs.hpp"
#include "platform/http/request_head.hpp"
#include "platform/http/server.hpp"
#include "platform/web/web_module.hpp"
#include "schema/demo_database.hpp"

using namespace tovrel;
namespace bhttp = boost::beast::http;

namespace {

struct Service {
    std::filesystem::path folder;
    std::shared_ptr<web::WebModulePool> pool;
    http::ServerOptions limits;

    Service() {
        folder = std::filesystem::temp_directory_path() / ("tovrel_http_fuzz_" + std::to_string(::getpid()));
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        const auto database = folder / "tovrel_demo.db";
        schema::build_demo_database(database, schema::DemoSize::small);
        const auto ini = folder / "FDConnectionDefs.ini";
        std::ofstream(ini) << "[DEFAULT]\nDriverID=SQLite\nDatabase=" << database.string()
                           << "\n\n[MSSQL_Demo]\nDriverID=SQLite\nDatabase=" << database.string() << "\n";
        data::FDManager::instance().set_definitions_file(ini.string());
        pool = std::make_shared<web::WebModulePool>(
            host::WebModuleFactory({controllers::all_controllers(), [ini = ini.string()] {
                                        return std::make_shared<persistence::TMVCActiveRecordMiddleware>("DEFAULT", ini);
                                    }}));
    }
    ~Service() {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
};

Service& service() {
    static Service s;
    return s;
}

// Feeds bytes to the parser until it wants more, is done, or fails.
bool feed(http::RequestParser& parser, std::string_view& in, boost::beast::error_code& ec,
          bool (http::RequestParser::*done)() const) {
    while (!(parser.*done)()) {
        if (in.empty()) return false;  // truncated: the server would wait, then time out
        const auto used = parser.put(boost::asio::buffer(in.data(), in.size()), ec);
        in.remove_prefix(used);
        if (ec == bhttp::error::need_more) {
            ec = {};
            if (used == 0) return false;  // truncated: the server would wait, then time out
            continue;
        }
        if (ec) return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto& s = service();
    std::string_view in(reinterpret_cast<const char*>(data), size);
    for (int served = 0; !in.empty() && served < 8; ++served) {
        http::RequestParser parser;  // header first, as the server reads it
        parser.header_limit(s.limits.max_header_bytes);
        parser.body_limit(std::numeric_limits<std::uint64_t>::max());
        boost::beast::error_code ec;
        if (!feed(parser, in, ec, &http::RequestParser::is_header_done)) return 0;  // 431/400 or waiting

        http::Request request;
        request.client_address = "127.0.0.1";
        request.server_address = "127.0.0.1";
        request.server_port = 8083;
        http::Response response;
        if (http::read_request_head(parser, request)) return 0;    // 400 or 401, then close
        if (!s.pool->accept_headers(request, response)) return 0;  // answered before the body

        parser.body_limit(s.limits.max_body_bytes);
        parser.eager(true);
        if (!feed(parser, in, ec, &http::RequestParser::is_done)) {
            if (ec != bhttp::error::body_limit) return 0;
            request.body_too_large = true;
            request.keep_alive = false;
        } else {
            request.body = std::move(parser.get().body());
        }
        s.pool->handle(request, response);
        if (!request.keep_alive || response.close) return 0;
    }
    return 0;
}
