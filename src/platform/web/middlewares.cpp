/*
 * Writes the CORS headers before routing and compresses the finished body after it, both straight
 * onto the context's response. Each middleware keeps just the settings given at construction, so
 * nothing carries over from one request to the next. On the way out the body's size and headers
 * are judged first, then choose_compression reads the request's Accept-Encoding, and compress runs
 * zlib over the whole body in memory.
 */
#include "platform/web/middlewares.hpp"

#include <zlib.h>

#include <stdexcept>
#include <vector>

#include "platform/text/ascii.hpp"
#include "platform/web/context.hpp"

namespace tovrel::web {

TMVCCORSMiddleware::TMVCCORSMiddleware(std::string allowed_origin_url, bool allows_credentials,
                                       std::string expose_headers, std::string allows_headers, std::string allows_methods)
    : allowed_origin_url_(std::move(allowed_origin_url)),
      allows_credentials_(allows_credentials ? "true" : "false"),
      expose_headers_(std::move(expose_headers)),
      allows_headers_(std::move(allows_headers)),
      allows_methods_(std::move(allows_methods)) {}

void TMVCCORSMiddleware::OnBeforeRouting(TWebContext& context, bool& handled) {
    auto& response = context.Response();
    response.set_header("Access-Control-Allow-Origin", allowed_origin_url_);
    response.set_header("Access-Control-Allow-Methods", allows_methods_);
    response.set_header("Access-Control-Allow-Headers", allows_headers_);
    response.set_header("Access-Control-Allow-Credentials", allows_credentials_);
    // An empty list leaves the header out altogether, while the other four are sent whatever their
    // value.
    if (!expose_headers_.empty()) response.set_header("Access-Control-Expose-Headers", expose_headers_);
    if (context.Request().method == "OPTIONS") {
        response.status = 200;
        response.body.clear();
        handled = true;
    }
}

TMVCCompressionMiddleware::TMVCCompressionMiddleware(std::size_t compression_threshold)
    : threshold_(compression_threshold) {}

void TMVCCompressionMiddleware::OnAfterRouting(TWebContext& context, bool) {
    auto& response = context.Response();
    // The threshold itself still goes out plain: with 1024, a body of 1024 bytes is left alone and
    // one of 1025 is compressed. A body that already names an encoding must not be encoded twice.
    if (response.body.size() <= threshold_ || response.has_header("Content-Encoding")) return;
    Compression method = choose_compression(context.Request().header("Accept-Encoding"));
    if (method == Compression::none) return;
    response.body = compress(response.body, method);
    response.set_header("Content-Encoding", method == Compression::gzip ? "gzip" : "deflate");
}

// The client's order decides, not a preference of the server: "br, gzip" passes over "br" and
// gives gzip, "deflate, gzip" gives deflate. An empty value gives none.
Compression choose_compression(std::string_view accept_encoding) noexcept {
    while (!accept_encoding.empty()) {
        auto comma = accept_encoding.find(',');
        auto item = accept_encoding.substr(0, comma);
        accept_encoding = comma == std::string_view::npos ? std::string_view{} : accept_encoding.substr(comma + 1);
        while (!item.empty() && (item.front() == ' ' || item.front() == '\t')) item.remove_prefix(1);
        while (!item.empty() && (item.back() == ' ' || item.back() == '\t')) item.remove_suffix(1);
        if (text::iequals_ascii(item, "gzip")) return Compression::gzip;
        if (text::iequals_ascii(item, "deflate")) return Compression::deflate;
    }
    return Compression::none;
}

std::string compress(std::string_view data, Compression method) {
    if (method == Compression::none) return std::string(data);
    z_stream z{};
    if (deflateInit2(&z, 9, Z_DEFLATED, method == Compression::gzip ? 31 : -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("deflateInit2 failed");
    constexpr std::size_t in_chunk = 1 << 20, out_chunk = 64 << 10;
    std::string out;
    std::vector<unsigned char> buffer(out_chunk);
    std::size_t offset = 0;
    int flush = Z_NO_FLUSH;
    do {
        std::size_t n = std::min(in_chunk, data.size() - offset);
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data() + offset));
        z.avail_in = static_cast<uInt>(n);
        offset += n;
        // Z_FINISH goes with the last chunk: 2.5 MiB is fed as 1, 1 and 0.5 MiB. Empty data
        // finishes on the first pass and still yields a complete stream.
        flush = offset == data.size() ? Z_FINISH : Z_NO_FLUSH;
        do {
            z.next_out = buffer.data();
            z.avail_out = out_chunk;
            // Z_BUF_ERROR just means that no progress was possible, as when the previous call
            // filled the buffer exactly, so it does not end the loop.
            if (deflate(&z, flush) == Z_STREAM_ERROR) {
                deflateEnd(&z);
                throw std::runtime_error("deflate failed");
            }
            // A full buffer may mean more output is waiting, so deflate is called until it leaves
            // room; by then the chunk is used up and next_in may move on.
            out.append(reinterpret_cast<char*>(buffer.data()), out_chunk - z.avail_out);
        } while (z.avail_out == 0);
    } while (flush != Z_FINISH);
    deflateEnd(&z);
    return out;
}

}  // namespace tovrel::web
