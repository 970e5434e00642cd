#include "test_support.h"

#include <arpa/inet.h>
#include <iconv.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "zel/fd.h"
#include "zel/profile.h"
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <utility>

namespace fs = std::filesystem;

namespace zeltest {

Sandbox::Sandbox() {
  std::random_device rd;
  for (int i = 0; i < 100; ++i) {
    fs::path p = fs::temp_directory_path() / ("zeltest-" + std::to_string(rd()));
    std::error_code ec;
    // The call returns false for a folder that already exists, so two sandboxes never share one;
    // the next round draws another number.
    if (fs::create_directory(p, ec)) {
      path_ = p;
      return;
    }
  }
  throw std::runtime_error("cannot create a sandbox folder");
}

Sandbox::~Sandbox() {
  std::error_code ec;
  // Setting the variable to any value, even an empty one, keeps the folder for inspection.
  if (!std::getenv("ZEL_KEEP_SANDBOX")) fs::remove_all(path_, ec);
}

bool WaitFor(const std::function<bool()>& pred, std::chrono::milliseconds timeout,
             const std::function<void()>& between) {
  auto end = std::chrono::steady_clock::now() + timeout;
  while (true) {
    if (pred()) return true;
    if (std::chrono::steady_clock::now() >= end) return pred();
    between();
  }
}

bool WaitFor(const std::function<bool()>& pred, std::chrono::milliseconds timeout) {
  return WaitFor(pred, timeout, [] { std::this_thread::sleep_for(std::chrono::milliseconds(10)); });
}

std::string ReadBytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream ss;
  // A file that cannot be opened gives an empty text, just as an empty file does.
  ss << in.rdbuf();
  return ss.str();
}

void WriteBytes(const fs::path& p, const std::string& bytes) {
  if (p.has_parent_path()) fs::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

namespace {

// The kernel hands out ports of this range itself: to a socket bound to
// port 0 (a listener of another test, a data connection of FTP) and to the
// local end of every connection. A port taken from it can be gone again
// before the server under test binds it.
std::pair<int, int> EphemeralPorts() {
  std::ifstream in("/proc/sys/net/ipv4/ip_local_port_range");
  int low = 0, high = 0;
  if (!(in >> low >> high) || low < 1 || high < low || high > 65535) return {32768, 60999};
  return {low, high};
}

// Claims port for this process among the test processes of this machine:
// a name in the abstract socket namespace, held until the process ends (or
// until the claim is let go), and not passed on to the programs it starts.
// Returns the claim, not valid when another process holds the port.
zel::UniqueFd ClaimForThisProcess(int port) {
  zel::UniqueFd s(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!s.valid()) return s;
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  const std::string name = "zeltest-port-" + std::to_string(port);
  std::memcpy(a.sun_path + 1, name.data(), name.size());
  const auto len = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
  if (::bind(s.get(), reinterpret_cast<sockaddr*>(&a), len) != 0) s.Reset();
  return s;
}

sockaddr_in Ipv4(in_addr_t host, int port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(host);
  a.sin_port = htons(static_cast<uint16_t>(port));
  return a;
}

// True when a listener could bind the port on every address right now.
bool Bindable(int port) {
  zel::UniqueFd s(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!s.valid()) return false;
  sockaddr_in a = Ipv4(INADDR_ANY, port);
  return ::bind(s.get(), reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
}

int KernelChosenPort() {
  int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a = Ipv4(INADDR_LOOPBACK, 0);
  ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
  int port = ntohs(a.sin_port);
  ::close(s);
  return port;
}

}  // namespace

int FreePort() {
  // Outside the kernel's own range, claimed against the other test
  // processes, free on every address.
  constexpr int kFirst = 10000;
  const auto [low, high] = EphemeralPorts();
  const int below = low > kFirst ? low - kFirst : 0;
  const int above = 65535 - high;
  if (below + above > 0) {
    thread_local std::mt19937 pick{std::random_device{}() ^ static_cast<unsigned>(::getpid())};
    std::uniform_int_distribution<int> any(0, below + above - 1);
    for (int i = 0; i < 1000; ++i) {
      const int n = any(pick);
      const int port = n < below ? kFirst + n : high + 1 + (n - below);
      zel::UniqueFd claim = ClaimForThisProcess(port);
      // A port busy anyway is let go at once, for another process to try.
      if (!claim.valid() || !Bindable(port)) continue;
      claim.Release();  // held until the process ends
      return port;
    }
  }
  return KernelChosenPort();
}

bool PortAccepts(int port) {
  const int s = ::socket(AF_INET, SOCK_STREAM, 0);
  if (s < 0) return false;
  sockaddr_in a = Ipv4(INADDR_LOOPBACK, port);
  const bool ok = ::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  ::close(s);
  return ok;
}

void IsolateServer(const fs::path& home, const fs::path& odbcIni) {
  // A DSN file that the test made itself (an OdbcEnv still alive) is kept.
  const char* current = std::getenv("ODBCINI");
  const char* fallback = std::getenv("ZEL_FALLBACK_ODBCINI");
  if (!current || !fs::exists(current) || (fallback && std::string(current) == fallback)) {
    if (!fs::exists(odbcIni)) WriteBytes(odbcIni, "");
    ::setenv("ODBCINI", odbcIni.c_str(), 1);
  }
  fs::path ini = home / "param" / "zel.ini";
  // A home without zel.ini is left as it is; no file is created for the port.
  if (fs::exists(ini)) zel::WriteProfileString(ini, "net", "port", std::to_string(FreePort()));
}

std::string SourceDir() {
  const char* s = std::getenv("ZEL_SOURCE_DIR");
  return s ? s : ".";
}

std::string BinDir() {
  const char* s = std::getenv("ZEL_BIN_DIR");
  return s ? s : ".";
}

namespace {

std::string Convert(const char* to, const char* from, const std::string& text) {
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) return text;
  // Enough room both ways: a two-byte GBK character takes at most three bytes in UTF-8. Ten bytes
  // of GBK need at most 15, and 24 are set aside.
  std::string out(text.size() * 2 + 4, '\0');
  char* in = const_cast<char*>(text.data());
  size_t inLeft = text.size();
  char* o = out.data();
  size_t outLeft = out.size();
  iconv(cd, &in, &inLeft, &o, &outLeft);
  iconv_close(cd);
  // Cuts off the unused rest: if 9 of 24 bytes are left over, 15 remain.
  out.resize(out.size() - outLeft);
  return out;
}

}  // namespace

std::string Utf8ToGbk(const std::string& utf8) { return Convert("GBK", "UTF-8", utf8); }
std::string GbkToUtf8(const std::string& gbk) { return Convert("UTF-8", "GBK", gbk); }

}  // namespace zeltest
