#pragma once
// Errors of the web layer. Every error that reaches the engine is answered with the
// HTTP status it carries (500 when it carries none) and the error object:
//   {"classname":..,"detailedmessage":..,"apperrorcode":0,"items":[],"message":..,
//    "data":null,"objectdictionary":null}
// An error's class name is what clients and the log see ("EMVCException").
#include <string>

#include "platform/base/errors.hpp"

namespace tovrel::web {

using base::EConvertError;
using base::Exception;

// Class name of any error: those of every layer (base::Exception) name themselves, the
// rest are "Exception".
const char* class_name_of(const std::exception& e) noexcept;

class EMVCException : public Exception {
public:
    // Status outside 100..599 fails with EMVCException "Invalid HTTP_STATUS [%d]".
    explicit EMVCException(const std::string& message, int http_status = 500, std::string detailed_message = {},
                           int app_error_code = 0);

    const char* ClassName() const noexcept override { return "EMVCException"; }
    int HTTPStatusCode() const noexcept { return status_; }
    const std::string& DetailedMessage() const noexcept { return detailed_; }
    int ApplicationErrorCode() const noexcept { return app_error_code_; }

private:
    int status_;
    std::string detailed_;
    int app_error_code_;
};

TOVREL_ERROR_CLASS(EMVCConfigException, EMVCException);
TOVREL_ERROR_CLASS(EMVCDeserializationException, EMVCException);

// The status an error is answered with: its own for EMVCException, else 500.
int http_status_of(const std::exception& e) noexcept;

// Throws EMVCException "Invalid HTTP_STATUS [%d]" unless 100 <= status <= 599.
void check_http_status(int status);

}  // namespace tovrel::web
