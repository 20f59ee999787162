#pragma once
// Errors that know their class name, the name clients and the log see ("EConvertError").
// Every layer derives its errors from these; none of them carries an HTTP status: the
// web layer gives each error its status where it answers it.
#include <string>

#include "platform/base/error_message.hpp"

namespace tovrel::base {

// The message keeps every character, NUL included (errors::message_of).
class Exception : public errors::MessageError {
public:
    explicit Exception(const std::string& message) : errors::MessageError(message) {}
    virtual const char* ClassName() const noexcept { return "Exception"; }
    const std::string& Message() const noexcept { return message(); }
};

// Declares an error class that only renames its base: TOVREL_ERROR_CLASS(EConvertError, Exception).
// NOLINTBEGIN(bugprone-macro-parentheses): the arguments name classes, where no parentheses can go.
#define TOVREL_ERROR_CLASS(Name, Base)                                    \
    class Name : public Base {                                            \
    public:                                                               \
        using Base::Base;                                                 \
        const char* ClassName() const noexcept override { return #Name; } \
    }
// NOLINTEND(bugprone-macro-parentheses)

// A text that is not a valid integer ("'%s' is not a valid integer value").
TOVREL_ERROR_CLASS(EConvertError, Exception);

}  // namespace tovrel::base
