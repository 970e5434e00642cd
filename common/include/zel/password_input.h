// The login password of the command-line modes: never from argv, but from
// the first line of a file or from the environment variable ZEL_PASSWORD.
#pragma once

#include <string>

namespace zel {

// file empty: env ZEL_PASSWORD. Otherwise the first line of file (without
// its line end). False, with problem set, when neither gives a password.
bool ReadPasswordInput(const std::string& file, std::string& password, std::string& problem);

}  // namespace zel
