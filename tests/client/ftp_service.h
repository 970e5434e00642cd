// Test fixture helper: a real FTP service (scripts/zel-ftpd on Debian's
// pyftpdlib) on a free loopback port over a sandbox home, stopped on
// destruction. Not safe for concurrent use.
#pragma once

#include <sys/types.h>

#include <string>
#include <utility>
#include <vector>

namespace zeltest {

struct FtpServiceOptions {
  std::string home;                 // the home; HOME/work is served
  std::string passwordFile;         // --password-file, when not empty
  std::vector<std::string> banner;  // --banner lines
  bool choosePort = true;           // false: the launcher resolves the port itself
  int port = 0;                     // with choosePort false: where to wait for it
  std::vector<std::pair<std::string, std::string>> env;  // extra environment
  // Instead of the launcher, run this Python script with ROOT PORT LOG.
  std::string script;
};

class FtpService {
 public:
  FtpService() = default;
  ~FtpService();
  FtpService(const FtpService&) = delete;
  FtpService& operator=(const FtpService&) = delete;

  // Starts the service and waits until it accepts connections. False (with a
  // reason in error()) when it does not come up within 10 seconds.
  bool Start(const FtpServiceOptions& o);
  void Stop();

  int port() const { return port_; }
  const std::string& logFile() const { return log_; }
  const std::string& error() const { return error_; }

 private:
  pid_t pid_ = -1;
  int port_ = 0;
  std::string log_;
  std::string error_;
};

}  // namespace zeltest
