// Tuning of the embedded SQLite3 ODBC driver for the worker threads of a Run.
//
// The SQLite library behind the SQLite3 driver keeps process-wide memory
// statistics by default, and every allocation takes one global mutex to
// count itself: the item workers of a Run, each on its own connection, then
// take turns on that mutex for every value they fetch, and the channels run
// no faster than one. Switching the statistics off (nothing here reads them)
// lets the connections fetch in parallel.
#pragma once

namespace zel {

// Switches SQLite's memory statistics off in this process, once. It only
// takes effect before SQLite is first used (before the process's first
// SQLite3 connection), so call it early: the server does so at start-up, and
// a RunDriver does so when it is made. Harmless when SQLite is not installed
// or is already in use (then nothing changes).
void DisableSqliteMemoryStatistics();

}  // namespace zel
