// Holding a Run back: an exclusive lock on an SQLite3 data source whose
// readers wait for it (a long Timeout in its DSN entry), so that an Item
// reading it waits and the Run it belongs to stays in progress.
#pragma once

#include <string>

#include "zel/engine/odbc.h"

namespace zeltest {

class DatabaseGate {
 public:
  // Locks the data source dsn until Open or the end of the gate.
  explicit DatabaseGate(const std::string& dsn);
  ~DatabaseGate();
  DatabaseGate(const DatabaseGate&) = delete;
  DatabaseGate& operator=(const DatabaseGate&) = delete;

  void Open();  // releases the lock (once)

 private:
  zel::Connection connection_;
  bool open_ = false;
};

}  // namespace zeltest
