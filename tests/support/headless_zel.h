// A real ZEL server for the tests of its clients: ZEL --headless on a
// fresh copy of the sample home, its network service on a free loopback
// port, its task data source in a DSN file of its own.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "child_process.h"
#include "test_support.h"

namespace zeltest {

class HeadlessZel {
 public:
  HeadlessZel() = default;
  ~HeadlessZel();  // stops the server (SIGTERM, then SIGKILL after 10 s)
  HeadlessZel(const HeadlessZel&) = delete;
  HeadlessZel& operator=(const HeadlessZel&) = delete;

  // Lays out the home, starts the server and waits until its port accepts
  // connections. Returns an empty text, or why the server cannot be used.
  // prepare, when given, may change the home's files before the server reads them.
  std::string Start(const std::function<void(const std::filesystem::path& home)>& prepare = {});

  int port() const { return port_; }
  const std::filesystem::path& home() const { return home_; }
  pid_t pid() const { return process_ ? process_->pid() : -1; }
  // What the server printed (standard output and error).
  std::string Output() const;
  // The DSN file the server's data sources are registered in.
  std::string OdbcIni() const { return (box_.path() / "odbc.ini").string(); }

 private:
  Sandbox box_;
  std::filesystem::path home_;
  int port_ = 0;
  std::unique_ptr<ChildProcess> process_;
};

}  // namespace zeltest
