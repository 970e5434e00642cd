// The scrambling factor of each kind of stored password, read from the
// settings so that a site can change it; the built-in values (scramble.h)
// are the defaults, so texts stored earlier stay readable.
#pragma once

#include "zel/catalogue/home.h"

namespace zel {

// The integer setting key of section "global" (ReadExtraSetting), or
// builtIn when it is missing or below 1 (a factor must be positive for the
// scrambling to be reversible).
int ScrambleFactor(const Home& home, const char* key, int builtIn);

// The factor of Item connection-string passwords: key "connectfactor",
// default kConnectFactor.
int ConnectFactor(const Home& home);

}  // namespace zel
