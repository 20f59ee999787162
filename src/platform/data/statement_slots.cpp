#include "platform/data/statement_slots.hpp"

#include <utility>

#include "platform/data/backend.hpp"

namespace tovrel::data {

StatementSlots::StatementSlots(std::string definition, std::size_t slots, std::chrono::milliseconds wait_limit,
                               std::size_t most_waiting)
    : definition_(std::move(definition)), wait_limit_(wait_limit), slots_(slots, most_waiting) {}

void StatementSlots::fail_exhausted() const { throw_pool_exhausted(definition_, slots_.slots()); }

}  // namespace tovrel::data
