#include "tds_test_server.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <list>
#include <map>
#include <optional>
#include <stdexcept>
#include <system_error>

namespace tovrel::testing {
namespace {

// Packet types (the first byte of every packet's 8-byte header).
enum : std::uint8_t {
    batch = 0x01,
    rpc = 0x03,
    reply = 0x04,
    cancel = 0x06,
    transaction = 0x0E,
    login7 = 0x10,
    prelogin = 0x12,
};
constexpr const char* unanswered_mark = " (unanswered)";
constexpr std::uint8_t end_of_message = 0x01;  // header status: the message's last packet
// DONE token status bits.
constexpr std::uint16_t done_more = 0x0001, done_count = 0x0010, done_cancelled = 0x0020;

[[noreturn]] void fail(const char* what) { throw std::system_error(errno, std::generic_category(), what); }

// Little-endian, as the tokens are (the packet header and pre-login are big-endian).
void put16(std::string& out, std::uint16_t v) { out += {char(v & 0xFF), char(v >> 8)}; }
void put32(std::string& out, std::uint32_t v) {
    put16(out, std::uint16_t(v & 0xFFFF)), put16(out, std::uint16_t(v >> 16));
}
void put64(std::string& out, std::uint64_t v) { put32(out, std::uint32_t(v)), put32(out, std::uint32_t(v >> 32)); }
std::uint16_t get16be(const std::string& s, std::size_t at) {
    return static_cast<std::uint16_t>(static_cast<unsigned char>(s[at]) << 8 | static_cast<unsigned char>(s[at + 1]));
}
std::uint32_t get32(const std::string& s, std::size_t at) {
    std::uint32_t v = 0;
    for (std::size_t i = 4; i-- > 0;) v = v << 8 | static_cast<unsigned char>(s[at + i]);
    return v;
}

// UTF-16LE of ASCII text, as the protocol carries names and SQL; back to ASCII ('?' for
// anything beyond it).
std::string ucs2(std::string_view ascii) {
    std::string out;
    for (char c : ascii) out += {c, '\0'};
    return out;
}
std::string ascii(std::string_view utf16le) {
    std::string out;
    for (std::size_t i = 0; i + 1 < utf16le.size(); i += 2) out += utf16le[i + 1] == 0 ? utf16le[i] : '?';
    return out;
}
// A name of up to 255 characters, its length (in characters) first.
std::string b_varchar(std::string_view name) { return char(name.size()) + ucs2(name); }

// DONE (0xFD) ends a batch, DONEINPROC (0xFF) a statement inside a procedure call,
// DONEPROC (0xFE) the call.
enum : char { done_batch = '\xFD', done_in_procedure = '\xFF', done_procedure = '\xFE' };
std::string done(char token, std::uint16_t status, std::uint16_t command = 0, std::uint64_t rows = 0) {
    std::string out(1, token);
    put16(out, status), put16(out, command), put64(out, rows);
    return out;
}

std::string env_change(std::uint8_t type, const std::string& new_value, const std::string& old_value) {
    const std::string body = char(type) + new_value + old_value;
    std::string out(1, '\xE3');
    put16(out, std::uint16_t(body.size()));
    return out + body;
}

// Version 16 (2022), no encryption (ENCRYPT_NOT_SUP), no instance, no MARS.
std::string prelogin_answer() {
    struct Option {
        char token;
        std::string value;
    };
    const Option options[] = {
        {0, std::string("\x10\x00\x00\x00\x00\x00", 6)}, {1, "\x02"}, {2, std::string(1, '\0')}, {4, std::string(1, '\0')}};
    std::string head, data;
    const std::size_t data_at = std::size(options) * 5 + 1;
    for (const auto& [token, value] : options) {
        head += token;
        const std::size_t at = data_at + data.size();
        head += {char(at >> 8), char(at & 0xFF), char(value.size() >> 8), char(value.size() & 0xFF)};
        data += value;
    }
    return head + '\xFF' + data;
}

// The session's database, its collation (Latin1_General_CI_AS), the packet size, the
// login's acknowledgement for TDS 7.4, and done.
std::string login_answer() {
    std::string out = env_change(1, b_varchar("tovrel"), b_varchar("master"));
    out += env_change(7, std::string("\x05\x09\x04\xD0\x00\x34", 6), std::string(1, '\0'));
    out += env_change(4, b_varchar("4096"), b_varchar("4096"));
    const std::string program = b_varchar("Microsoft SQL Server");
    std::string ack = "\x01" + std::string("\x74\x00\x00\x04", 4) + program + std::string("\x10\x00\x10\x00", 4);
    out += '\xAD';
    put16(out, std::uint16_t(ack.size()));
    out += ack;
    return out + done(done_batch, 0);
}

// "SELECT <integer> [AS <name>]": one row of one int column; any other statement: done.
std::string statement_answer(const std::string& sql, char done_token) {
    // Inside a call, the call's own end follows.
    const std::uint16_t more = done_token == done_in_procedure ? done_more : 0;
    int value = 0;
    std::string_view rest = sql;
    constexpr std::string_view select = "SELECT ";
    if (rest.substr(0, select.size()) != select) return done(done_token, more);
    rest.remove_prefix(select.size());
    const auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), value);
    if (error != std::errc{}) return done(done_token, more);
    rest.remove_prefix(static_cast<std::size_t>(end - rest.data()));
    constexpr std::string_view as = " AS ";
    std::string_view name;
    if (rest.substr(0, as.size()) == as) name = rest.substr(as.size());
    else if (!rest.empty()) return done(done_token, more);
    std::string out = "\x81";  // COLMETADATA: one column, user type 0, flags 0, int (INT4)
    put16(out, 1), put32(out, 0), put16(out, 0);
    out += '\x38' + b_varchar(name);
    out += '\xD1';  // ROW
    put32(out, static_cast<std::uint32_t>(value));
    return out + done(done_token, more | done_count, 0xC1, 1);
}

