/*
 * Checks statuses for the web layer's errors, the constructor's own included, and uses runtime
 * type tests to find an error's class name and status.
 */
#include "platform/web/exceptions.hpp"

#include <fmt/format.h>

namespace tovrel::web {

void check_http_status(int status) {
    if (status < 100 || status > 599) throw EMVCException(fmt::format("Invalid HTTP_STATUS [{}]", status));
}

EMVCException::EMVCException(const std::string& message, int http_status, std::string detailed_message, int app_error_code)
    : Exception(message), status_(http_status), detailed_(std::move(detailed_message)), app_error_code_(app_error_code) {
    // A bad status replaces the error being built: 700 throws "Invalid HTTP_STATUS [700]" carrying
    // the default 500, which passes this check and ends the nesting.
    check_http_status(http_status);
}

const char* class_name_of(const std::exception& e) noexcept {
    if (auto* own = dynamic_cast<const Exception*>(&e)) return own->ClassName();
    return "Exception";
}

int http_status_of(const std::exception& e) noexcept {
    if (auto* mvc = dynamic_cast<const EMVCException*>(&e)) return mvc->HTTPStatusCode();
    return 500;
}

}  // namespace tovrel::web
