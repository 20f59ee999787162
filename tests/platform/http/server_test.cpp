/*
 * Starts real HttpServer instances on loopback ports and drives them through HttpConnection, often
 * with hand-written bytes so that malformed or oddly cut requests can be sent. EchoHandler answers
 * with the request as the server parsed it, so one string comparison checks method, target, caller
 * address, body and user together. Its counter shows whether a refused request got as far as the
 * handler. Tests on the Server fixture get a fresh server with small limits; the ServerLoops and
 * ServerActivation tests build their own with other options.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <sys/resource.h>
#include <unistd.h>

#include "platform/http/server.hpp"
#include "support/http_client.hpp"
#include "support/wait.hpp"

using namespace tovrel;
using namespace tovrel::http;
using tovrel::testing::HttpConnection;
using tovrel::testing::eventually;
using tovrel::testing::http_request;

namespace {

// Header values set on "/values", and how they must reach the client: a line break or NUL
// anywhere in them (within the first eight bytes, past them, in the short tail) becomes
// a space.
struct HeaderValueCase {
    const char* name;
    // Kept as std::string because the X-Nul value contains a NUL: its length, 25, is passed
    // explicitly (13 digits and letters, the NUL, 11 more), and a plain C string would end at byte
    // 13.
    std::string value, sent;
};
// The first break or NUL sits at offset 1, 16, 8 and 13 in the four rows after the clean one. Each
// bad byte is replaced by one space, so CR LF becomes two and the length of a value never changes.
const HeaderValueCase header_value_cases[] = {
    {"X-Clean", "a clean value of 27 bytes.", "a clean value of 27 bytes."},
    {"X-Early", "a\r\nInjected: 1", "a  Injected: 1"},
    {"X-Second-Block", "0123456789abcdef\nInjected: 2", "0123456789abcdef Injected: 2"},
    {"X-Tail", "01234567\r", "01234567 "},
    {"X-Nul", std::string("0123456789abc\0Injected: 4", 25), "0123456789abc Injected: 4"},
};

// Answers with what it was given; refuses declared bodies above 100 bytes at header time.
struct EchoHandler final : RequestHandler {
    // Atomic because handle() runs on the server's threads while the test thread reads the count.
    std::atomic<int> handled{0};
    // Returning false sends the response filled in here and skips handle(). A chunked request has
    // no content_length and passes; a declared length of exactly 100 passes too, 101 does not.
    bool accept_headers(const Request& r, Response& response) override {
        if (r.content_length && *r.content_length > 100) {
            response.status = 413;
            response.body = "too large";
            return false;
        }
        return true;
    }
    void handle(Request& r, Response& response) override {
        ++handled;
        response.set_header("Content-Type", "text/plain");
        response.body = r.method + "|" + r.original_method + "|" + r.target + "|" + r.client_address + "|" + r.body +
                        "|" + (r.body_too_large ? "cut" : "") + "|" + r.auth_user;
        if (r.path == "/close") response.close = true;
        // The line break would start a header named Injected if it reached the client unchanged;
        // BadInputAnswersAClearStatus checks that no such header arrives.
        if (r.path == "/reason") response.reason = "Bad\r\nInjected: yes";
        if (r.path == "/values")
            for (const auto& c : header_value_cases) response.set_header(c.name, c.value);
    }
};

class Server : public ::testing::Test {
protected:
    void SetUp() override {
        handler = std::make_shared<EchoHandler>();
        // The limits are small so that tests cross them with little data: 1200 body bytes exceed
        // 1000, an 8000-byte header value exceeds 4096 while a 3000-byte one fits, and an idle
        // connection is dropped after 300 ms. Port 0 lets the system pick a free port.
        server = std::make_unique<HttpServer>(ServerOptions{.port = 0,
                                                            .max_body_bytes = 1000,
                                                            .max_header_bytes = 4096,
                                                            .idle_timeout = std::chrono::milliseconds(300),
                                                            .max_stand_ins = 4},
                                              handler);
        server->Activate();
        // Read after Activate(), since with port 0 the number is known only once the listener is
        // bound.
        port = server->ipv4_port();
    }
    // Shared with the server, so that tests can read the handled count while it runs.
    std::shared_ptr<EchoHandler> handler;
    std::unique_ptr<HttpServer> server;
    std::uint16_t port = 0;
};

}  // namespace

TEST_F(Server, KeepAliveByDefaultAndConnectionCloseHonoured) {
    HttpConnection c("127.0.0.1", port);
    auto a = c.request("GET", "/one");
    ASSERT_TRUE(a);
    EXPECT_EQ(a->body, "GET|GET|/one|127.0.0.1|||");
    EXPECT_FALSE(a->closed);
    auto b = c.request("GET", "/two?x=1");
    ASSERT_TRUE(b);
    EXPECT_EQ(b->body, "GET|GET|/two?x=1|127.0.0.1|||");
    auto last = c.request("GET", "/three", {{"Connection", "close"}});
    ASSERT_TRUE(last);
    EXPECT_TRUE(last->closed);
    EXPECT_TRUE(c.peer_closed(5000));

    HttpConnection d("127.0.0.1", port);
    // HTTP/1.0 without a Connection header means no keep-alive, so the server must close after
    // this answer.
    d.send_raw("GET /old HTTP/1.0\r\n\r\n");
    auto old = d.read_answer();
    ASSERT_TRUE(old);
    EXPECT_EQ(old->status, 200);
    EXPECT_TRUE(d.peer_closed(5000));

    HttpConnection e("127.0.0.1", port);
    // Here the client asks for nothing special: the handler sets response.close, and the answer
    // must announce the close.
    auto closing = e.request("GET", "/close");
    ASSERT_TRUE(closing);
    EXPECT_TRUE(closing->closed);
}

TEST_F(Server, HeadAnswersCarryNoBody) {
    HttpConnection c("127.0.0.1", port);
    c.send_raw("HEAD /h HTTP/1.1\r\nHost: x\r\n\r\n");
    auto head = c.read_answer(10000, true);
    ASSERT_TRUE(head);
    // The length announced is that of the body the handler produced, 25 bytes here, although none
    // of them is sent.
    EXPECT_EQ(head->header("Content-Length"), std::to_string(std::string("HEAD|HEAD|/h|127.0.0.1|||").size()));
    // The connection stays in step: the next answer is read whole.
    auto next = c.request("GET", "/n");
    ASSERT_TRUE(next);
    EXPECT_EQ(next->body, "GET|GET|/n|127.0.0.1|||");
}

TEST_F(Server, SeparateListenersShowTheCallersFamily) {
    // Both listeners must share one number even though the system chose it. The address "::1" in
    // the echo then shows that the call came in over IPv6.
    ASSERT_EQ(server->ipv6_port(), port) << "IPv6 listener";
    auto v6 = http_request("::1", server->ipv6_port(), "GET", "/");
    ASSERT_TRUE(v6);
    EXPECT_EQ(v6->body, "GET|GET|/|::1|||");
}

TEST_F(Server, MethodOverrideOnPostOnly) {
    struct Case {
        const char* method;
        std::vector<std::pair<std::string, std::string>> headers;
        // The start of the echo: the method in effect, then the method as sent.
        const char* expected;
    };
    // Lower-case values come out in upper case. Precedence does not follow the order on the wire:
    // in the fourth row X-METHOD-OVERRIDE is sent first and still loses to X-HTTP-Method-Override.
    const std::vector<Case> cases = {
        {"POST", {{"X-HTTP-Method-Override", "put"}}, "PUT|POST"},
        {"POST", {{"X-HTTP-Method", "DELETE"}}, "DELETE|POST"},
        {"POST", {{"X-METHOD-OVERRIDE", "patch"}}, "PATCH|POST"},
        {"POST", {{"X-METHOD-OVERRIDE", "PATCH"}, {"X-HTTP-Method-Override", "PUT"}}, "PUT|POST"},  // first in list order
        {"POST", {{"X-HTTP-Method", "DELETE"}, {"X-METHOD-OVERRIDE", "PUT"}}, "DELETE|POST"},
        {"GET", {{"X-HTTP-Method-Override", "DELETE"}}, "GET|GET"},
        {"POST", {}, "POST|POST"},
        {"POST", {{"X-HTTP-Method-Override", "m-search"}}, "M-SEARCH|POST"},  // any method token
        {"POST", {{"X-HTTP-Method-Override", ""}}, "POST|POST"},              // names none: stays a POST
        {"GET", {{"X-HTTP-Method-Override", "GET X"}}, "GET|GET"},            // read on a POST only
    };
    for (const auto& c : cases) {
        auto a = http_request("127.0.0.1", port, c.method, "/m", c.headers);
        ASSERT_TRUE(a);
        EXPECT_EQ(a->status, 200) << a->body;
        EXPECT_TRUE(a->body.starts_with(c.expected)) << a->body;
    }
}

// An override value that is not one method token never becomes the method (it would
// start the log line and pick the route): the request is refused and says which header.
TEST_F(Server, MethodOverrideOtherThanOneTokenIsRefused) {
    struct Case {
        std::vector<std::pair<std::string, std::string>> headers;
        std::string_view named;
    };
    // Each value holds at least one byte that a method token may not contain: a space, tab, comma,
    // slash, parenthesis, semicolon, non-ASCII byte, bracket or quote.
    const std::vector<Case> cases = {
        {{{"X-HTTP-Method-Override", "GET X"}}, "X-HTTP-Method-Override"},
        {{{"X-HTTP-Method-Override", "GET\tX"}}, "X-HTTP-Method-Override"},
        {{{"X-HTTP-Method-Override", "GET,PUT"}}, "X-HTTP-Method-Override"},
        {{{"X-HTTP-Method-Override", "GET/1.1"}}, "X-HTTP-Method-Override"},
        {{{"X-HTTP-Method-Override", "(DELETE)"}}, "X-HTTP-Method-Override"},
        {{{"X-HTTP-Method-Override", "PUT;x=1"}}, "X-HTTP-Method-Override"},
        {{{"X-HTTP-Method-Override", "D\xc3\x89LETE"}}, "X-HTTP-Method-Override"},
        {{{"X-HTTP-Method", "GET [TID 1]"}}, "X-HTTP-Method"},
        {{{"X-METHOD-OVERRIDE", "\"GET\""}}, "X-METHOD-OVERRIDE"},
        // The first present header decides, even when a later one would be valid.
        {{{"X-METHOD-OVERRIDE", "PUT"}, {"X-HTTP-Method", "PUT X"}}, "X-HTTP-Method"},
    };
    for (const auto& c : cases) {
        auto a = http_request("127.0.0.1", port, "POST", "/m", c.headers);
        ASSERT_TRUE(a);
        EXPECT_EQ(a->status, 400) << c.headers.back().second;
        // The message must name the header that decided, which in the last row is X-HTTP-Method
        // and not the valid X-METHOD-OVERRIDE sent before it.
        EXPECT_EQ(a->body, "400 Bad Request: the " + std::string(c.named) + " header names no HTTP method");
    }
    EXPECT_EQ(handler->handled, 0);
}

TEST_F(Server, AuthorizationSchemes) {
    auto basic = http_request("127.0.0.1", port, "GET", "/", {{"Authorization", "Basic dXNlcjpwYXNz"}});
    ASSERT_TRUE(basic);
    // The user is the last field of the echo, so the body ends with it.
    EXPECT_TRUE(basic->body.ends_with("|user"));
    auto bearer = http_request("127.0.0.1", port, "GET", "/", {{"Authorization", "BeArEr token"}});
    ASSERT_TRUE(bearer);
    EXPECT_EQ(bearer->status, 200);
    // A bearer token is accepted but yields no user, which leaves the last field empty.
    EXPECT_TRUE(bearer->body.ends_with("|"));
    auto other = http_request("127.0.0.1", port, "GET", "/", {{"Authorization", "Digest x=1"}});
    ASSERT_TRUE(other);
    EXPECT_EQ(other->status, 401);
}

TEST_F(Server, DeclaredLengthIsJudgedBeforeTheBodyIsRead) {
    HttpConnection c("127.0.0.1", port);
    c.send_raw("POST /big HTTP/1.1\r\nHost: x\r\nContent-Length: 6291456\r\n\r\n");  // no body follows
    auto a = c.read_answer();
    ASSERT_TRUE(a);
    EXPECT_EQ(a->status, 413);
    // This text comes from EchoHandler::accept_headers. The declared length also exceeds
    // max_body_bytes, so the body shows that the handler's own refusal is what reached the client.
    EXPECT_EQ(a->body, "too large");
    // The connection cannot be reused: body bytes that the client might still send would be read
    // as its next request.
    EXPECT_TRUE(a->closed);
    EXPECT_EQ(handler->handled, 0);
}

TEST_F(Server, BodiesWithinAndBeyondTheLimit) {
    HttpConnection c("127.0.0.1", port);
    auto a = c.request("POST", "/b", {}, "hello");
    ASSERT_TRUE(a);
    EXPECT_EQ(a->body, "POST|POST|/b|127.0.0.1|hello||");
    // A chunked body has no declared length: the read stops at the limit and says so.
    HttpConnection d("127.0.0.1", port);
    // 600 is 258 in hexadecimal, the chunk size sent below. One chunk fits in the 1000 bytes
    // allowed, so the limit is crossed inside the second.
    std::string chunk(600, 'x');
    d.send_raw("POST /c HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n258\r\n" + chunk + "\r\n258\r\n" +
               chunk + "\r\n0\r\n\r\n");
    auto b = d.read_answer();
    ASSERT_TRUE(b);
    // Unlike a declared length that is too large, this request does reach the handler, with an
    // empty body and body_too_large set.
    EXPECT_TRUE(b->body.ends_with("||cut|")) << b->body;
    EXPECT_TRUE(b->closed);
}

// Requests arrive in any cut: several in one packet, one split inside its header or its
// body, one byte at a time, a header larger than the first read. Each is answered once,
// in order, with its own body.
TEST_F(Server, RequestsInAnyCutAreAnsweredInOrder) {
    // The header is 48 bytes long. Cutting at 20 and 50, as a case below does, ends the first
    // piece after "Ho" of Host and the second after "he" of the body. Changing this text moves
    // both cuts.
    const std::string post = "POST /p HTTP/1.1\r\nHost: x\r\nContent-Length: 5\r\n\r\nhello";
    const std::string get = "GET /g HTTP/1.1\r\nHost: x\r\n\r\n";
    // A cut at 70 falls right after "llo", so the line break that closes this chunk arrives only
    // with the second piece.
    const std::string chunked = "POST /c HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nhe\r\n3\r\nllo\r\n0\r\n\r\n";
    // The padding makes the header about 3040 bytes, still below the 4096 allowed; a cut at 2500
    // lands inside it.
    const std::string large = "GET /large HTTP/1.1\r\nHost: x\r\nX-Pad: " + std::string(3000, 'p') + "\r\n\r\n";
    const std::string answered_post = "POST|POST|/p|127.0.0.1|hello||", answered_get = "GET|GET|/g|127.0.0.1|||",
                      answered_chunked = "POST|POST|/c|127.0.0.1|hello||", answered_large = "GET|GET|/large|127.0.0.1|||";
    std::vector<std::string> byte_by_byte;
    for (char c : get) byte_by_byte.emplace_back(1, c);
    struct Case {
        const char* what;
        std::vector<std::string> pieces;
        std::vector<std::string> bodies;
    };
    const std::vector<Case> cases = {
        {"three in one piece", {post + get + chunked}, {answered_post, answered_get, answered_chunked}},
        {"split inside the header and inside the body",
         {post.substr(0, 20), post.substr(20, 30), post.substr(50) + get},
         {answered_post, answered_get}},
        {"a chunked body split inside a chunk", {chunked.substr(0, 70), chunked.substr(70)}, {answered_chunked}},
        {"one byte at a time", byte_by_byte, {answered_get}},
        {"a header larger than the first read, then another request", {large + get}, {answered_large, answered_get}},
        {"a large header split", {large.substr(0, 2500), large.substr(2500)}, {answered_large}},
    };
    for (const auto& c : cases) {
        HttpConnection conn("127.0.0.1", port);
        for (const auto& piece : c.pieces) {
            conn.send_raw(piece);
            // The pause lets each piece arrive on its own instead of being merged with the next.
            // Long lists get 1 ms each: the 28 single bytes then take roughly 28 ms, far from the
            // 300 ms idle timeout.
            std::this_thread::sleep_for(std::chrono::milliseconds(c.pieces.size() > 8 ? 1 : 20));
        }
        for (const auto& body : c.bodies) {
            auto a = conn.read_answer();
            ASSERT_TRUE(a) << c.what;
            EXPECT_EQ(a->status, 200) << c.what;
            EXPECT_EQ(a->body, body) << c.what;
        }
        // Finds a request answered twice, or leftover bytes taken for a new one.
        EXPECT_FALSE(conn.read_answer(100)) << "an answer too many: " << c.what;
    }
}

// A client that waits for leave to send its body is told to go on, and then answered.
TEST_F(Server, ExpectContinueIsAnsweredBeforeTheBody) {
    // The 100 is expected for HTTP/1.0 as well, so that such a client is not left waiting with its
    // body unsent.
    for (const char* version : {"1.1", "1.0"}) {
        HttpConnection c("127.0.0.1", port);
        c.send_raw(std::string("POST /e HTTP/") + version +
                   "\r\nHost: x\r\nContent-Length: 5\r\nExpect: 100-continue\r\n\r\n");
        auto go_on = c.read_answer();
        ASSERT_TRUE(go_on) << version;
        EXPECT_EQ(go_on->status, 100) << version;
        EXPECT_TRUE(go_on->body.empty()) << version;
        // Sent only after the 100 has been read, so the server cannot have seen the body before
        // giving leave.
        c.send_raw("hello");
        auto a = c.read_answer();
        ASSERT_TRUE(a) << version;
        EXPECT_EQ(a->status, 200) << version;
        EXPECT_EQ(a->body, "POST|POST|/e|127.0.0.1|hello||") << version;
    }
}

TEST_F(Server, BadInputAnswersAClearStatus) {
    struct Case {
        std::string raw;
        int status;
    };
    // The 8000-byte value passes max_header_bytes and has its own status, 431; the other rows are
    // malformed and get 400. Two different Content-Length values count as malformed, since neither
    // can be preferred.
    const std::vector<Case> cases = {
        {"GARBAGE\r\n\r\n", 400},
        {"GET / HTTP/1.1\r\nHost: x\r\nBad Header Without Colon\r\n\r\n", 400},
        {"GET / HTTP/1.1\r\nHost: x\r\nX: " + std::string(8000, 'a') + "\r\n\r\n", 431},
        {"GET / HTTP/1.1\r\nHost: x\r\nContent-Length: abc\r\n\r\n", 400},
        {"GET / HTTP/1.1\r\nHost: x\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\n", 400},
    };
    for (const auto& c : cases) {
        HttpConnection conn("127.0.0.1", port);
        conn.send_raw(c.raw);
        auto a = conn.read_answer();
        ASSERT_TRUE(a) << c.raw.substr(0, 40);
        EXPECT_EQ(a->status, c.status) << c.raw.substr(0, 40);
        // After a request that could not be parsed, the start of the next one is unknown, so the
        // connection has to end.
        EXPECT_TRUE(conn.peer_closed(5000));
    }
    auto injected = http_request("127.0.0.1", port, "GET", "/reason");
    ASSERT_TRUE(injected);
    EXPECT_FALSE(injected->header("Injected"));
    auto values = http_request("127.0.0.1", port, "GET", "/values");
    ASSERT_TRUE(values);
    // Compares whole strings, so a value cut short at its NUL would fail here as well as one whose
    // line break survived.
    for (const auto& c : header_value_cases) EXPECT_EQ(values->header(c.name), c.sent) << c.name;
    EXPECT_FALSE(values->header("Injected"));
}

// The host a request is for is named once (RFC 9112 3.2), or a proxy in front and the
// server could take it for different targets: HTTP/1.1 without a Host header and any
// request with two are refused in the server's own words; HTTP/1.0 may leave it out.
TEST_F(Server, HostHeaderNamedOnce) {
    struct Case {
        const char* name;
        std::string raw;
        int status;
        std::string body;
    };
    const std::string missing = "400 Bad Request: an HTTP/1.1 request names its host in a Host header";
    const std::string twice = "400 Bad Request: a request names its host in one Host header";
    // Presence is what counts, not content: an empty Host is accepted. Header names match in any
    // letter case, so "Host" and "host" are two of the same, and equal values do not excuse the
    // repetition.
    const Case cases[] = {
        {"1.1 with Host", "GET /h HTTP/1.1\r\nHost: x\r\n\r\n", 200, "GET|GET|/h|127.0.0.1|||"},
        {"1.1 with an empty Host", "GET /h HTTP/1.1\r\nHost:\r\n\r\n", 200, "GET|GET|/h|127.0.0.1|||"},
        {"1.1 without Host", "GET /h HTTP/1.1\r\n\r\n", 400, missing},
        {"1.1 without Host, with a body", "POST /h HTTP/1.1\r\nContent-Length: 2\r\n\r\n{}", 400, missing},
        {"1.1 with two Hosts", "GET /h HTTP/1.1\r\nHost: x\r\nHost: y\r\n\r\n", 400, twice},
        {"1.1 with the same Host twice", "GET /h HTTP/1.1\r\nHost: x\r\nhost: x\r\n\r\n", 400, twice},
        {"1.0 without Host", "GET /h HTTP/1.0\r\n\r\n", 200, "GET|GET|/h|127.0.0.1|||"},
        {"1.0 with Host", "GET /h HTTP/1.0\r\nHost: x\r\n\r\n", 200, "GET|GET|/h|127.0.0.1|||"},
        {"1.0 with two Hosts", "GET /h HTTP/1.0\r\nHost: x\r\nHost: y\r\n\r\n", 400, twice},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HttpConnection conn("127.0.0.1", port);
        conn.send_raw(c.raw);
        auto a = conn.read_answer();
        ASSERT_TRUE(a);
        EXPECT_EQ(a->status, c.status);
        EXPECT_EQ(a->body, c.body);
        if (c.status == 400) {
            EXPECT_EQ(a->header("Content-Type").value_or(""), "text/plain; charset=utf-8");
            EXPECT_TRUE(conn.peer_closed(5000));
        }
    }
    // One for each row that expects 200; adding an accepted row means raising this number.
    EXPECT_EQ(handler->handled, 4);  // a refused request never reaches the handler
}

// A body whose length is not certain is refused and the connection closed: the bytes
// after the header must never be answered as a further request.
TEST_F(Server, UncertainBodyLengthIsRefusedAndClosed) {
    // These are 15 bytes. Read as chunks, the body ends here; read with Content-Length: 20, it
    // would also swallow "GET /" from the request that follows. The two readings disagree on where
    // the next request starts.
    const std::string chunked_body = "5\r\nhello\r\n0\r\n\r\n";
    // A complete, valid request. If the server went on reading after its refusal, this would draw
    // a second answer.
    const std::string follow = "GET /smuggled HTTP/1.1\r\nHost: x\r\n\r\n";
    struct Case {
        std::string fields;
        // Rows that give only the fields use 1.1; a single row sets 1.0, where even a lone
        // "chunked" is refused.
        std::string version = "1.1";
    };
    const std::vector<Case> cases = {
        {"Transfer-Encoding: xchunked\r\n"},
        {"Transfer-Encoding: gzip, chunked\r\n"},
        {"Transfer-Encoding: chunked, chunked\r\n"},
        {"Transfer-Encoding: gzip\r\nTransfer-Encoding: chunked\r\n"},
        {"Transfer-Encoding: identity\r\n"},
        {"Transfer-Encoding: \r\n"},
        {"Transfer-Encoding: xchunked\r\nContent-Length: 20\r\n"},
        {"Content-Length: 20\r\nTransfer-Encoding: chunked\r\n"},
        {"Transfer-Encoding: chunked\r\nContent-Length: 20\r\n"},
        {"Transfer-Encoding: chunked\r\n", "1.0"},
        {"Content-Length: 5\r\nContent-Length: 6\r\n"},
        {"Content-Length: 5, 6\r\n"},
        {"Content-Length: -5\r\n"},
        {"Content-Length: 0x5\r\n"},
    };
    for (const auto& c : cases) {
        HttpConnection conn("127.0.0.1", port);
        conn.send_raw("POST /framed HTTP/" + c.version + "\r\nHost: x\r\n" + c.fields + "\r\n" + chunked_body + follow);
        auto a = conn.read_answer();
        ASSERT_TRUE(a) << c.fields;
        EXPECT_EQ(a->status, 400) << c.fields;
        EXPECT_EQ(a->body, "400 Bad Request") << c.fields;
        EXPECT_TRUE(a->closed) << c.fields;
        // A close alone would not prove the point, as the second answer could have been sent
        // before it; hence the further read.
        EXPECT_FALSE(conn.read_answer(300)) << "a second answer after " << c.fields;
    }
    EXPECT_EQ(handler->handled, 0);
    // What stays accepted: a lone "chunked" in any letter case, and a repeated equal length.
    HttpConnection chunked("127.0.0.1", port);
    chunked.send_raw("POST /c HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: Chunked\r\n\r\n" + chunked_body);
    auto a = chunked.read_answer();
    ASSERT_TRUE(a);
    EXPECT_EQ(a->body, "POST|POST|/c|127.0.0.1|hello||");
    HttpConnection repeated("127.0.0.1", port);
    // Equal lengths leave no doubt about where the body ends, unlike the 5 and 6 refused above.
    repeated.send_raw("POST /r HTTP/1.1\r\nHost: x\r\nContent-Length: 5\r\nContent-Length: 5\r\n\r\nhello");
    auto b = repeated.read_answer();
    ASSERT_TRUE(b);
    EXPECT_EQ(b->body, "POST|POST|/r|127.0.0.1|hello||");
}

// Covers the three places where a connection can go quiet: between requests, inside a header and
// inside a body. The 10 s waits are only upper bounds for a 300 ms timeout, to allow for a slow
// machine.
TEST_F(Server, IdleAndStalledConnectionsAreClosed) {
    HttpConnection idle("127.0.0.1", port);
    ASSERT_TRUE(idle.request("GET", "/"));
    EXPECT_TRUE(idle.peer_closed(10000));

    HttpConnection half("127.0.0.1", port);
    half.send_raw("GET / HTTP/1.1\r\nHost: x\r\n");  // never finished
    EXPECT_TRUE(half.peer_closed(10000));

    HttpConnection stalled_body("127.0.0.1", port);
    stalled_body.send_raw("POST / HTTP/1.1\r\nHost: x\r\nContent-Length: 50\r\n\r\nabc");
    EXPECT_TRUE(stalled_body.peer_closed(10000));
    // Only the first request was complete. The one with 3 of its 50 body bytes must not be handed
    // over in part.
    EXPECT_EQ(handler->handled, 1);
}

TEST_F(Server, DeactivateWithOpenConnections) {
    std::vector<std::unique_ptr<HttpConnection>> open;
    // Only the first connection sends a request; the other 19 are open but silent, and
    // Deactivate() has to cope with both kinds.
    for (int i = 0; i < 20; ++i) open.push_back(std::make_unique<HttpConnection>("127.0.0.1", port));
    ASSERT_TRUE(open[0]->request("GET", "/"));
    server->Deactivate();
    EXPECT_FALSE(server->Active());
    EXPECT_TRUE(open[0]->peer_closed(5000));
    // With the listener gone, a new connection must fail at once instead of being queued.
    HttpConnection refused("127.0.0.1", port);
    EXPECT_FALSE(refused.connected());
}

// Answers "/hold" only once released; everything else at once.
struct HoldingHandler final : RequestHandler {
    std::mutex lock;
    std::condition_variable released_signal;
    bool released = false;
    // Set just before the wait, and atomic so that the test can poll it without taking the lock.
    std::atomic<bool> holding{false};  // "/hold" is inside its handler
    bool accept_headers(const Request&, Response&) override { return true; }
    void handle(Request& r, Response& response) override {
        if (r.path == "/hold") {
            std::unique_lock guard(lock);
            holding = true;
            // The predicate covers spurious wake-ups and a release() that came before the wait, in
            // which case it does not block at all.
            released_signal.wait(guard, [&] { return released; });
        }
        response.body = r.path;
    }
    void release() {
        {
            // The flag changes under the lock, so it cannot slip in between the waiter's check and
            // its sleep; the notification would then be lost and the request held for good.
            std::lock_guard guard(lock);
            released = true;
        }
        released_signal.notify_all();
    }
};

// One loop, and a request that holds its thread: the loop's other connections (new and
// kept-alive ones) are served meanwhile, and the held request is answered once free.
TEST(ServerLoops, HeldRequestDoesNotHoldTheOtherConnectionsOfItsLoop) {
    auto handler = std::make_shared<HoldingHandler>();
    // With a single I/O thread all connections share one loop, so another thread has to step in
    // for the answers below to arrive.
    HttpServer server(ServerOptions{.port = 0, .ipv6 = false, .io_threads = 1}, handler);
    server.Activate();
    // Declared after the server and therefore destroyed before it: the handler is released first,
    // and the server is never torn down with a thread still blocked in handle(). Releasing a
    // second time does no harm.
    struct ReleaseAtEnd {
        HoldingHandler& handler;
        ~ReleaseAtEnd() { handler.release(); }  // a failed expectation must not leave the server held
    } release_at_end{*handler};
    HttpConnection kept("127.0.0.1", server.ipv4_port());
    ASSERT_TRUE(kept.request("GET", "/before"));
    HttpConnection held("127.0.0.1", server.ipv4_port());
    held.send_raw("GET /hold HTTP/1.1\r\nHost: x\r\n\r\n");
    // Without this wait the requests below could be answered before "/hold" took the thread, and
    // the test would prove nothing.
    ASSERT_TRUE(eventually([&] { return handler->holding.load(); }));
    // Each round uses both the connection opened before the hold and a brand-new one, so accepting
    // and reading are both checked.
    for (int i = 0; i < 3; ++i) {
        auto a = kept.request("GET", "/kept");
        ASSERT_TRUE(a);
        EXPECT_EQ(a->body, "/kept");
        auto b = http_request("127.0.0.1", server.ipv4_port(), "GET", "/new");
        ASSERT_TRUE(b);
        EXPECT_EQ(b->body, "/new");
    }
    handler->release();
    auto h = held.read_answer();
    ASSERT_TRUE(h);
    EXPECT_EQ(h->body, "/hold");
    server.Deactivate();
}

TEST(ServerActivation, PortInUseFails) {
    auto handler = std::make_shared<EchoHandler>();
    HttpServer first(ServerOptions{.port = 0, .ipv6 = false}, handler);
    first.Activate();
    HttpServer second(ServerOptions{.port = first.ipv4_port(), .ipv6 = false}, handler);
    try {
        second.Activate();
        FAIL();
    } catch (const std::system_error& e) {
        // The error must carry the system's reason for the failed bind, so that whoever starts the
        // server can see why it did not come up.
        EXPECT_NE(std::string(e.what()).find("in use"), std::string::npos) << e.what();
    }
    // A failed Activate() must not leave the server counting as active.
    EXPECT_FALSE(second.Active());
}

// Out of descriptors, the listener waits for them on a timer: the loop it shares goes on
// serving its connections, and the waiting client is served once descriptors are free.
TEST(ServerActivation, OutOfDescriptorsKeepsServingAndAcceptsLater) {
    auto handler = std::make_shared<EchoHandler>();
    // No stand-in may start while descriptors are out: this test is about the listener.
    HttpServer server(ServerOptions{.port = 0, .ipv6 = false, .io_threads = 1, .stand_in_after = std::chrono::hours(1)},
                      handler);
    server.Activate();
    HttpConnection kept("127.0.0.1", server.ipv4_port());
    ASSERT_TRUE(kept.request("GET", "/before"));

    rlimit original{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &original), 0);
    // The limit applies to the whole process. If an ASSERT returns early, this still restores it,
    // or every later test would run short of descriptors.
    struct RestoreAtEnd {
        rlimit limit;
        ~RestoreAtEnd() { setrlimit(RLIMIT_NOFILE, &limit); }
    } restore_at_end{original};
    // Room for exactly one more descriptor: the waiting client's socket takes it, so the
    // server cannot accept that connection.
    const int probe = ::dup(0);
    // dup() returns the lowest free number, so this is the one the next socket will get.
    ASSERT_GE(probe, 0);
    ::close(probe);
    rlimit tight = original;
    // The limit is one above the highest number allowed: with a probe of 12 it becomes 13, and 12
    // is the last that can be opened. Descriptors already open are not affected.
    tight.rlim_cur = static_cast<rlim_t>(probe) + 1;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &tight), 0);
    HttpConnection waiting("127.0.0.1", server.ipv4_port());  // the kernel completes the handshake
    ASSERT_TRUE(waiting.connected());
    waiting.send_raw("GET /waiting HTTP/1.1\r\nHost: x\r\n\r\n");
    // Serving an open connection needs no new descriptor, so these answers must arrive while the
    // accept keeps failing.
    for (int i = 0; i < 3; ++i) {
        auto a = kept.request("GET", "/kept");
        ASSERT_TRUE(a);
        EXPECT_EQ(a->body, "GET|GET|/kept|127.0.0.1|||");
    }

    // Nothing else prompts the server from here on: the client sends no more bytes, so the answer
    // depends on the listener trying again by itself.
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &original), 0);
    auto w = waiting.read_answer();
    ASSERT_TRUE(w);
    EXPECT_EQ(w->body, "GET|GET|/waiting|127.0.0.1|||");
    server.Deactivate();
}
