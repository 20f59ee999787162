#include "controllers/answered_failure.hpp"

#include <exception>
#include <string>

#include "platform/base/error_message.hpp"
#include "platform/web/exceptions.hpp"
#include "platform/web/log.hpp"

namespace tovrel::controllers {

void log_answered_failure(const ActionRoute& route) noexcept {
    try {
        std::string record;
        try {
            throw;
        } catch (const std::exception& e) {
            record.append("[").append(web::class_name_of(e)).append("] ").append(errors::message_of(e));
        } catch (...) { record = "[Exception] (not a std::exception)"; }
        record.append(" [Action \"").append(route.controller);
        if (!route.controller.empty()) record.append(".");
        record.append(route.action).append("\"] (answered by the action)");
        web::log::Error(record);
    } catch (...) {
        // The answer goes out all the same; a record that cannot be built is lost alone.
    }
}

}  // namespace tovrel::controllers
