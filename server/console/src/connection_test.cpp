// "连接测试": one ODBC connection opened and closed again.
#include "services.h"

#include "zel/engine/odbc.h"

namespace zel::console {

int TestOdbcConnection(const std::string& connect) {
  try {
    Connection c(connect);
    c.Close();
    return 0;
  } catch (const std::exception&) {
    return -1;
  }
}

}  // namespace zel::console
