// Shared helpers for the tests: a temporary sandbox folder, waiting for a
// condition without bare sleeps, whole-file reads and writes, free ports.
#pragma once

#include <thread>  // brings std::chrono; <chrono> itself cannot be compiled with a GBK execution charset
#include <filesystem>
#include <functional>
#include <string>

namespace zeltest {

// A fresh folder under the system temporary directory, removed on destruction.
class Sandbox {
 public:
  Sandbox();
  ~Sandbox();
  Sandbox(const Sandbox&) = delete;
  Sandbox& operator=(const Sandbox&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // path() / rel, as a string.
  std::string operator/(const std::string& rel) const { return (path_ / rel).string(); }

 private:
  std::filesystem::path path_;
};

// Checks pred until it holds or timeout passes, running between after each
// check that fails (it should take a few milliseconds: a sleep, or a round
// of an event loop); returns pred's last value.
bool WaitFor(const std::function<bool()>& pred, std::chrono::milliseconds timeout,
             const std::function<void()>& between);
// The same with a 10 ms sleep between the checks.
bool WaitFor(const std::function<bool()>& pred,
             std::chrono::milliseconds timeout = std::chrono::seconds(10));

// The whole file as bytes; empty when it cannot be read.
std::string ReadBytes(const std::filesystem::path& p);
// Writes the bytes exactly, creating parent folders.
void WriteBytes(const std::filesystem::path& p, const std::string& bytes);

// A TCP port free on every address, outside the range the kernel hands
// out itself, and handed to no other test process of this machine while
// this one runs.
int FreePort();

// True when a TCP connection to 127.0.0.1:port is accepted.
bool PortAccepts(int port);

// Keeps a server started by a test to itself: unless ODBCINI already names
// an existing file of the test's own (not the build's fallback file), it
// points at odbcIni (created empty), so the task data source is registered
// there and not in the user's file; and, when home has a settings file, its
// listener port becomes a free one.
void IsolateServer(const std::filesystem::path& home, const std::filesystem::path& odbcIni);

// Source tree root (ZEL_SOURCE_DIR) and the binary folder (ZEL_BIN_DIR).
std::string SourceDir();
std::string BinDir();

// UTF-8 literal in the tests to GBK bytes (test sources are UTF-8 but compiled
// with -fexec-charset=GBK, so plain literals already are GBK; this helper is for
// texts read from UTF-8 files).
std::string Utf8ToGbk(const std::string& utf8);
// GBK bytes (the tests' literals) as UTF-8, what the programs print under the
// tests' locale.
std::string GbkToUtf8(const std::string& gbk);

}  // namespace zeltest
