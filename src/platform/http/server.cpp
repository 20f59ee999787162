#include "platform/http/server.hpp"

#include <boost/asio/dispatch.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/v6_only.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <algorithm>
#include <array>
#include <limits>
#include <atomic>
#include <mutex>
#include <set>
#include <thread>

#include "platform/http/event_loops.hpp"
#include "platform/http/request_head.hpp"
#include "platform/text/ascii.hpp"

namespace tovrel::http {
namespace net = boost::asio;
namespace beast = boost::beast;
namespace bhttp = boost::beast::http;
using tcp = net::ip::tcp;

namespace {

// Header values and reason phrases never carry line breaks into the answer.
void append_clean(std::string& out, std::string_view text) {
    const std::size_t at = out.size();
    out += text;
    for (auto it = out.begin() + static_cast<std::ptrdiff_t>(at); it != out.end(); ++it)
        if (*it == '\r' || *it == '\n' || *it == '\0') *it = ' ';
}

}  // namespace

class Session;

struct HttpServer::Impl {
    ServerOptions options;
    std::shared_ptr<RequestHandler> handler;
    std::unique_ptr<EventLoops> loops;
    std::unique_ptr<tcp::acceptor> acceptor4, acceptor6;
    std::uint16_t port4 = 0, port6 = 0;
    std::atomic<bool> active{false};
    std::mutex sessions_lock;
    std::set<std::weak_ptr<Session>, std::owner_less<std::weak_ptr<Session>>> sessions;

    void accept(tcp::acceptor& acceptor);
};

class Session : public std::enable_shared_from_this<Session> {
public:
    Session(tcp::socket socket, HttpServer::Impl& server) : stream_(std::move(socket)), server_(server) {}

    void start() {
        beast::error_code ec;
        // Answers are first tried without waiting (see write); the reads stay asynchronous.
        stream_.socket().non_blocking(true, ec);
        auto remote = stream_.socket().remote_endpoint(ec);
        if (!ec) {
            client_address_ = remote.address().to_string();
            client_port_ = remote.port();
        }
        auto local = stream_.socket().local_endpoint(ec);
        if (!ec) {
            server_address_ = local.address().to_string();
            server_port_ = local.port();
        }
        net::dispatch(stream_.get_executor(), [self = shared_from_this()] { self->read_header(); });
    }

    void close() {
        net::post(stream_.get_executor(), [self = shared_from_this()] {
            beast::error_code ec;
            self->stream_.socket().shutdown(tcp::socket::shutdown_both, ec);
            self->stream_.close();
        });
    }

private:
    void read_header() {
        parser_.emplace();
        parser_->header_limit(server_.options.max_header_bytes);
        // The declared length is judged by the handler first; the limit applies to the read.
        parser_->body_limit(std::numeric_limits<std::uint64_t>::max());
        stream_.expires_after(server_.options.idle_timeout);
        bhttp::async_read_header(stream_, buffer_, *parser_,
                                 [self = shared_from_this()](beast::error_code ec, std::size_t) { self->on_header(ec); });
    }

    void on_header(beast::error_code ec) {
        if (ec) {
            if (ec == bhttp::error::header_limit) return answer_and_close(431);
            if (ec == net::error::eof || ec == beast::error::timeout || ec == net::error::operation_aborted ||
                ec == net::error::connection_reset || buffer_.size() == 0)
                return shutdown();
            return answer_and_close(400);
        }
        request_ = Request{};
        request_.client_address = client_address_;
        request_.client_port = client_port_;
        request_.server_address = server_address_;
        request_.server_port = server_port_;
        if (int status = read_request_head(*parser_, request_)) return answer_and_close(status);

        stream_.expires_never();
        Response response;
        bool go_on = false;
        try {
            EventLoops::Busy busy;
            go_on = server_.handler->accept_headers(request_, response);
        } catch (...) {
            response.status = 500;
        }
        if (!go_on) {
            response.close = true;
            return write(std::move(response));
        }
        read_body();
    }

    void read_body() {
        parser_->body_limit(server_.options.max_body_bytes);
        if (parser_->is_done()) return on_body({});
        if (bhttp::token_list{request_.header("Expect")}.exists("100-continue")) {
            auto cont = std::make_shared<bhttp::response<bhttp::empty_body>>(bhttp::status::continue_, request_.version);
            stream_.expires_after(server_.options.idle_timeout);
            bhttp::async_write(stream_, *cont, [self = shared_from_this(), cont](beast::error_code ec, std::size_t) {
                if (ec) return self->shutdown();
                self->read_rest_of_body();
            });
            return;
        }
        read_rest_of_body();
    }

