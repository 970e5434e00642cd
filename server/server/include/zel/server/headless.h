// Headless mode: the start-up sequence without a window, the login from the
// command line, then service until SIGINT or SIGTERM runs the shutdown.
#pragma once

#include <string>

#include "zel/catalogue/home.h"

namespace zel {

// Exit codes of RunHeadless.
inline constexpr int kExitOk = 0;
inline constexpr int kExitLoginRefused = 1;  // "用户名或者口令错!" shown
inline constexpr int kExitUsage = 2;
inline constexpr int kExitStartupFailed = 255;  // -1, as the start-up sequence ends

// Blocks SIGINT and SIGTERM in the calling thread (threads started later
// inherit the mask), runs the start-up sequence with user and password (GBK)
// as the login, waits for one of the two signals, runs the shutdown
// sequence. Call it from the main thread before any other thread starts.
int RunHeadless(const Home& home, const std::string& user, const std::string& password);

}  // namespace zel
