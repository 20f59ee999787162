#include "platform/http/server.hpp"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/v6_only.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/http/rfc7230.hpp>
#include <boost/beast/http/status.hpp>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <limits>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/http/event_loops.hpp"
#include "platform/http/request_head.hpp"
#include "platform/text/ascii.hpp"

namespace tovrel::http {
namespace net = boost::asio;
namespace beast = boost::beast;
namespace bhttp = boost::beast::http;
using tcp = net::ip::tcp;

namespace {

using Clock = std::chrono::steady_clock;
// Sockets run on their loop's io_context directly: a connection never has two of its
// own steps queued at once, and the session's lock covers the rest (see Session).
using Socket = net::basic_stream_socket<tcp, net::io_context::executor_type>;

constexpr Clock::rep no_deadline = std::numeric_limits<Clock::rep>::max();
constexpr std::size_t first_buffer_bytes = 2048;
// A buffer of a connection that grew past this for one large request or answer is let go
// once that is done.
constexpr std::size_t kept_buffer_bytes = std::size_t{64} * 1024;

// Whether `text` holds a CR, LF or NUL, eight bytes at a time (a byte equal to b makes
// its lane of w ^ b zero, and the classic zero-byte test finds that).
bool has_line_break(std::string_view text) noexcept {
    constexpr std::uint64_t ones = 0x0101010101010101u, highs = 0x8080808080808080u;
    const auto has_zero = [](std::uint64_t v) { return (v - ones) & ~v & highs; };
    std::size_t at = 0;
    for (; at + 8 <= text.size(); at += 8) {
        std::uint64_t w;
        std::memcpy(&w, text.data() + at, 8);
        if (has_zero(w) | has_zero(w ^ (ones * '\r')) | has_zero(w ^ (ones * '\n'))) return true;
    }
    for (; at < text.size(); ++at)
        if (text[at] == '\r' || text[at] == '\n' || text[at] == '\0') return true;
    return false;
}

// Header values and reason phrases never carry line breaks into the answer.
void append_clean(std::string& out, std::string_view text) {
    const std::size_t at = out.size();
    out += text;
    if (!has_line_break(text)) return;
    for (auto it = out.begin() + static_cast<std::ptrdiff_t>(at); it != out.end(); ++it)
        if (*it == '\r' || *it == '\n' || *it == '\0') *it = ' ';
}

// Strings kept from one answer to the next are let go when one large answer grew them.
void release_if_large(std::string& buffer) {
    if (buffer.capacity() > kept_buffer_bytes) std::string().swap(buffer);
}

// How often each loop looks for connections past their deadline: a connection is closed
// between one idle timeout and one interval after it.
std::chrono::milliseconds sweep_interval(std::chrono::milliseconds idle_timeout) {
    return std::clamp(idle_timeout / 8, std::chrono::milliseconds(10), std::chrono::milliseconds(1000));
}

}  // namespace

class Session;

struct HttpServer::Impl {
    ServerOptions options;
    std::shared_ptr<RequestHandler> handler;
    std::unique_ptr<EventLoops> loops;
    std::unique_ptr<tcp::acceptor> acceptor4, acceptor6;
    // Each listener's wait before it accepts again when the process is out of descriptors.
    std::optional<net::steady_timer> backoff4, backoff6;
    std::uint16_t port4 = 0, port6 = 0;
    std::atomic<bool> active{false};
    std::atomic<std::size_t> next_loop{0};

    // The connections of one loop, and its timer that closes those past their deadline.
    struct LoopSessions {
        std::mutex lock;
        std::vector<std::weak_ptr<Session>> sessions;
        std::optional<net::steady_timer> sweep;
    };
    std::vector<std::unique_ptr<LoopSessions>> per_loop;  // declared after `loops`: its timers go first

    void accept(tcp::acceptor& acceptor);
    void accept_later(tcp::acceptor& acceptor);
    void schedule_sweep(LoopSessions& loop);
    void sweep(LoopSessions& loop);
};

// One connection. Its steps (a read or write completing) come one at a time from its
// loop, but a loop may be run by a stand-in beside a held thread, and the loop's sweep
// and the server's stop reach in from outside: the session's lock, held through each
// step, keeps all of them in turn. Only the deadline is read without it.
class Session : public std::enable_shared_from_this<Session> {
public:
    Session(Socket socket, HttpServer::Impl& server, std::size_t loop)
        : socket_(std::move(socket)), server_(server), counted_(*server.loops, loop) {}