// The parameters of a remote procedure call, as far as the types FreeTDS sends for the
// system procedures that prepare and run statements: ints and texts (others end the
// reading).
struct RpcParams {
    std::vector<std::int64_t> ints;  // by position; 0 for a text or NULL
    std::vector<std::string> texts;  // by position, as ASCII; empty for an int
};

class Reader {
public:
    explicit Reader(std::string_view s) : s_(s) {}
    bool has(std::size_t n) const { return at_ + n <= s_.size(); }
    std::string_view take(std::size_t n) {
        if (!has(n)) throw std::out_of_range("short message");
        at_ += n;
        return s_.substr(at_ - n, n);
    }
    std::uint64_t number(std::size_t bytes) {  // little-endian
        const std::string_view b = take(bytes);
        std::uint64_t v = 0;
        for (std::size_t i = bytes; i-- > 0;) v = v << 8 | static_cast<unsigned char>(b[i]);
        return v;
    }

private:
    std::string_view s_;
    std::size_t at_ = 0;
};

// A text value: a length (0xFFFF: NULL) and the bytes, or in chunks when the type's
// maximum is 0xFFFF (a (max) type).
std::string text_value(Reader& in, std::uint64_t maximum) {
    if (maximum != 0xFFFF) {
        const std::uint64_t length = in.number(2);
        return length == 0xFFFF ? std::string() : std::string(in.take(length));
    }
    std::string out;
    if (in.number(8) == ~std::uint64_t{0}) return out;
    while (const std::uint64_t chunk = in.number(4)) out += in.take(chunk);
    return out;
}

RpcParams rpc_params(Reader& in) {
    RpcParams params;
    try {
        while (in.has(1)) {
            in.take(in.number(1) * 2 + 1);  // the name, the status flags
            const auto type = static_cast<std::uint8_t>(in.number(1));
            std::int64_t integer = 0;
            std::string text;
            if (type == 0x26) {  // INTN
                in.number(1);
                const std::uint64_t length = in.number(1);
                integer = static_cast<std::int64_t>(in.number(length));
            } else if (type == 0xE7 || type == 0xEF) {  // NVARCHAR, NCHAR
                const std::uint64_t maximum = in.number(2);
                in.take(5);  // collation
                text = ascii(text_value(in, maximum));
            } else if (type == 0xA7 || type == 0xAF) {  // VARCHAR, CHAR
                const std::uint64_t maximum = in.number(2);
                in.take(5);
                text = text_value(in, maximum);
            } else if (type == 0x63) {  // NTEXT: a 4-byte length (all ones: NULL)
                in.take(4 + 5);         // maximum, collation
                const std::uint64_t length = in.number(4);
                if (length != 0xFFFFFFFF) text = ascii(in.take(length));
            } else {
                break;
            }
            params.ints.push_back(integer);
            params.texts.push_back(text);
        }
    } catch (const std::out_of_range&) {}
    return params;
}

