#pragma once
// The request being served and its answer, with the lookups actions and
// middlewares use. One per request; lives on the serving thread.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/http/message.hpp"

namespace tovrel::web {

class TMVCConfig;
class TMVCEngine;

enum class TMVCHTTPMethodType : unsigned char {
    httpGET,
    httpPOST,
    httpPUT,
    httpDELETE,
    httpHEAD,
    httpOPTIONS,
    httpPATCH,
    httpTRACE
};
std::optional<TMVCHTTPMethodType> parse_http_method(std::string_view verb) noexcept;
std::string_view http_method_name(TMVCHTTPMethodType m) noexcept;  // "GET"

using NameValueList = std::vector<std::pair<std::string, std::string>>;

// Percent-decoding ("+" is a blank only in form/query text) into valid UTF-8: each byte
// that starts no valid character becomes U+FFFD.
std::string url_decode(std::string_view text, bool plus_is_blank);
// "a=1&b=&c" -> {a,1},{b,""},{c,""}, decoded, in order.
NameValueList parse_query_string(std::string_view query);

class TWebContext {
public:
    TWebContext(http::Request& request, http::Response& response, const TMVCConfig& config);

    http::Request& Request() noexcept { return request_; }
    const http::Request& Request() const noexcept { return request_; }
    http::Response& Response() noexcept { return response_; }
    const TMVCConfig& Config() const noexcept { return config_; }

    // nullopt for verbs the framework does not know.
    std::optional<TMVCHTTPMethodType> HTTPMethod() const noexcept { return method_; }
    // The decoded path ("/api/bancos/7"), decoded on first use.
    const std::string& PathInfo() const;
    std::string_view ClientIp() const noexcept { return request_.client_address; }
    // The request's content type without parameters, lower case ("application/json").
    std::string RequestContentType() const;
    // The charset the Content-Type names, as written ("ISO-8859-1"); empty when none.
    std::string_view RequestCharset() const;
    // The body as UTF-8 text, decoded from the charset the Content-Type names (UTF-8 when
    // it names none), once. A charset the service cannot decode, or a byte that is not
    // text of the named one, raises EMVCDeserializationException (500) naming it.
    const std::string& Body() const;

    // Query parameters, decoded, in order of appearance.
    const NameValueList& QueryParams() const;
    // First occurrence of the name (case-insensitive), even when its value is empty.
    std::optional<std::string_view> QueryParam(std::string_view name) const;
    // True when the query string holds the name (case-insensitive) with a non-empty value.
    bool QueryStringParamExists(std::string_view name) const;

    // Path parameters of the chosen route, by placeholder name.
    NameValueList& PathParams() noexcept { return path_params_; }
    const NameValueList& PathParams() const noexcept { return path_params_; }
    std::optional<std::string_view> PathParam(std::string_view name) const;

    // The first non-empty of path parameter, form field, query parameter and cookie.
    std::string Params(std::string_view name) const;

    // The engine serving the request.
    const TMVCEngine* Engine() const noexcept { return engine_; }
    void SetEngine(const TMVCEngine* engine) noexcept { engine_ = engine; }

    // What the router chose, for middlewares and the log ("" until routed); they name
    // the engine's own declarations, which outlive the request.
    std::string_view controller_qualified_class_name;
    std::string_view action_name;

private:
    http::Request& request_;
    http::Response& response_;
    const TMVCConfig& config_;
    const TMVCEngine* engine_ = nullptr;
    std::optional<TMVCHTTPMethodType> method_;
    mutable std::optional<std::string> path_info_;
    NameValueList path_params_;
    mutable std::optional<NameValueList> query_params_;
    mutable std::optional<NameValueList> form_fields_;
    mutable std::optional<NameValueList> cookies_;
    mutable std::optional<std::string> decoded_body_;  // only when the charset is not UTF-8
};

}  // namespace tovrel::web
