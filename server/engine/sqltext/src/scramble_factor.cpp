// Scrambling factors from the settings: see scramble_factor.h.
#include "zel/engine/scramble_factor.h"

#include "zel/catalogue/scramble.h"
#include "zel/catalogue/settings.h"

namespace zel {

int ScrambleFactor(const Home& home, const char* key, int builtIn) {
  int f = ReadExtraSetting(home, key, builtIn);
  return f >= 1 ? f : builtIn;
}

int ConnectFactor(const Home& home) {
  return ScrambleFactor(home, "connectfactor", kConnectFactor);
}

}  // namespace zel
