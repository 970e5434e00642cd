// Tuning of the embedded SQLite3 ODBC driver for the worker threads of a Run.
//
// The SQLite library behind the SQLite3 driver keeps process-wide memory
// statistics by default, and every allocation takes one global mutex to
// count itself: the item workers of a Run, each on its own connection, then
// take turns on that mutex for every value they fetch, and the channels run
// no faster than one. Switching the statistics off (nothing here reads them)
// lets the connections fetch in parallel.
//
// SQLite is also built to take a connection's mutex on every call, column
// reads included. Multi-thread mode leaves those mutexes out and keeps the
// library's shared state guarded. It is safe here because a connection, and
// every statement on it, is used by one thread at a time: an item worker owns
// its connection for its Item, the task store opens one per call, and the
// task threads keep theirs to themselves.
#pragma once

namespace zel {

// Switches SQLite's memory statistics off and SQLite into multi-thread mode
// in this process, once. It only takes effect before SQLite is first used
// (before the process's first SQLite3 connection), so call it early: the
// server does so at start-up, and a RunDriver does so when it is made.
// Harmless when SQLite is not installed or is already in use (then nothing
// changes).
void TuneSqliteForWorkers();

}  // namespace zel
