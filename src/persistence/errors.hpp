#pragma once
// Errors of the active-record layer. `EMVCActiveRecord` built from a plain message
// answers 400; built from a format it keeps the framework's default 500.
// `EMVCActiveRecordNotFound` always answers 404.
#include <string>
#include <utility>

#include "persistence/shim_web.hpp"

namespace tovrel::persistence {

class EMVCActiveRecord : public web::EMVCException {
public:
    // A plain message: status 400.
    explicit EMVCActiveRecord(std::string message) : web::EMVCException(std::move(message), 400) {}

    // The formatted form keeps the default status 500.
    struct Formatted {};
    EMVCActiveRecord(Formatted, std::string message) : web::EMVCException(std::move(message)) {}

protected:
    EMVCActiveRecord(std::string message, int status) : web::EMVCException(std::move(message), status) {}
};

class EMVCActiveRecordNotFound : public EMVCActiveRecord {
public:
    explicit EMVCActiveRecordNotFound(std::string message) : EMVCActiveRecord(std::move(message), 404) {}
};

}  // namespace tovrel::persistence
