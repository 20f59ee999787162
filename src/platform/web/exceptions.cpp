#include "platform/web/exceptions.hpp"

#include <fmt/format.h>

#include <array>
#include <atomic>
#include <mutex>
#include <stdexcept>

namespace tovrel::web {

namespace {
// Read by every failing request, written a few times at start-up: slots published
// through the count, never moved.
std::array<std::atomic<ErrorClassNamer>, 8> namers{};
std::atomic<std::size_t> namer_count{0};
std::mutex adding;
}  // namespace

void add_error_class_namer(ErrorClassNamer namer) {
    std::lock_guard lock(adding);
    const std::size_t n = namer_count.load();
    for (std::size_t i = 0; i < n; ++i)
        if (namers[i].load() == namer) return;
    if (n == namers.size()) throw std::logic_error("too many error class namers");
    namers[n].store(namer);
    namer_count.store(n + 1);
}

void check_http_status(int status) {
    if (status < 100 || status > 599) throw EMVCException(fmt::format("Invalid HTTP_STATUS [{}]", status));
}

EMVCException::EMVCException(const std::string& message, int http_status, std::string detailed_message,
                             int app_error_code)
    : Exception(message), status_(http_status), detailed_(std::move(detailed_message)),
      app_error_code_(app_error_code) {
    check_http_status(http_status);
}

const char* class_name_of(const std::exception& e) noexcept {
    if (auto* own = dynamic_cast<const Exception*>(&e)) return own->ClassName();
    const std::size_t n = namer_count.load();
    for (std::size_t i = 0; i < n; ++i)
        if (const char* name = namers[i].load()(e)) return name;
    return "Exception";
}

int http_status_of(const std::exception& e) noexcept {
    if (auto* mvc = dynamic_cast<const EMVCException*>(&e)) return mvc->HTTPStatusCode();
    return 500;
}

}  // namespace tovrel::web
