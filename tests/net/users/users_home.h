// A sandboxed home with a param folder and a user directory whose hashing is
// cheap (1 pass, 8 KiB), so that the tests log in fast.
#pragma once

#include <filesystem>
#include <string>

#include "test_support.h"
#include "zel/net/users.h"

namespace zeltest {

inline zel::PasswordPolicy FastPolicy() {
  zel::PasswordPolicy p;
  p.hashOps = 1;
  p.hashMemKiB = 8;
  return p;
}

// Hashes made once, outside the project, with libsodium's crypto_pwhash_str
// (1 pass, 8 KiB): the passwords secret1, jimpass and abcdefghijklmno.
inline const std::string kHashSecret1 =
    "$argon2id$v=19$m=8,t=1,p=1$DLrk0JVqLdm/AYoS9F6ORA$gCIMsI2IQZEivGKwOmUG937dkuCEJIoPzsrIHjtduSo";
inline const std::string kHashJimpass =
    "$argon2id$v=19$m=8,t=1,p=1$cpIThCXfejbPOsENNG9djQ$eEapvbTj9uJZp9si8A52kw2T2+kQHo4Jc/A7kqhE1q0";
inline const std::string kHash15 =
    "$argon2id$v=19$m=8,t=1,p=1$2rz3WbT22RYSReoVSDOzzg$AyifnRebqw4UJuWK7IhuVPr9K+HYYzMe069KPgAfKvA";

// Scrambled forms worked out by hand (factor 9 for passwords and rights,
// 13 for root): "pw" -> "@2|31#4-21", "p" -> "#4-21", rights "abl" ->
// "#0-21@8|01#7-01", root's "rootpw" -> "@2|9#8-8@21|8#7-8@7|8#01-8".
inline const std::string kScrambledPw = "@2|31#4-21";
inline const std::string kScrambledP = "#4-21";
inline const std::string kScrambledAbl = "#0-21@8|01#7-01";
inline const std::string kScrambledRootpw = "@2|9#8-8@21|8#7-8@7|8#01-8";

struct UsersHome {
  Sandbox sandbox;
  zel::Home home{sandbox.path()};
  zel::UserDirectory users{home, FastPolicy()};
  zel::ConsoleUser console{users};

  UsersHome() { std::filesystem::create_directories(sandbox.path() / "param"); }
  std::filesystem::path UserFile() const { return home.Param("user.pwd"); }
  void WriteUserFile(const std::string& bytes) const { WriteBytes(UserFile(), bytes); }
  std::string UserFileBytes() const { return ReadBytes(UserFile()); }
  void WriteSettings(const std::string& bytes) const { WriteBytes(home.SettingsFile(), bytes); }
};

}  // namespace zeltest
