#pragma once
// How the server reads a parsed request header into a Request: the request line,
// the header fields, the method-override headers and the credentials. Shared by the
// server and by in-process drivers that feed it raw bytes without a socket.
// Includes Beast: only for the few files that parse HTTP themselves.
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/string_body.hpp>

#include "platform/http/message.hpp"

namespace tovrel::http {

using RequestParser = boost::beast::http::request_parser<boost::beast::http::string_body>;

// Fills `request` from the parser's header. Returns 0, or the status to answer with
// before closing the connection (400: a body whose length is uncertain, a transfer
// coding other than a lone "chunked"; 401: an Authorization header that cannot be read).
int read_request_head(const RequestParser& parser, Request& request);

}  // namespace tovrel::http
