// A started network service in a sandboxed home, and a raw TCP client that
// speaks bytes, for the service tests.
//
// The home holds settings, Variables, Groups with Items over SQLite3 data
// sources (an isolated odbc.ini), a user file with cheap password hashes and
// an address list. The service listens on a free port of 127.0.0.1.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "database_gate.h"
#include "server_launcher.h"
#include "test_support.h"
#include "zel/net/login_guard.h"
#include "zel/net/task_store_port.h"

namespace zeltest {

// Bytes from hexadecimal digits; spaces are ignored ("07 D0 00 0A").
std::string Hex(const std::string& digits);
// The bytes as "07 D0 ..." for failure messages.
std::string ToHex(const std::string& bytes);
// text followed by zero bytes up to width.
std::string Padded(const std::string& text, std::size_t width);

// The ODBC data sources of the test process, made once: "zel_svc" (table
// sales) and "zel_gate" (table g, used to hold a Run back).
struct ServiceOdbc {
  std::filesystem::path salesDb;
  std::filesystem::path gateDb;
  std::string gateSource = "zel_gate";
};
const ServiceOdbc& ServiceDataSources();

// Holds the gate database locked while it lives: an Item that reads it
// waits, so the Run it belongs to stays in progress.
class Gate : public DatabaseGate {
 public:
  Gate();
};

// A user of the test home: name, clear password, rights letters, groups text.
struct RigUser {
  std::string name, password, rights, groups;
};

struct RigOptions {
  int maxcon = 5;
  int threadcount = 3;
  std::vector<RigUser> users;  // empty: the default users below
  bool writeUserFile = true;
  std::vector<std::string> addresses = {"127.0.0.1"};
  zel::TaskStorePort* tasks = nullptr;
  std::function<bool()> canStartRun;  // empty: the console can always start a Run
  bool start = true;
  zel::LoginThrottleConfig throttle;  // written into the home's settings
};

// Default users: an, ann, jimbob, abcdefghijklmno, u1..u5.
std::vector<RigUser> DefaultUsers();

// The server of the home, root logged in at its console, its network
// service on a free port of 127.0.0.1.
class ServiceRig {
 public:
  explicit ServiceRig(RigOptions options = RigOptions());

  const zel::Home& home() const { return server().home(); }
  int port() { return service().BoundPort(); }
  zel::NetworkService& service() { return launcher_->network(); }
  zel::RunEngine& engine() { return server().engine(); }
  zel::RunDriver& driver() { return server().driver(); }
  zel::UserDirectory& users() { return server().users(); }
  zel::ClientAddressList& addresses() { return server().addresses(); }
  zel::Catalogue& catalogue() { return server().catalogue(); }
  const zel::VariableList& variables() { return server().variables(); }
  std::string ServerLogText() const;
  std::string UserFileBytes() const;
  // RunSequence, read under RunMutex.
  int RunSequence();
  bool RunInProgress();
  // Number of RunQueue rows and RunGroups of the Run in progress.
  int QueueRows();

 private:
  zel::Server& server() const { return launcher_->server(); }

  Sandbox sandbox_;
  RigOptions options_;
  std::unique_ptr<ServerLauncher> launcher_;
};

// A client connection that sends and receives raw bytes.
class RawClient {
 public:
  // Connects to 127.0.0.1:port from the local address from (any address of
  // 127.0.0.0/8). Check connected().
  explicit RawClient(int port, const std::string& from = "127.0.0.1");
  ~RawClient();
  RawClient(const RawClient&) = delete;
  RawClient& operator=(const RawClient&) = delete;

  bool connected() const { return fd_ >= 0; }
  bool Send(const std::string& bytes);
  // Exactly n bytes, or fewer when the connection closes or timeoutMs passes.
  std::string Read(std::size_t n, int timeoutMs = 10000);
  // Everything until the server closes the connection; closed tells whether
  // it did within timeoutMs.
  std::string ReadToClose(int timeoutMs, bool* closed);
  // Nothing arrives within ms (and the connection is still open).
  bool QuietFor(int ms);
  void Close();

  // CONNECTSERVER with the fields padded by hand; returns the 10-byte reply.
  std::string Login(const std::string& user, const std::string& password);
  // One request, and the reply read by its header's length.
  std::string Exchange(const std::string& request, int timeoutMs = 30000);

 private:
  int fd_ = -1;
};

// A 40-byte login request written from the table of the protocol.
std::string LoginRequest(const std::string& user, const std::string& password);
// The 10-byte login reply with this status.
std::string LoginReply(int status);

}  // namespace zeltest
