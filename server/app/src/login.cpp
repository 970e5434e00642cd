// The console login check: see login.h.
#include "zel/app/login.h"

#include "zel/app/server.h"
#include "zel/catalogue/scramble.h"

namespace zel {

bool CheckConsoleLogin(const Home& home, const Settings& settings, const std::string& user,
                       const std::string& password) {
  if (user != "root") return false;
  int factor = ReadExtraSetting(home, "rootfactor", kRootFactor);
  if (factor <= 0) factor = kRootFactor;  // the scrambling needs a positive factor
  return UnscramblePassword(settings.passwd, factor) == password;
}

void AcceptConsoleLogin(Server& server, const std::string& user) {
  server.SetConsoleUser(user);
  server.Log("用户登录系统!");
}

}  // namespace zel
