// "ZEL init": lays out a new home for an installed server.
//
//   ZEL init --home DIR [--sample] [--password-file FILE]
//
// Creates param/, group/, work/, logs/ and template/ with an empty
// Catalogue, or copies the sample home with --sample (then also builds its
// demo database and registers the user data source zel_demo for it). root's
// password is the first line of FILE, else the first line of standard
// input; it is stored as a hash. A home that has param/ already is refused.
#pragma once

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "zel/catalogue/home.h"

namespace zel {

// samples: the folders to look for the sample home in, first found wins.
int RunInitCommand(const Home& home, const std::vector<std::string>& args,
                   const std::vector<std::filesystem::path>& samples, std::FILE* in = stdin,
                   std::FILE* err = stderr);

extern const char* const kInitCommandUsage;

}  // namespace zel
