// SQLite's mutexes, as ones that spin briefly before they sleep.
#pragma once

namespace tovrel::data {

// Hands SQLite mutexes that spin a little before they wait in the kernel. Every
// connection of the process to one database file shares one mutex around the log's
// shared-memory locks, taken at the start and the end of every read; its holders keep it
// for well under a microsecond (about one when they also set a file lock), yet with a
// thread per core reading, the plain mutexes sent waiters to sleep and woke them again
// on most contended takes. Must run before SQLite initialises (before the first
// connection opens); answers whether SQLite took them.
bool install_embedded_mutexes();

}  // namespace tovrel::data
