// Homes written by older releases keep GBK bytes as file names. At start-up
// every such name in the folders the server owns (group, template, work,
// param, pic, logs) is renamed once to the file system's encoding, with one
// server log line per file; a name that is already right is not touched.
#pragma once

#include "zel/catalogue/home.h"
#include "zel/catalogue/server_log.h"

namespace zel {

// Renames the GBK-named files and folders under home; returns how many were
// renamed. A name whose new form already exists is left as it is and logged.
int RenameGbkNamedFiles(const Home& home, ServerLog& log);

}  // namespace zel
