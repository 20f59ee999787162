#pragma once
// The real server on a free loopback port over a fresh demo database, started once
// per test program, and a plain HTTP/1.1 client that speaks to it.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tovrel::e2e {

struct HttpReply {
    int status = 0;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    // First header of that name (case-insensitive); empty when absent.
    std::string header(std::string_view name) const;
    bool has_header(std::string_view name) const;
};

// True when a declared action binds the parameter `name` ("ID", "RQLFilter").
template <class ActionDecl>
bool binds(const ActionDecl& action, std::string_view name) {
    for (const auto& p : action.params)
        if (p.name == name) return true;
    return false;
}

class ControllersServer {
public:
    // Starts the server on first use; it lives until the program ends.
    static ControllersServer& instance();
    // A server of its own over its own fresh database, closing idle connections after
    // `idle_timeout_ms`.
    explicit ControllersServer(int idle_timeout_ms);

    // One request on a new connection ("Connection: close").
    HttpReply request(std::string_view method, std::string_view target, std::string_view body = {},
                      std::vector<std::pair<std::string, std::string>> headers = {});
    HttpReply get(std::string_view target) { return request("GET", target); }
    HttpReply post(std::string_view target, std::string_view json) {
        return request("POST", target, json, {{"Content-Type", "application/json"}});
    }
    HttpReply put(std::string_view target, std::string_view json) {
        return request("PUT", target, json, {{"Content-Type", "application/json"}});
    }

    std::uint16_t port() const { return port_; }
    const std::filesystem::path& database() const { return database_; }
    // Runs one statement on the demo database directly (test set-up and checks);
    // returns the first column of the first row as text, or the empty text.
    std::string query_scalar(std::string_view sql) const;

    ControllersServer(const ControllersServer&) = delete;
    ControllersServer& operator=(const ControllersServer&) = delete;
    ~ControllersServer();
    // Connections the server holds open right now.
    std::size_t open_connections() const;
    // Stand-in threads serving its held loops right now.
    std::size_t stand_ins() const;

private:
    struct Impl;
    Impl* impl_;
    std::filesystem::path folder_, database_;
    std::uint16_t port_ = 0;
};

}  // namespace tovrel::e2e
