// The login password of the command-line modes: see password_input.h.
#include "zel/password_input.h"

#include <cstdlib>
#include <vector>

#include "zel/textfile.h"

namespace zel {

// Takes the password from one source, chosen by whether a file name is given. An unreadable file
// is an error and does not fall back to the environment. On failure password is left as it was.
bool ReadPasswordInput(const std::string& file, std::string& password, std::string& problem) {
  if (file.empty()) {
    const char* env = std::getenv("ZEL_PASSWORD");
    if (!env) {
      problem = "no password: give --password-file FILE or set ZEL_PASSWORD";
      return false;
    }
    password = env;
    return true;
  }
  std::string content;
  if (!ReadWholeFile(file, content)) {
    problem = "cannot read the password file " + file;
    return false;
  }
  std::vector<std::string> lines = SplitLines(content);
  // Later lines of the file are ignored.
  password = lines.empty() ? std::string() : lines.front();
  return true;
}

}  // namespace zel