    // On the accepting thread; the connection's steps then run on its own loop.
    void start() {
        std::lock_guard guard(lock_);
        beast::error_code ec;
        // Answers are first tried without waiting (see write); the reads stay asynchronous.
        socket_.non_blocking(true, ec);
        auto remote = socket_.remote_endpoint(ec);
        if (!ec) {
            request_.client_address = remote.address().to_string();
            request_.client_port = remote.port();
        }
        auto local = socket_.local_endpoint(ec);
        if (!ec) {
            request_.server_address = local.address().to_string();
            request_.server_port = local.port();
        }
        read_header();
        if (closing_.load()) close_now();
    }

    // The server stops: ends the connection on its loop, or, while a request is being
    // served, as soon as its step ends. The close never waits for that step: it may wait
    // on a database server that has gone silent, and the thread running the close (a
    // stand-in of the loop) must stay free to end for the stop.
    void close() {
        net::post(socket_.get_executor(), [self = shared_from_this()] {
            self->closing_.store(true);
            std::unique_lock guard(self->lock_, std::try_to_lock);
            if (guard) self->close_now();
        });
    }

    bool overdue(Clock::rep now) const noexcept { return deadline_.load(std::memory_order_relaxed) <= now; }

    // The sweep found the connection past its deadline: it is closed, and the step it
    // waited for ends it. One busy in a step of its own is left alone.
    void time_out(Clock::rep now) {
        std::unique_lock guard(lock_, std::try_to_lock);
        if (!guard || !overdue(now)) return;
        timed_out_ = true;
        deadline_.store(no_deadline, std::memory_order_relaxed);
        beast::error_code ec;
        socket_.close(ec);
    }

private:
    // A completion handler that takes the session's lock and runs `step`, unless the
    // connection timed out meanwhile.
    template <class Step>
    auto in_turn(Step step) {
        return [self = shared_from_this(), step](beast::error_code ec, std::size_t bytes) {
            std::lock_guard guard(self->lock_);
            if (self->timed_out_) return self->shutdown();
            step(*self, ec, bytes);
            if (self->closing_.load()) self->close_now();
        };
    }

    // Header and body must each come within the idle timeout of the step before them.
    void arm() {
        deadline_.store((Clock::now() + server_.options.idle_timeout).time_since_epoch().count(),
                        std::memory_order_relaxed);
    }
    void disarm() { deadline_.store(no_deadline, std::memory_order_relaxed); }

    std::size_t buffered() const noexcept { return end_ - begin_; }
    net::const_buffer unparsed() const noexcept { return net::buffer(buffer_.get() + begin_, buffered()); }

    void read_header() {
        parser_.emplace();
        parser_->header_limit(server_.options.max_header_bytes);
        // The declared length is judged by the handler first; the limit applies to the read.
        parser_->body_limit(std::numeric_limits<std::uint64_t>::max());
        reading_body_ = false;
        // An answer refusing an unreadable header goes out as HTTP/1.1, with its body.
        request_.version = 11;
        request_.original_method.clear();
        if (capacity_ > kept_buffer_bytes && buffered() <= first_buffer_bytes) replace_buffer(first_buffer_bytes);
        arm();
        parse_header();
    }

    // A header already in the buffer (pipelined behind the last request) is parsed at
    // once; otherwise the socket is read.
    void parse_header() {
        if (buffered() != 0) {
            beast::error_code ec;
            begin_ += parser_->put(unparsed(), ec);
            if (ec != bhttp::error::need_more) return on_header(ec);
        }
        read_more();
    }

    void read_more() {
        if (buffered() == 0) begin_ = end_ = 0;
        if (end_ == capacity_) make_room();
        socket_.async_read_some(net::buffer(buffer_.get() + end_, capacity_ - end_),
                                in_turn([](Session& s, beast::error_code ec, std::size_t bytes) { s.on_read(ec, bytes); }));
    }

    // The parser needs a header whole in one piece: the unparsed bytes move to the front,
    // and the buffer grows when they fill it (the header limit bounds that).
    void make_room() {
        if (begin_ != 0) {
            std::memmove(buffer_.get(), buffer_.get() + begin_, buffered());
            end_ -= begin_;
            begin_ = 0;
            if (end_ < capacity_) return;
        }
        replace_buffer(capacity_ == 0 ? first_buffer_bytes : capacity_ * 2);
    }