// The end of a call: its status 0, the new statement's handle as the output parameter
// when there is one, DONEPROC.
std::string procedure_end(std::optional<std::int32_t> handle) {
    std::string out = "\x79";  // RETURNSTATUS
    put32(out, 0);
    if (handle) {
        out += '\xAC';  // RETURNVALUE: ordinal 0, no name, output, user type 0, flags 0, INTN(4)
        put16(out, 0);
        out += std::string("\x00\x01", 2);
        put32(out, 0), put16(out, 0);
        out += std::string("\x26\x04\x04", 3);
        put32(out, static_cast<std::uint32_t>(*handle));
    }
    return out + done(done_procedure, 0);
}

// Header (8 bytes) + the message: one packet, as every answer here is short.
std::string packet(std::uint8_t type, const std::string& payload) {
    const std::size_t length = payload.size() + 8;
    return std::string{char(type), char(end_of_message), char(length >> 8), char(length & 0xFF), 0, 0x33, 1, 0} + payload;
}

}  // namespace

struct TdsTestServer::Client {
    int fd;
    std::uint64_t number;
    std::string received;                          // bytes not yet a whole packet
    std::string message;                           // the packets of a message so far
    std::map<std::int32_t, std::string> prepared;  // statements by handle
};

TdsTestServer::TdsTestServer() {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener_ < 0) fail("socket");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), size) != 0 || ::listen(listener_, 64) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size) != 0 || ::pipe2(wake_, O_CLOEXEC) != 0) {
        const int error = errno;
        ::close(listener_);
        errno = error;
        fail("listen");
    }
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { serve(); });
}

TdsTestServer::~TdsTestServer() {
    stop_ = true;
    (void)::write(wake_[1], "x", 1);
    thread_.join();
    ::close(listener_), ::close(wake_[0]), ::close(wake_[1]);
}

void TdsTestServer::silence_open_connections() { silent_below_ = next_number_.load(); }

void TdsTestServer::close_silent_connections() {
    close_silent_ = true;
    (void)::write(wake_[1], "x", 1);
}

std::vector<std::string> TdsTestServer::requests() const {
    const std::lock_guard lock(log_mutex_);
    return log_;
}

std::size_t TdsTestServer::unanswered() const {
    const std::lock_guard lock(log_mutex_);
    return static_cast<std::size_t>(
        std::ranges::count_if(log_, [](const std::string& line) { return line.ends_with(unanswered_mark); }));
}

void TdsTestServer::note(std::string line) {
    const std::lock_guard lock(log_mutex_);
    log_.push_back(std::move(line));
}

void TdsTestServer::serve() {
    std::list<Client> clients;
    std::vector<pollfd> polled;
    while (!stop_) {
        polled.assign({{wake_[0], POLLIN, 0}, {listener_, POLLIN, 0}});
        for (const Client& c : clients) polled.push_back({c.fd, POLLIN, 0});
        if (::poll(polled.data(), polled.size(), -1) < 0 && errno != EINTR) break;
        if (polled[0].revents) {
            char drained[16];
            (void)::read(wake_[0], drained, sizeof drained);
        }
        const bool close_silent = close_silent_.exchange(false);
        auto ready = polled.begin() + 2;
        for (auto c = clients.begin(); c != clients.end(); ++ready) {
            if ((close_silent && c->number < silent_below_) || (ready->revents && !read_from(*c))) {
                ::close(c->fd);
                c = clients.erase(c);
                --open_connections_;
            } else {
                ++c;
            }
        }
        if (polled[1].revents) {  // after the clients polled: a new one is polled next time
            const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd >= 0) clients.push_back({fd, next_number_++, {}, {}}), ++open_connections_;
        }
    }
    for (const Client& c : clients) ::close(c.fd);
}

