// The console login: see login.h. The check itself is the users module's
// CheckConsoleLogin (hashed passwords, the user file, root's passwd setting).
#include "zel/server/login.h"

#include "zel/server/server.h"

namespace zel {

void AcceptConsoleLogin(Server& server, const std::string& user) {
  // The users module holds the console user's record (rights, groups).
  server.currentUser().LoadUserRecord(user);
  server.SetConsoleUser(user);
  server.Log("用户登录系统!");
}

}  // namespace zel