    void replace_buffer(std::size_t capacity) {
        auto bigger = std::make_unique_for_overwrite<char[]>(capacity);
        if (buffered() != 0) std::memcpy(bigger.get(), buffer_.get() + begin_, buffered());
        end_ = buffered();
        begin_ = 0;
        buffer_ = std::move(bigger);
        capacity_ = capacity;
    }

    void on_read(beast::error_code ec, std::size_t bytes) {
        end_ += bytes;
        if (ec == net::error::eof) {
            // The peer is done sending: what it sent must complete the message.
            if (!parser_->got_some()) return on_header(bhttp::error::end_of_stream);
            ec = {};
            parser_->put_eof(ec);
            return reading_body_ ? on_body(ec) : on_header(ec);
        }
        if (ec) return reading_body_ ? on_body(ec) : on_header(ec);
        reading_body_ ? parse_body() : parse_header();
    }

    void on_header(beast::error_code ec) {
        if (ec) {
            if (ec == bhttp::error::header_limit) return answer_and_close(431);
            if (ec == net::error::eof || ec == net::error::operation_aborted || ec == net::error::connection_reset ||
                buffered() == 0)
                return shutdown();
            return answer_and_close(400);
        }
        if (const auto refusal = read_request_head(*parser_, request_))
            return answer_and_close(refusal.status, refusal.detail);

        disarm();
        Response& response = fresh_response();
        bool go_on = false;
        try {
            EventLoops::Busy busy;
            go_on = server_.handler->accept_headers(request_, response);
        } catch (...) { response.status = 500; }
        if (!go_on) {
            response.close = true;
            return write(response);
        }
        read_body();
    }

    void read_body() {
        parser_->body_limit(server_.options.max_body_bytes);
        parser_->eager(true);
        if (parser_->is_done()) return on_body({});
        if (bhttp::token_list{request_.header("Expect")}.exists("100-continue")) {
            static constexpr std::string_view continue10 = "HTTP/1.0 100 Continue\r\n\r\n",
                                              continue11 = "HTTP/1.1 100 Continue\r\n\r\n";
            arm();
            net::async_write(socket_, net::buffer(request_.version == 10 ? continue10 : continue11),
                             in_turn([](Session& s, beast::error_code ec, std::size_t) {
                                 if (ec) return s.shutdown();
                                 s.read_rest_of_body();
                             }));
            return;
        }
        read_rest_of_body();
    }

    void read_rest_of_body() {
        reading_body_ = true;
        arm();
        parse_body();
    }

    void parse_body() {
        while (!parser_->is_done()) {
            if (buffered() == 0) return read_more();
            beast::error_code ec;
            const std::size_t used = parser_->put(unparsed(), ec);
            begin_ += used;
            if (ec == bhttp::error::need_more || (!ec && used == 0)) return read_more();
            if (ec) return on_body(ec);
        }
        on_body({});
    }

    void on_body(beast::error_code ec) {
        if (ec == bhttp::error::body_limit) {
            request_.body_too_large = true;
            request_.keep_alive = false;
        } else if (ec) {
            if (ec == bhttp::error::partial_message || ec == net::error::eof || ec == net::error::operation_aborted ||
                ec == net::error::connection_reset)
                return shutdown();
            return answer_and_close(400);
        } else {
            request_.body = std::move(parser_->get().body());
        }
        disarm();
        Response& response = fresh_response();
        try {
            EventLoops::Busy busy;
            server_.handler->handle(request_, response);
        } catch (...) {
            response = Response{};
            response.status = 500;
        }
        if (request_.body_too_large) response.close = true;
        write(response);
    }

    // The server's own refusals, before any handler saw the request: the status line
    // repeated as a short text, and what was wrong when the status does not say it, so
    // that a client sees what went wrong.
    void answer_and_close(int status, std::string_view detail = {}) {
        Response& response = fresh_response();
        response.status = status;
        response.body = std::to_string(status) + " " +
                        std::string(bhttp::obsolete_reason(static_cast<bhttp::status>(status)));
        if (!detail.empty()) response.body.append(": ").append(detail);
        response.headers.emplace_back("Content-Type", "text/plain; charset=utf-8");
        response.close = true;
        request_.keep_alive = false;
        write(response);
    }

    // The answer is kept from one request to the next, so that its header list keeps its room.
    Response& fresh_response() {
        response_.status = 200;
        response_.reason.clear();
        response_.headers.clear();
        release_if_large(response_.body);
        response_.body.clear();
        response_.close = false;
        return response_;
    }

