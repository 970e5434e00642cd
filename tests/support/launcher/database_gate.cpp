// The lock that holds a Run back: see database_gate.h.
#include "database_gate.h"

namespace zeltest {

DatabaseGate::DatabaseGate(const std::string& dsn) {
  connection_.Open("DSN=" + dsn + ";UID=;PWD=");
  connection_.Execute("BEGIN EXCLUSIVE");
}

DatabaseGate::~DatabaseGate() { Open(); }

void DatabaseGate::Open() {
  if (open_) return;
  open_ = true;
  connection_.Execute("COMMIT");
  connection_.Close();
}

}  // namespace zeltest
