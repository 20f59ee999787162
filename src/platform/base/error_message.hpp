#pragma once
// Errors whose message may hold any character, NUL included. what() can only give the
// text up to the first NUL, so whatever shows a message to a client or the log reads it
// with message_of().
#include <exception>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

namespace tovrel::errors {

class MessageError : public std::runtime_error {
public:
    explicit MessageError(const std::string& message)
        : std::runtime_error(message), message_(std::make_shared<const std::string>(message)) {}
    // The whole message, every byte of it.
    const std::string& message() const noexcept { return *message_; }

private:
    std::shared_ptr<const std::string> message_;  // shared: copying an error must not throw
};

// The whole message of any error: that of a MessageError, else what() says.
inline std::string_view message_of(const std::exception& e) noexcept {
    if (const auto* sized = dynamic_cast<const MessageError*>(&e)) return sized->message();
    return e.what();
}

}  // namespace tovrel::errors
