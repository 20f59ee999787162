#pragma once
// How many statements of one connection definition may run long at once. A statement
// runs freely for its first millisecond of work (nearly every statement ends well before:
// a read by key takes a few microseconds); one that goes on must hold a slot. When every slot is taken it waits, in the
// order of arrival, at most the definition's wait limit, and then fails. So a crowd of
// slow statements takes a bounded share of the machine and short ones never queue behind
// them. A statement waits holding its pooled connection, so only so many may wait: past
// that bound one fails at once, and the rest of the pool stays free for short statements.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/data/slots.hpp"

namespace tovrel::data {

class StatementSlots {
public:
    // A statement that has worked this long takes a slot. The sooner a crowd of slow reads
    // is counted long, the sooner all but the slots' share pause or fail and leave the
    // cores to short reads (bench/README.md, "A crowd of slow reads beside reads by key").
    static constexpr std::chrono::milliseconds long_after{1};

    StatementSlots(std::string definition, std::size_t slots, std::chrono::milliseconds wait_limit,
                   std::size_t most_waiting = SIZE_MAX);

    // Why a statement got no slot.
    enum class Refusal {
        none,           // it got one
        waited_out,     // none came free within the wait limit
        too_many_wait,  // `most_waiting` statements waited already: refused at once
    };
    // Takes a slot, waiting in turn for one.
    Refusal take();
    void give_back() { slots_.give_back(); }

    std::size_t slots() const noexcept { return slots_.slots(); }
    std::size_t most_waiting() const noexcept { return slots_.most_waiting(); }
    std::size_t waiting() { return slots_.waiting(); }  // statements waiting for a slot now
    // The error of a statement refused a slot, naming what was exhausted.
    [[noreturn]] void fail_exhausted(Refusal why) const;

private:
    std::string definition_;
    std::chrono::milliseconds wait_limit_;
    Slots slots_;
};

}  // namespace tovrel::data
