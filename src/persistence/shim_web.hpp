#pragma once
// TEMPORARY until the web framework's errors land.
#include <stdexcept>
#include <string>
namespace tovrel::web {
class EMVCException : public std::runtime_error {
public:
    explicit EMVCException(std::string m, int status = 500) : std::runtime_error(m), status_(status) {}
    int http_status() const { return status_; }
private:
    int status_;
};
}  // namespace tovrel::web
namespace tovrel::web {
struct TMVCFieldMap {
    std::string InstanceFieldName;
    std::string DatabaseFieldName;
    std::string Alias;
};
}  // namespace tovrel::web