    // The answer's head is written into a buffer the session keeps, and goes out with
    // the body in one gathered write.
    void write(Response& response) {
        const bool no_body = response.status == 204 || response.status == 304 ||
                             (response.status >= 100 && response.status < 200);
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
            if (text::iequals_ascii(name, "Content-Length") || (!no_body && text::iequals_ascii(name, "Transfer-Encoding")))
                continue;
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
            // Swapped, not moved: the last body's room goes back to the answer for the next one.
            if (request_.original_method != "HEAD") body_.swap(response.body);
        }
        head_ += "\r\n";
        // Nearly every answer fits the socket's send buffer: it goes out at once, with
        // no deadline and no completion queued. Only the rest of one that does not
        // waits for the client, within the idle limit.
        beast::error_code ec;
        const std::size_t sent = socket_.write_some(
            std::array<net::const_buffer, 2>{net::buffer(head_), net::buffer(body_)}, ec);
        if (!ec && sent == head_.size() + body_.size()) return written(keep_alive);
        if (ec && ec != net::error::would_block && ec != net::error::try_again) return shutdown();
        const std::size_t head_sent = std::min(sent, head_.size());
        const std::array<net::const_buffer, 2> rest{net::buffer(head_) + head_sent,
                                                    net::buffer(body_) + (sent - head_sent)};
        arm();
        net::async_write(socket_, rest, in_turn([keep_alive](Session& s, beast::error_code ec, std::size_t) {
                             if (ec) return s.shutdown();
                             s.written(keep_alive);
                         }));
    }

    void written(bool keep_alive) {
        if (!keep_alive) return shutdown();
        release_if_large(body_);
        read_header();
    }

    void close_now() {
        disarm();
        beast::error_code ec;
        socket_.shutdown(tcp::socket::shutdown_both, ec);
        socket_.close(ec);
    }

    void shutdown() {
        disarm();
        beast::error_code ec;
        socket_.shutdown(tcp::socket::shutdown_send, ec);
        socket_.close(ec);
    }

    std::mutex lock_;
    std::atomic<Clock::rep> deadline_{no_deadline};  // of the read or write waited for
    bool timed_out_ = false;
    std::atomic<bool> closing_{false};  // the server stops: closed once the step being served ends
    Socket socket_;
    HttpServer::Impl& server_;
    EventLoops::Connection counted_;
    // Bytes read and not yet parsed: [begin_, end_) of a buffer of capacity_ bytes.
    std::unique_ptr<char[]> buffer_;
    std::size_t capacity_ = 0, begin_ = 0, end_ = 0;
    std::optional<RequestParser> parser_;
    bool reading_body_ = false;
    Request request_;  // kept from one request to the next, so that its strings keep their room
    Response response_;
    std::string head_, body_;  // of the answer being written
};

void HttpServer::Impl::accept(tcp::acceptor& acceptor) {
    // Each new connection goes to the next loop; only its first read is started here.
    const std::size_t index = next_loop.fetch_add(1, std::memory_order_relaxed) % per_loop.size();
    acceptor.async_accept(loops->loop(index), [this, &acceptor, index](beast::error_code ec, Socket socket) {
        if (!active.load()) return;
        if (!ec) {
            socket.set_option(tcp::no_delay(true), ec);
            auto session = std::make_shared<Session>(std::move(socket), *this, index);
            {
                auto& loop = *per_loop[index];
                std::lock_guard guard(loop.lock);
                loop.sessions.push_back(session);
            }
            session->start();
        } else if (ec == net::error::no_descriptors) {
            return accept_later(acceptor);
        }
        accept(acceptor);
    });
}

// Out of file descriptors: accepting again at once would spin, and sleeping would hold
// loop 0's other connections, whose ends are what frees descriptors. A timer waits instead.
void HttpServer::Impl::accept_later(tcp::acceptor& acceptor) {
    net::steady_timer& backoff = &acceptor == acceptor4.get() ? *backoff4 : *backoff6;
    backoff.expires_after(std::chrono::milliseconds(10));
    backoff.async_wait([this, &acceptor](beast::error_code ec) {
        if (ec || !active.load()) return;
        accept(acceptor);
    });
}

void HttpServer::Impl::schedule_sweep(LoopSessions& loop) {
    loop.sweep->expires_after(sweep_interval(options.idle_timeout));
    loop.sweep->async_wait([this, &loop](beast::error_code ec) {
        if (ec || !active.load()) return;
        sweep(loop);
        schedule_sweep(loop);
    });
}

