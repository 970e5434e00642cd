// The console login check (start-up step 7), shared by the console's login
// dialog and headless mode.
#pragma once

#include <string>

#include "zel/catalogue/home.h"
#include "zel/catalogue/settings.h"

namespace zel {

class Server;

// True when user may log in at the console with password (GBK texts):
// root against its passwd setting, other users against the user file;
// stored passwords are hashes (legacy scrambled ones are still accepted).
// Implemented by the users module.
bool CheckConsoleLogin(const Home& home, const Settings& settings, const std::string& user,
                       const std::string& password);

// A login that passed the check: user becomes the console user and the
// server log gets "用户登录系统!".
void AcceptConsoleLogin(Server& server, const std::string& user);

}  // namespace zel
