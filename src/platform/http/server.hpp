#pragma once
// HTTP/1.1 server: separate IPv4 and IPv6-only listeners on every local address,
// persistent connections with an idle timeout, asynchronous network I/O on event loops
// (one per core by default) whose threads also run the handler in place; a handler that
// blocks long (on the database) does not hold the other connections of its loop (see
// event_loops.hpp).
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/http/message.hpp"

namespace tovrel::http {

// What the server hands each request to. Each call comes on a thread of the loop that
// serves the connection, never two of one connection at once; the two calls of one
// request may come on different threads, since a stand-in may serve the loop while the
// body is read (see event_loops.hpp).
class RequestHandler {
public:
    virtual ~RequestHandler() = default;
    // Called once the header is read, before the body. Returning false ends the
    // request with `response` as filled (the body is never read; the connection closes).
    virtual bool accept_headers(const Request& request, Response& response) = 0;
    // Answers a complete request.
    virtual void handle(Request& request, Response& response) = 0;
};

struct ServerOptions {
    std::uint16_t port = 8083;
    bool ipv4 = true;
    bool ipv6 = true;  // when the system supports it; v6-only socket
    std::string ipv4_address = "0.0.0.0";
    std::string ipv6_address = "::";
    std::uint64_t max_body_bytes = 5242880;         // a larger body is cut off and flagged
    std::uint32_t max_header_bytes = 64 * 1024;     // larger header: 431
    std::chrono::milliseconds idle_timeout{30000};  // between requests and while reading one
    unsigned io_threads = 0;                        // event loops, a thread each; 0: one per core
    unsigned max_stand_ins = 0;                     // most stand-in threads for loops held by long requests; 0: 256
    std::chrono::milliseconds stand_in_after{5};    // how long a request may hold its loop alone
};

class HttpServer {
public:
    HttpServer(ServerOptions options, std::shared_ptr<RequestHandler> handler);
    ~HttpServer();  // deactivates  NOLINT(bugprone-exception-escape): a failed deactivation ends the process
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    // Binds the listeners and starts serving; throws std::system_error when the port
    // cannot be bound (e.g. "Address already in use").
    void Activate();
    // Stops accepting, closes every connection and joins the threads.
    void Deactivate();
    bool Active() const noexcept;
    // Ports actually bound (useful with port 0).
    std::uint16_t ipv4_port() const noexcept;
    std::uint16_t ipv6_port() const noexcept;
    std::size_t open_connections() const noexcept;
    // Stand-in threads serving held loops now (0 once every loop is free again).
    std::size_t stand_ins() const noexcept;

    struct Impl;  // implementation detail

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace tovrel::http
