// SQLite driver tuning: see driver_tuning.h.
#include "zel/engine/driver_tuning.h"

#include <dlfcn.h>

#include <mutex>

namespace zel {

void TuneSqliteForWorkers() {
  static std::once_flag once;
  std::call_once(once, [] {
    // The library the driver links against; loading it here first is what
    // lets the settings precede SQLite's initialisation. The handle stays open.
    void* lib = dlopen("libsqlite3.so.0", RTLD_NOW | RTLD_LOCAL);
    if (!lib) return;
    using ConfigFn = int (*)(int, ...);
    auto config = reinterpret_cast<ConfigFn>(dlsym(lib, "sqlite3_config"));
    if (!config) return;
    constexpr int kSqliteConfigMultithread = 2;  // SQLITE_CONFIG_MULTITHREAD
    constexpr int kSqliteConfigMemstatus = 9;    // SQLITE_CONFIG_MEMSTATUS
    config(kSqliteConfigMultithread);
    config(kSqliteConfigMemstatus, 0);
  });
}

}  // namespace zel