bool TdsTestServer::read_from(Client& client) {
    char buffer[8192];
    const ssize_t got = ::recv(client.fd, buffer, sizeof buffer, 0);
    if (got <= 0) return false;
    client.received.append(buffer, static_cast<std::size_t>(got));
    while (client.received.size() >= 8) {
        const std::size_t length = get16be(client.received, 2);
        if (length < 8) return false;
        if (client.received.size() < length) break;
        const auto type = static_cast<std::uint8_t>(client.received[0]);
        const bool last = (client.received[1] & end_of_message) != 0;
        client.message.append(client.received, 8, length - 8);
        client.received.erase(0, length);
        if (last) {
            answer(client, type, client.message);
            client.message.clear();
        }
    }
    return true;
}

// The system procedures that FreeTDS calls (by number or by name) to prepare and run
// statements; any other call answers done.
std::string TdsTestServer::call_answer(Client& client, const std::string& payload, std::string& line) {
    enum : std::uint16_t { executesql = 10, prepare = 11, execute = 12, prepexec = 13, unprepare = 15 };
    static const std::map<std::string, std::uint16_t, std::less<>> by_name = {{"sp_executesql", executesql},
                                                                              {"sp_prepare", prepare},
                                                                              {"sp_execute", execute},
                                                                              {"sp_prepexec", prepexec},
                                                                              {"sp_unprepare", unprepare}};
    Reader in(payload);
    std::uint16_t id = 0;
    try {
        in.take(in.has(4) ? get32(payload, 0) : 0);  // the headers
        const std::uint64_t name_length = in.number(2);
        if (name_length != 0xFFFF) {
            const std::string name = ascii(in.take(name_length * 2));
            const auto known = by_name.find(name);
            if (known == by_name.end()) {
                line += " " + name;
                return procedure_end(std::nullopt);
            }
            id = known->second;
        } else {
            id = static_cast<std::uint16_t>(in.number(2));
        }
        in.number(2);  // option flags
    } catch (const std::out_of_range&) { return procedure_end(std::nullopt); }
    const RpcParams params = rpc_params(in);
    const auto text = [&](std::size_t i) { return i < params.texts.size() ? params.texts[i] : std::string(); };
    std::string sql;
    std::optional<std::int32_t> handle;
    switch (id) {
        case executesql: line += " sp_executesql", sql = text(0); break;
        case prepare:
        case prepexec:
            line += id == prepare ? " sp_prepare" : " sp_prepexec";
            handle = static_cast<std::int32_t>(client.prepared.size() + 1);
            client.prepared[*handle] = text(2);
            if (id == prepexec) sql = text(2);
            break;
        case execute:
            line += " sp_execute";
            if (!params.ints.empty()) sql = client.prepared[static_cast<std::int32_t>(params.ints[0])];
            break;
        case unprepare: line += " sp_unprepare"; break;
        default: line += " id " + std::to_string(id); break;
    }
    if (!sql.empty()) line += " " + sql;
    const bool runs = id == executesql || id == prepexec || id == execute;
    return (runs ? statement_answer(sql, done_in_procedure) : std::string()) + procedure_end(handle);
}

void TdsTestServer::answer(Client& client, std::uint8_t type, const std::string& payload) {
    std::string line, answer;
    switch (type) {
        case prelogin: line = "prelogin", answer = prelogin_answer(); break;
        case login7: line = "login", answer = login_answer(); break;
        case batch: {
            // TDS 7.2 and later put headers (the transaction descriptor) before the text.
            const std::size_t headers = payload.size() >= 4 ? get32(payload, 0) : 0;
            const std::string sql = ascii(std::string_view(payload).substr(std::min(headers, payload.size())));
            line = "batch " + sql, answer = statement_answer(sql, done_batch);
            break;
        }
        case rpc: line = "rpc", answer = call_answer(client, payload, line); break;
        case transaction: line = "transaction", answer = done(done_batch, 0); break;
        case cancel: line = "cancel", answer = done(done_batch, done_cancelled); break;
        default: line = "type " + std::to_string(type), answer = done(done_batch, 0); break;
    }
    if (client.number < silent_below_) {
        note(line + unanswered_mark);
        return;
    }
    note(line);
    if (type == login7) ++logins_;
    const std::string out = packet(reply, answer);
    (void)::send(client.fd, out.data(), out.size(), MSG_NOSIGNAL);
}

}  // namespace tovrel::testing
