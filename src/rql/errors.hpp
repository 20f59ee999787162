#pragma once
// Errors of the RQL layer. Both reach a client as status 500.
#include <stdexcept>
#include <string>
#include <string_view>

namespace tovrel::rql {

// A bad RQL text or a tree the compiler cannot write.
class ERQLException : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
    virtual std::string_view ClassName() const noexcept { return "ERQLException"; }
    int HTTPErrorCode() const noexcept { return 500; }
};

// A back end without a registered compiler (or SQL generator).
class ERQLCompilerNotFound : public ERQLException {
public:
    using ERQLException::ERQLException;
    std::string_view ClassName() const noexcept override { return "ERQLCompilerNotFound"; }
};

}  // namespace tovrel::rql