// Forgets the connections that ended and closes those past their deadline.
void HttpServer::Impl::sweep(LoopSessions& loop) {
    const Clock::rep now = Clock::now().time_since_epoch().count();
    std::vector<std::shared_ptr<Session>> overdue;
    {
        std::lock_guard guard(loop.lock);
        std::erase_if(loop.sessions, [&](const std::weak_ptr<Session>& weak) {
            auto session = weak.lock();
            if (!session) return true;
            if (session->overdue(now)) overdue.push_back(std::move(session));
            return false;
        });
    }
    for (auto& session : overdue) session->time_out(now);
}

HttpServer::HttpServer(ServerOptions options, std::shared_ptr<RequestHandler> handler)
    : impl_(std::make_unique<Impl>()) {
    impl_->options = std::move(options);
    impl_->handler = std::move(handler);
}

// A failed deactivation ends the process: the loops would go on over freed state.
HttpServer::~HttpServer() { Deactivate(); }  // NOLINT(bugprone-exception-escape): see above

void HttpServer::Activate() {
    auto& i = *impl_;
    if (i.active) return;
    i.per_loop.clear();
    i.loops = std::make_unique<EventLoops>(EventLoops::Options{
        .loops = i.options.io_threads, .max_stand_ins = i.options.max_stand_ins, .budget = i.options.stand_in_after});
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
    // With port 0, both families share the one the system chose for IPv4; when that one is
    // taken on IPv6, another is chosen.
    for (int attempt = 1;; ++attempt) {
        std::uint16_t port = i.options.port;
        if (i.options.ipv4) {
            a4 = open(false, port);
            port = a4->local_endpoint().port();
        }
        try {
            if (i.options.ipv6) a6 = open(true, port);
            break;
        } catch (const std::system_error& e) {
            if (i.options.port != 0 || !i.options.ipv4 || attempt == 16 || e.code() != std::errc::address_in_use) throw;
        }
    }
    i.acceptor4 = std::move(a4);
    i.acceptor6 = std::move(a6);
    i.port4 = i.acceptor4 ? i.acceptor4->local_endpoint().port() : 0;
    i.port6 = i.acceptor6 ? i.acceptor6->local_endpoint().port() : 0;

    i.active = true;
    for (std::size_t n = 0; n < i.loops->size(); ++n) {
        auto& loop = *i.per_loop.emplace_back(std::make_unique<Impl::LoopSessions>());
        loop.sweep.emplace(i.loops->loop(n));
        i.schedule_sweep(loop);
    }
    if (i.acceptor4) i.backoff4.emplace(i.loops->loop(0));
    if (i.acceptor6) i.backoff6.emplace(i.loops->loop(0));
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
        if (i.backoff4) i.backoff4->cancel();
        if (i.backoff6) i.backoff6->cancel();
    });
    for (auto& loop : i.per_loop) {
        std::vector<std::shared_ptr<Session>> open;
        {
            std::lock_guard guard(loop->lock);
            for (auto& weak : loop->sessions)
                if (auto s = weak.lock()) open.push_back(std::move(s));
            loop->sessions.clear();
        }
        for (auto& s : open) s->close();
    }
    // Requests being served finish; their answers go nowhere once the sockets are closed.
    // The stop may come before the loops ran the closes posted above: those run on this
    // thread then, so that no client socket stays open after the server is deactivated.
    i.loops->stop();
    i.per_loop.clear();
    i.backoff4.reset();
    i.backoff6.reset();
    i.acceptor4.reset();
    i.acceptor6.reset();
}

bool HttpServer::Active() const noexcept { return impl_->active; }
std::uint16_t HttpServer::ipv4_port() const noexcept { return impl_->port4; }
std::uint16_t HttpServer::ipv6_port() const noexcept { return impl_->port6; }
std::size_t HttpServer::stand_ins() const noexcept {
    const auto& i = *impl_;
    if (!i.active || !i.loops) return 0;
    const std::size_t serving = i.loops->threads(), loops = i.loops->size();
    return serving > loops ? serving - loops : 0;
}

std::size_t HttpServer::open_connections() const noexcept {
    std::size_t n = 0;
    for (auto& loop : impl_->per_loop) {
        std::lock_guard guard(loop->lock);
        n += static_cast<std::size_t>(
            std::count_if(loop->sessions.begin(), loop->sessions.end(), [](const auto& w) { return !w.expired(); }));
    }
    return n;
}

}  // namespace tovrel::http
