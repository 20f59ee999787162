#pragma once
// The web engine: configuration, controllers, middlewares and the request pipeline.
//
//   TMVCEngine engine([](TMVCConfig& c) { c.Set(config_key::MaxRequestSize, "5242880"); });
//   engine.AddController(decl).AddMiddleware(std::make_shared<TMVCCORSMiddleware>());
//   engine.Execute(request, response);
//
// Any error that leaves an action is answered with its status (500 when it carries
// none) and the error object; failures before a controller is chosen are answered by
// Accept: an HTML page, the error object, or plain text.
#include <functional>
#include <memory>
#include <vector>

#include "platform/web/config.hpp"
#include "platform/web/controller.hpp"
#include "platform/web/middleware.hpp"

namespace tovrel::web {

inline constexpr std::string_view framework_version = "3.4.0-neon-beta";

class TMVCEngine {
public:
    using ConfigProc = std::function<void(TMVCConfig&)>;

    // Sets the defaults, runs `configure`, freezes the configuration and, when
    // "load_system_controllers" is "true", registers the system controller first.
    explicit TMVCEngine(const ConfigProc& configure = {});
    ~TMVCEngine();
    TMVCEngine(const TMVCEngine&) = delete;
    TMVCEngine& operator=(const TMVCEngine&) = delete;

    TMVCEngine& AddController(std::shared_ptr<const ControllerDecl> controller);
    TMVCEngine& AddMiddleware(std::shared_ptr<IMVCMiddleware> middleware);

    const TMVCConfig& Config() const noexcept { return config_; }
    // "<default_content_type>;charset=<default_content_charset in lower case>".
    const std::string& DefaultContentType() const noexcept;
    const std::vector<std::shared_ptr<const ControllerDecl>>& Controllers() const noexcept;

    // Header-time size check: false (response filled with 413 "(1)") when the
    // declared Content-Length exceeds "max_request_size".
    bool CheckRequestSize(const http::Request& request, http::Response& response) const;
    // Serves one complete request.
    void Execute(http::Request& request, http::Response& response);

private:
    struct Impl;
    TMVCConfig config_;
    std::unique_ptr<Impl> impl_;
};

// The error object: {"classname":..,"detailedmessage":..,"apperrorcode":..,"items":[],
// "message":..,"data":null,"objectdictionary":null}.
std::string error_object_json(std::string_view class_name, std::string_view message,
                              std::string_view detailed_message = {}, int app_error_code = 0);

// True for the addresses the system endpoints answer: "::1", "127.0.0.1",
// "0:0:0:0:0:0:0:1" and "localhost" (any letter case).
bool is_local_address(std::string_view address) noexcept;

// The framework's system controller (mounted on "/system").
std::shared_ptr<const ControllerDecl> system_controller();

}  // namespace tovrel::web
