// A headless server's view of Catalogue changes made on disk (by the ZEL
// group, item, var, link, template and import commands, or by hand): before
// a request selects Groups for a new Run, the group sections of zel.ini, the
// group folder and the Variables are compared with what was loaded, and read
// anew when they differ. SIGHUP asks for the same at once. A Run in progress
// keeps the Catalogue it started with: the refresh waits for the next Run.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zel {

class Server;

class CatalogueReload {
 public:
  explicit CatalogueReload(Server& server);

  // The caller holds RunMutex and no Run is in progress. Reads the files
  // anew when they changed since the last load (or always, with force).
  // True when it read them.
  bool Refresh(bool force = false);

 private:
  // Names, sizes and modification times of zel.ini and the group folder.
  std::string Fingerprint() const;

  Server& server_;
  std::string loaded_;
};

}  // namespace zel