    void read_rest_of_body() {
        stream_.expires_after(server_.options.idle_timeout);
        bhttp::async_read(stream_, buffer_, *parser_,
                          [self = shared_from_this()](beast::error_code ec, std::size_t) { self->on_body(ec); });
    }

    void on_body(beast::error_code ec) {
        if (ec == bhttp::error::body_limit) {
            request_.body_too_large = true;
            request_.keep_alive = false;
        } else if (ec) {
            if (ec == bhttp::error::partial_message || ec == net::error::eof || ec == beast::error::timeout ||
                ec == net::error::operation_aborted || ec == net::error::connection_reset)
                return shutdown();
            return answer_and_close(400);
        } else {
            request_.body = std::move(parser_->get().body());
        }
        stream_.expires_never();
        Response response;
        try {
            EventLoops::Busy busy;
            server_.handler->handle(request_, response);
        } catch (...) {
            response = Response{};
            response.status = 500;
        }
        if (request_.body_too_large) response.close = true;
        write(std::move(response));
    }

    // The server's own refusals, before any handler saw the request: the status line
    // repeated as a short text, so that a client sees what went wrong.
    void answer_and_close(int status) {
        Response response;
        response.status = status;
        response.body = std::to_string(status) + " " + std::string(bhttp::obsolete_reason(static_cast<bhttp::status>(status)));
        response.headers.emplace_back("Content-Type", "text/plain; charset=utf-8");
        response.close = true;
        request_.keep_alive = false;
        write(std::move(response));
    }

    // The answer's head is written into a buffer the session keeps, and goes out with
    // the body in one gathered write.
    void write(Response response) {
        const bool no_body = response.status == 204 || response.status == 304 || (response.status >= 100 && response.status < 200);
        const bool keep_alive = request_.keep_alive && !response.close;
        const bool http10 = request_.version == 10;
        head_.clear();
        head_ += http10 ? "HTTP/1.0 " : "HTTP/1.1 ";
        head_ += std::to_string(response.status);
        head_ += ' ';
        append_clean(head_, response.reason.empty()
                                ? std::string_view(bhttp::obsolete_reason(static_cast<bhttp::status>(response.status)))
                                : std::string_view(response.reason));
        head_ += "\r\n";
        for (const auto& [name, value] : response.headers) {
            // The length is the server's to state.
            if (text::iequals_ascii(name, "Content-Length") || (!no_body && text::iequals_ascii(name, "Transfer-Encoding"))) continue;
            append_clean(head_, name);
            head_ += ": ";
            append_clean(head_, value);
            head_ += "\r\n";
        }
        if (!keep_alive && !http10) head_ += "Connection: close\r\n";
        if (keep_alive && http10) head_ += "Connection: keep-alive\r\n";
        body_.clear();
        if (!no_body) {
            head_ += "Content-Length: ";
            head_ += std::to_string(response.body.size());
            head_ += "\r\n";
            // HEAD: the length stays, the body is not sent.
            if (request_.original_method != "HEAD") body_ = std::move(response.body);
        }
        head_ += "\r\n";
        // Nearly every answer fits the socket's send buffer: it goes out at once, with
        // no timer armed and no completion queued. Only the rest of one that does not
        // waits for the client, within the idle limit.
        beast::error_code ec;
        const std::size_t sent = stream_.socket().write_some(
            std::array<net::const_buffer, 2>{net::buffer(head_), net::buffer(body_)}, ec);
        if (!ec && sent == head_.size() + body_.size()) return written(keep_alive);
        if (ec && ec != net::error::would_block && ec != net::error::try_again) return shutdown();
        const std::size_t head_sent = std::min(sent, head_.size());
        const std::array<net::const_buffer, 2> rest{net::buffer(head_) + head_sent,
                                                    net::buffer(body_) + (sent - head_sent)};
        stream_.expires_after(server_.options.idle_timeout);
        net::async_write(stream_, rest, [self = shared_from_this(), keep_alive](beast::error_code ec, std::size_t) {
            if (ec) return self->shutdown();
            self->written(keep_alive);
        });
    }

    void written(bool keep_alive) {
        if (!keep_alive) return shutdown();
        read_header();
    }

    void shutdown() {
        beast::error_code ec;
        stream_.socket().shutdown(tcp::socket::shutdown_send, ec);
        stream_.close();
    }

