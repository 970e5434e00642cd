// Starting and stopping the real FTP service for the client tests.
#include "ftp_service.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "child_process.h"
#include "test_support.h"

namespace zeltest {

namespace {

// Runs the FTP service as a child process and reports success only once its port takes a
// connection. Start ends any earlier child, then makes up to three attempts, each building the
// arguments and environment, forking, and polling with Accepts, which opens and closes one
// loopback connection. pid_ ties the methods together: it is positive while a child has to be
// stopped and reaped, and -1 otherwise.
bool Accepts(int port) {
  int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(port));
  bool ok = ::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  ::close(s);
  return ok;
}

}  // namespace

FtpService::~FtpService() { Stop(); }

void FtpService::Stop() {
  // The test also protects the kill: with pid -1 it would signal every process this user may
  // signal.
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    // Waiting for the child leaves no zombie, and the service has let go of its port before Stop
    // returns.
    int status;
    ::waitpid(pid_, &status, 0);
  }
  pid_ = -1;
}

bool FtpService::Start(const FtpServiceOptions& o) {
  Stop();
  for (int attempt = 0; attempt < 3; ++attempt) {
    // A port from FreePort is free only when it is asked for, so each attempt takes a new one.
    port_ = o.choosePort ? FreePort() : o.port;
    log_ = (std::filesystem::path(o.home) / "logs" / "ftp.log").string();
    std::filesystem::create_directories(std::filesystem::path(o.home) / "logs");
    std::filesystem::create_directories(std::filesystem::path(o.home) / "work");

    std::vector<std::string> args = {"/usr/bin/python3"};
    if (o.script.empty()) {
      args.push_back(SourceDir() + "/scripts/zel-ftpd");
      args.insert(args.end(), {"--home", o.home, "--address", "127.0.0.1", "--log", log_});
      if (o.choosePort) args.insert(args.end(), {"--port", std::to_string(port_)});
      if (!o.passwordFile.empty()) args.insert(args.end(), {"--password-file", o.passwordFile});
      for (const std::string& b : o.banner) args.insert(args.end(), {"--banner", b});
    } else {
      args.push_back(o.script);
      args.insert(args.end(),
                  {(std::filesystem::path(o.home) / "work").string(), std::to_string(port_), log_});
    }

    std::vector<std::string> overrides;
    for (const auto& [k, v] : o.env) overrides.push_back(k + "=" + v);
    std::vector<std::string> envText = ChildEnvironment(overrides);

    // These arrays point into the strings of args and envText, which must not change until execve.
    // They are built before the fork so that the child has nothing left to allocate.
    std::vector<char*> argv, envp;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (std::string& e : envText) envp.push_back(e.data());
    envp.push_back(nullptr);

    const pid_t parent = ::getpid();
    pid_t pid = ::fork();
    if (pid < 0) {
      error_ = "fork failed";
      return false;
    }
    if (pid == 0) {
      // The service ends with the test: one that dies (a failed check of the
      // sanitizer build) leaves no service behind holding its output open.
      ::prctl(PR_SET_PDEATHSIG, SIGTERM);
      // If the test died between fork and prctl, no death signal would come; a changed parent id
      // reveals that case.
      if (::getppid() != parent) ::_exit(127);
      ::execve(argv[0], argv.data(), envp.data());
      ::_exit(127);
    }
    pid_ = pid;
    bool exited = false;
    bool up = WaitFor(
        [&] {
          int status;
          // WNOHANG gives 0 while the child runs. Once it has exited, this call reaps it and ends
          // the wait early.
          if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            exited = true;
            return true;
          }
          return Accepts(port_);
        },
        std::chrono::seconds(10));
    // Checked before up, because the wait also returns true for a child that exited.
    if (exited) {
      // The child is already reaped, so Stop must not signal a number that may by now belong to
      // another process.
      pid_ = -1;
      error_ = "the FTP service exited at start (see " + log_ + ")";
      if (!o.choosePort) return false;
      continue;  // the free port was taken meanwhile: try another one
    }
    if (up) return true;
    error_ = "the FTP service did not come up within 10 seconds";
    Stop();
    return false;
  }
  // Reached when all three attempts ended in an exit; error_ holds the reason of the last one.
  return false;
}

}  // namespace zeltest
