// SQLite's heap, counted by our own allocator so that it can be bounded without SQLite's
// memory statistics (those take one process-wide lock around every allocation).
#pragma once

#include <cstdint>

namespace tovrel::data {

// Hands SQLite the counting allocator. Must run before SQLite initialises (before the
// first connection opens); answers whether SQLite took it.
bool install_embedded_allocator();

// Bounds the embedded database's heap for the whole process. The bound only tightens:
// the smallest asked for holds. An allocation that would take the count past it fails,
// and SQLite reports the statement out of memory.
void limit_embedded_memory(std::int64_t bytes);

// The bound in effect, 0 for none.
std::int64_t embedded_memory_limit();

// Removes the bound, so that a later, larger one can take effect (tests that set one).
void lift_embedded_memory_limit();

// The most the count has reached; with reset, starts again from what is in use now. The
// count is exact to within a small reserve per thread and never passes the bound.
std::int64_t embedded_memory_high_water(bool reset = false);

}  // namespace tovrel::data
