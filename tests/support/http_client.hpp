#pragma once
// A tiny blocking HTTP/1.1 client for tests: raw requests over a socket, answers
// parsed into status, reason, headers and body (by Content-Length or until close).
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tovrel::testing {

struct HttpAnswer {
    int status = 0;
    std::string reason;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    bool closed = false;  // the server closed the connection after this answer

    std::optional<std::string> header(std::string_view name) const;
};

class HttpConnection {
public:
    HttpConnection(const std::string& address, std::uint16_t port);  // "127.0.0.1" or "::1"
    ~HttpConnection();
    HttpConnection(const HttpConnection&) = delete;
    HttpConnection& operator=(const HttpConnection&) = delete;

    bool connected() const noexcept { return fd_ >= 0; }
    void send_raw(std::string_view bytes);
    // Reads one answer; nullopt when the connection ends first or nothing comes in time.
    // `head`: the answer to a HEAD request, whose length names a body that is not sent.
    std::optional<HttpAnswer> read_answer(int timeout_ms = 10000, bool head = false);
    // True when the peer has closed (reads EOF within the time).
    bool peer_closed(int timeout_ms);

    std::optional<HttpAnswer> request(std::string_view method, std::string_view target,
                                      const std::vector<std::pair<std::string, std::string>>& headers = {},
                                      std::string_view body = {});

private:
    bool fill(int timeout_ms);
    int fd_ = -1;
    std::string buffer_;
};

// One request on a fresh connection.
std::optional<HttpAnswer> http_request(const std::string& address, std::uint16_t port, std::string_view method,
                                       std::string_view target,
                                       const std::vector<std::pair<std::string, std::string>>& headers = {},
                                       std::string_view body = {});

// zlib inflate of gzip (window bits 31) or raw deflate (-15) data.
std::string inflate(std::string_view data, int window_bits);

}  // namespace tovrel::testing
