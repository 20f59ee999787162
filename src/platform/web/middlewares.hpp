#pragma once
// The framework's two stock middlewares: CORS and response compression.
#include <cstddef>
#include <string>

#include "platform/web/middleware.hpp"

namespace tovrel::web {

// Sets the CORS headers on every answer and answers OPTIONS itself (200, no body).
class TMVCCORSMiddleware final : public IMVCMiddleware {
public:
    TMVCCORSMiddleware(
        std::string allowed_origin_url = "*", bool allows_credentials = true, std::string expose_headers = {},
        std::string allows_headers = "Content-Type, Accept, jwtusername, jwtpassword, authentication, authorization",
        std::string allows_methods = "POST,GET,OPTIONS,PUT,DELETE");
    void OnBeforeRouting(TWebContext& context, bool& handled) override;

private:
    std::string allowed_origin_url_, allows_credentials_, expose_headers_, allows_headers_, allows_methods_;
};

// Compresses a body above the threshold with gzip or raw deflate, by the first item of
// Accept-Encoding that is exactly one of them, at level 9.
class TMVCCompressionMiddleware final : public IMVCMiddleware {
public:
    explicit TMVCCompressionMiddleware(std::size_t compression_threshold = 1024);
    void OnAfterRouting(TWebContext& context, bool handled) override;

private:
    std::size_t threshold_;
};

enum class Compression { none, gzip, deflate };
// The method chosen by an Accept-Encoding value.
Compression choose_compression(std::string_view accept_encoding) noexcept;
// zlib at level 9: window bits 31 (gzip) or -15 (raw deflate).
std::string compress(std::string_view data, Compression method);

}  // namespace tovrel::web
