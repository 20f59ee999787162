#pragma once
// Errors of the active-record layer. `EMVCActiveRecord` built from a plain message
// answers 400; built from a format it keeps the framework's default 500.
// `EMVCActiveRecordNotFound` always answers 404.
#include <string>

#include "platform/web/exceptions.hpp"

namespace tovrel::persistence {

class EMVCActiveRecord : public web::EMVCException {
public:
    // A plain message: status 400.
    explicit EMVCActiveRecord(const std::string& message) : web::EMVCException(message, 400) {}

    // The formatted form keeps the default status 500.
    struct Formatted {};
    EMVCActiveRecord(Formatted, const std::string& message) : web::EMVCException(message) {}

    const char* ClassName() const noexcept override { return "EMVCActiveRecord"; }

protected:
    EMVCActiveRecord(const std::string& message, int status) : web::EMVCException(message, status) {}
};

class EMVCActiveRecordNotFound : public EMVCActiveRecord {
public:
    explicit EMVCActiveRecordNotFound(const std::string& message) : EMVCActiveRecord(message, 404) {}
    const char* ClassName() const noexcept override { return "EMVCActiveRecordNotFound"; }
};

}  // namespace tovrel::persistence
