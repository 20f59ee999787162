#pragma once
// How the server reads a parsed request header into a Request: the request line,
// the header fields, the method-override headers and the credentials. Shared by the
// server and by in-process drivers that feed it raw bytes without a socket.
// Includes Beast: only for the few files that parse HTTP themselves.
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/string_body.hpp>

#include <string_view>

#include "platform/http/message.hpp"

namespace tovrel::http {

using RequestParser = boost::beast::http::request_parser<boost::beast::http::string_body>;

// A head the server refuses: the status to answer with before closing the connection,
// and, where the status alone does not tell what was wrong, a short text saying it.
struct HeadRefusal {
    int status = 0;  // 0: the head is accepted
    std::string_view detail;
    explicit operator bool() const noexcept { return status != 0; }
};

// Fills `request` from the parser's header. Refuses with 400 a body whose length is
// uncertain, a transfer coding other than a lone "chunked", an HTTP/1.1 request without
// a Host header, a request with more than one, and a method-override header
// whose value is not one HTTP method token; with 401 an Authorization header that cannot
// be read.
HeadRefusal read_request_head(const RequestParser& parser, Request& request);

}  // namespace tovrel::http
