#include "controllers/answered_failure.hpp"

#include <exception>
#include <string>

#include "platform/base/error_message.hpp"
#include "platform/web/exceptions.hpp"
#include "platform/web/log.hpp"

namespace tovrel::controllers {

namespace {

// "[<class>] <message>" of the exception being handled.
std::string current_failure() {
    try {
        throw;
    } catch (const std::exception& e) {
        return "[" + std::string(web::class_name_of(e)) + "] " + std::string(errors::message_of(e));
    } catch (...) { return "[Exception] (not a std::exception)"; }
}

}  // namespace

void log_answered_failure(const ActionRoute& route) noexcept {
    try {
        std::string record = current_failure();
        record.append(" [Action \"").append(route.controller);
        if (!route.controller.empty()) record.append(".");
        record.append(route.action).append("\"] (answered by the action)");
        web::log::Error(record);
    } catch (...) {
        // The answer goes out all the same; a record that cannot be built is lost alone.
    }
}

void log_failed_rollback(std::string_view of_what) noexcept {
    try {
        web::log::Error(current_failure() + " [Rollback of " + std::string(of_what) +
                        "] (the failure before it is answered)");
    } catch (...) {
        // The earlier failure goes out all the same.
    }
}

}  // namespace tovrel::controllers
