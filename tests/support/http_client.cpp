/*
 * Sends HTTP/1.1 requests over a blocking TCP socket and cuts the answers out of the byte stream.
 * Whatever the socket delivers is appended to one buffer, and the parser removes just the bytes of
 * the answer it returns, so bytes already read beyond it stay for the next call. Answers must
 * therefore be read in the order of their requests. A separate zlib helper unpacks compressed
 * bodies and shares no state with the connection.
 */
#include "support/http_client.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <cstring>
#include <stdexcept>

#include "platform/text/ascii.hpp"

namespace tovrel::testing {
// The first match wins when a name is repeated; names compare without regard to ASCII case.
std::optional<std::string> HttpAnswer::header(std::string_view name) const {
    for (const auto& [n, v] : headers)
        if (text::iequals_ascii(n, name)) return v;
    return std::nullopt;
}

HttpConnection::HttpConnection(const std::string& address, std::uint16_t port) {
    sockaddr_storage storage{};
    socklen_t len = 0;
    // A colon occurs in IPv6 text but not in dotted IPv4, so it selects the address family.
    if (address.find(':') != std::string::npos) {
        auto* a = reinterpret_cast<sockaddr_in6*>(&storage);
        a->sin6_family = AF_INET6;
        a->sin6_port = htons(port);
        inet_pton(AF_INET6, address.c_str(), &a->sin6_addr);
        len = sizeof *a;
    } else {
        auto* a = reinterpret_cast<sockaddr_in*>(&storage);
        a->sin_family = AF_INET;
        a->sin_port = htons(port);
        inet_pton(AF_INET, address.c_str(), &a->sin_addr);
        len = sizeof *a;
    }
    fd_ = ::socket(storage.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ >= 0 && ::connect(fd_, reinterpret_cast<sockaddr*>(&storage), len) != 0) {
        ::close(fd_);
        // A failed connect leaves -1, which connected() reports and which keeps the destructor
        // from closing the descriptor twice.
        fd_ = -1;
    }
}

HttpConnection::~HttpConnection() {
    if (fd_ >= 0) ::close(fd_);
}

void HttpConnection::send_raw(std::string_view bytes) {
    while (!bytes.empty()) {
        // send may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a write to a
        // closed peer into an error instead of a SIGPIPE that would end the test program.
        auto n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n <= 0) return;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

// False covers timeout, error and end of stream alike. The timeout applies to each wait, so an
// answer arriving in pieces can take longer in total.
bool HttpConnection::fill(int timeout_ms) {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, timeout_ms) <= 0) return false;
    char chunk[65536];
    auto n = ::recv(fd_, chunk, sizeof chunk, 0);
    if (n <= 0) return false;
    buffer_.append(chunk, static_cast<std::size_t>(n));
    return true;
}

bool HttpConnection::peer_closed(int timeout_ms) {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, timeout_ms) <= 0) return false;
    char c;
    // Peeking leaves a waiting byte for read_answer. Unread data gives false, even if the peer
    // closed after sending it.
    return ::recv(fd_, &c, 1, MSG_PEEK) <= 0;
}

std::optional<HttpAnswer> HttpConnection::read_answer(int timeout_ms, bool head_request) {
    if (fd_ < 0) return std::nullopt;
    std::size_t end;
    while ((end = buffer_.find("\r\n\r\n")) == std::string::npos)
        if (!fill(timeout_ms)) return std::nullopt;
    HttpAnswer a;
    std::string head = buffer_.substr(0, end);
    buffer_.erase(0, end + 4);
    auto line_end = head.find("\r\n");
    std::string status_line = head.substr(0, line_end);
    auto sp1 = status_line.find(' ');
    auto sp2 = status_line.find(' ', sp1 + 1);
    // For "HTTP/1.1 200 OK", sp1 is 8 and sp2 is 12, so three characters from index 9 give 200.
    // With no reason phrase sp2 is npos and substr stops at the end of the line.
    a.status = std::stoi(status_line.substr(sp1 + 1, sp2 - sp1 - 1));
    a.reason = sp2 == std::string::npos ? "" : status_line.substr(sp2 + 1);
    std::size_t pos = line_end == std::string::npos ? head.size() : line_end + 2;
    while (pos < head.size()) {
        auto e = head.find("\r\n", pos);
        // The last header has no line break, as head was cut before the blank line.
        if (e == std::string::npos) e = head.size();
        auto line = head.substr(pos, e - pos);
        auto colon = line.find(':');
        if (colon != std::string::npos) {
            auto value = line.substr(colon + 1);
            while (!value.empty() && value.front() == ' ') value.erase(0, 1);
            a.headers.emplace_back(line.substr(0, colon), value);
        }
        pos = e + 2;
    }
    auto conn = a.header("Connection");
    a.closed = conn && text::iequals_ascii(*conn, "close");
    // Must precede the length check: a HEAD answer may carry a Content-Length, and waiting for
    // that body would run into the timeout.
    if (head_request) return a;
    if (auto cl = a.header("Content-Length")) {
        std::size_t n = std::stoul(*cl);
        while (buffer_.size() < n)
            if (!fill(timeout_ms)) return std::nullopt;
        a.body = buffer_.substr(0, n);
        buffer_.erase(0, n);
    } else if (a.status != 204 && a.status != 304 && a.closed) {
        while (fill(timeout_ms)) {}
        a.body = std::move(buffer_);
        buffer_.clear();
    }
    return a;
}

std::optional<HttpAnswer> HttpConnection::request(std::string_view method, std::string_view target,
                                                  const std::vector<std::pair<std::string, std::string>>& headers,
                                                  std::string_view body) {
    std::string raw = std::string(method) + " " + std::string(target) + " HTTP/1.1\r\nHost: localhost\r\n";
    bool has_length = false;
    for (const auto& [n, v] : headers) {
        raw += n + ": " + v + "\r\n";
        has_length = has_length || text::iequals_ascii(n, "Content-Length");
    }
    // A length given by the caller is sent unchanged, even if it differs from the body's size.
    if (!has_length && !body.empty()) raw += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    raw += "\r\n";
    raw += body;
    send_raw(raw);
    return read_answer();
}

std::optional<HttpAnswer> http_request(const std::string& address, std::uint16_t port, std::string_view method,
                                       std::string_view target,
                                       const std::vector<std::pair<std::string, std::string>>& headers,
                                       std::string_view body) {
    HttpConnection c(address, port);
    if (!c.connected()) return std::nullopt;
    return c.request(method, target, headers, body);
}

std::string inflate(std::string_view data, int window_bits) {
    z_stream z{};
    if (inflateInit2(&z, window_bits) != Z_OK) throw std::runtime_error("inflateInit2");
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    std::string out;
    char buffer[16384];
    int rc;
    do {
        z.next_out = reinterpret_cast<Bytef*>(buffer);
        z.avail_out = sizeof buffer;
        rc = ::inflate(&z, Z_NO_FLUSH);
        // Truncated input ends here too: once zlib can make no progress it returns Z_BUF_ERROR, so
        // the loop cannot spin.
        if (rc != Z_OK && rc != Z_STREAM_END) {
            inflateEnd(&z);
            throw std::runtime_error("inflate failed");
        }
        // avail_out is the space left: with 16384 bytes offered and 6384 left, 10000 are appended.
        out.append(buffer, sizeof buffer - z.avail_out);
    } while (rc != Z_STREAM_END);
    inflateEnd(&z);
    return out;
}

}  // namespace tovrel::testing
