// The home directory: see home.h.
#include "zel/catalogue/home.h"

#include <cstdlib>

namespace zel {

Home Home::FromEnvironmentOr(const std::filesystem::path& executableDir) {
  const char* env = std::getenv("ZEL_HOME");
  std::filesystem::path dir = (env && *env) ? std::filesystem::path(env) : executableDir;
  std::error_code ec;
  // Made absolute once, so that a later change of the current folder does not move the home.
  std::filesystem::path abs = std::filesystem::absolute(dir, ec);
  return Home(ec ? dir : abs);
}

}  // namespace zel
