/*
 * Takes and refuses the slots of long statements for one connection definition. take() reports a
 * refusal as a value rather than throwing, and fail_exhausted() later turns it into an error, so
 * the caller can reset its statement in between.
 */
#include "platform/data/statement_slots.hpp"

#include <utility>

#include "platform/data/errors.hpp"

namespace tovrel::data {

StatementSlots::StatementSlots(std::string definition, std::size_t slots, std::chrono::milliseconds wait_limit,
                               std::size_t most_waiting)
    : definition_(std::move(definition)), wait_limit_(wait_limit), slots_(slots, most_waiting) {}

// The reason is told from elapsed time alone: with a limit of 500 ms, a refusal after 0 ms is
// too_many_wait and one after 500 ms waited_out. With a limit of 0, any refusal reads as
// waited_out.
StatementSlots::Refusal StatementSlots::take() {
    const auto asked = std::chrono::steady_clock::now();
    if (slots_.take(wait_limit_)) return Refusal::none;
    // A wait that timed out lasted the whole limit; a refusal at once, none of it.
    return std::chrono::steady_clock::now() - asked >= wait_limit_ ? Refusal::waited_out : Refusal::too_many_wait;
}

void StatementSlots::fail_exhausted(Refusal why) const {
    std::string message = "Cannot run a long statement on [" + definition_ + "]: its " +
                          std::to_string(slots_.slots()) + " long-statement slots (MaxLongStatements) ";
    if (why == Refusal::too_many_wait)
        message += "are taken and as many statements as may wait for one (" + std::to_string(slots_.most_waiting()) +
                   ") do already";
    else
        message += "stayed taken for the wait limit (POOL_WaitTimeout, " + std::to_string(wait_limit_.count()) + " ms)";
    throw EDatabaseError(message);
}

}  // namespace tovrel::data
