// A headless ZEL on the sample home with the FTP service over its work
// folder: what a client program needs to run Groups and fetch their results.
#pragma once

#include <string>
#include <vector>

#include "ftp_service.h"
#include "headless_zel.h"
#include "test_support.h"

namespace zeltest {

struct ServedHome {
  HeadlessZel zel;
  FtpService ftp;
  Sandbox box;  // the test's own files: passwords, result folders

  // Empty, or why the server or the FTP service cannot be used.
  std::string Start(const std::function<void(const std::filesystem::path& home)>& prepare = {});
  // The environment a client program needs for the FTP transfer, in UTF-8.
  std::vector<std::string> ClientEnv() const;
};

}  // namespace zeltest