    beast::tcp_stream stream_;
    HttpServer::Impl& server_;
    beast::flat_buffer buffer_;
    std::optional<RequestParser> parser_;
    Request request_;
    std::string head_, body_;  // of the answer being written
    std::string client_address_, server_address_;
    std::uint16_t client_port_ = 0, server_port_ = 0;
};

void HttpServer::Impl::accept(tcp::acceptor& acceptor) {
    // Each new connection goes to the next loop; only its first step crosses threads.
    acceptor.async_accept(net::make_strand(loops->next()), [this, &acceptor](beast::error_code ec, tcp::socket socket) {
        if (!active.load()) return;
        if (!ec) {
            socket.set_option(tcp::no_delay(true), ec);
            auto session = std::make_shared<Session>(std::move(socket), *this);
            {
                std::lock_guard guard(sessions_lock);
                for (auto it = sessions.begin(); it != sessions.end();) it = it->expired() ? sessions.erase(it) : std::next(it);
                sessions.insert(session);
            }
            session->start();
        } else if (ec == net::error::no_descriptors) {
            // Out of file descriptors: back off briefly instead of spinning.
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        accept(acceptor);
    });
}

HttpServer::HttpServer(ServerOptions options, std::shared_ptr<RequestHandler> handler)
    : impl_(std::make_unique<Impl>()) {
    impl_->options = std::move(options);
    impl_->handler = std::move(handler);
}

HttpServer::~HttpServer() { Deactivate(); }

void HttpServer::Activate() {
    auto& i = *impl_;
    if (i.active) return;
    i.loops = std::make_unique<EventLoops>(EventLoops::Options{
        .loops = i.options.io_threads, .max_stand_ins = i.options.worker_threads, .budget = i.options.stand_in_after});
    auto open = [&](bool v6, std::uint16_t port) -> std::unique_ptr<tcp::acceptor> {
        auto address = net::ip::make_address(v6 ? i.options.ipv6_address : i.options.ipv4_address);
        tcp::endpoint endpoint(address, port);
        auto acceptor = std::make_unique<tcp::acceptor>(i.loops->loop(0));
        beast::error_code ec;
        acceptor->open(endpoint.protocol(), ec);
        if (ec && v6) return nullptr;  // no IPv6 on this system
        if (!ec && v6) acceptor->set_option(net::ip::v6_only(true), ec);
        if (!ec) acceptor->set_option(net::socket_base::reuse_address(true), ec);
        if (!ec) acceptor->bind(endpoint, ec);
        if (!ec) acceptor->listen(net::socket_base::max_listen_connections, ec);
        if (ec) throw std::system_error(std::error_code(ec.value(), std::system_category()));
        return acceptor;
    };
    std::unique_ptr<tcp::acceptor> a4, a6;
    std::uint16_t port = i.options.port;
    if (i.options.ipv4) {
        a4 = open(false, port);
        port = a4->local_endpoint().port();  // with port 0, both families share the one chosen
    }
    if (i.options.ipv6) a6 = open(true, port);
    i.acceptor4 = std::move(a4);
    i.acceptor6 = std::move(a6);
    i.port4 = i.acceptor4 ? i.acceptor4->local_endpoint().port() : 0;
    i.port6 = i.acceptor6 ? i.acceptor6->local_endpoint().port() : 0;

    i.active = true;
    if (i.acceptor4) i.accept(*i.acceptor4);
    if (i.acceptor6) i.accept(*i.acceptor6);
    i.loops->start();
}

void HttpServer::Deactivate() {
    auto& i = *impl_;
    if (!i.active.exchange(false)) return;
    net::post(i.loops->loop(0), [&i] {
        beast::error_code ec;
        if (i.acceptor4) i.acceptor4->close(ec);
        if (i.acceptor6) i.acceptor6->close(ec);
    });
    {
        std::lock_guard guard(i.sessions_lock);
        for (auto& weak : i.sessions)
            if (auto s = weak.lock()) s->close();
        i.sessions.clear();
    }
    // Requests being served finish; their answers go nowhere once the sockets are closed.
    // The stop may come before the loops ran the closes posted above: those run on this
    // thread then, so that no client socket stays open after the server is deactivated.
    i.loops->stop();
    i.acceptor4.reset();
    i.acceptor6.reset();
}

bool HttpServer::Active() const noexcept { return impl_->active; }
std::uint16_t HttpServer::ipv4_port() const noexcept { return impl_->port4; }
std::uint16_t HttpServer::ipv6_port() const noexcept { return impl_->port6; }
std::size_t HttpServer::open_connections() const noexcept {
    std::lock_guard guard(impl_->sessions_lock);
    return static_cast<std::size_t>(std::count_if(impl_->sessions.begin(), impl_->sessions.end(),
                                                  [](const auto& w) { return !w.expired(); }));
}

}  // namespace tovrel::http
