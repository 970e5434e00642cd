// The service tests' home, server and raw client: see service_rig.h.
#include "service_rig.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <mutex>
#include <stdexcept>

#include "odbc_env.h"
#include "zel/engine/odbc.h"
#include "zel/net/passwords.h"

namespace fs = std::filesystem;

namespace zeltest {

// Builds the fixture the service tests run against: a home written from scratch, SQLite data
// sources shared by the process, a server with its network, and a socket client that deals in raw
// bytes. ServiceRig's constructor sets the order: data sources, then the home's files, then the
// launcher loads that home, then the network is created. On the client side, requests are put
// together as literal bytes with Hex and Padded, so a test does not lean on the server's own
// encoder. Replies are read under a deadline, by a fixed size, by the length in their header, or
// until the connection closes.
std::string Hex(const std::string& digits) {
  std::string out;
  int high = -1;
  for (char c : digits) {
    int v;
    if (c >= '0' && c <= '9')
      v = c - '0';
    else if (c >= 'a' && c <= 'f')
      v = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F')
      v = c - 'A' + 10;
    else
      continue;
    // high holds the first digit of a pair, -1 when none is waiting. Other characters are skipped
    // without clearing it, so "0 7" gives the byte 7 just as "07" does, and a single digit left at
    // the end is dropped.
    if (high < 0) {
      high = v;
    } else {
      out.push_back(static_cast<char>(high * 16 + v));
      high = -1;
    }
  }
  return out;
}

std::string ToHex(const std::string& bytes) {
  static const char* digits = "0123456789ABCDEF";
  std::string out;
  // Taken as unsigned, a byte above 127 stays positive and c >> 4 stays within 0..15: D0 gives
  // digits[13] and digits[0], "D0".
  for (unsigned char c : bytes) {
    if (!out.empty()) out.push_back(' ');
    out.push_back(digits[c >> 4]);
    out.push_back(digits[c & 15]);
  }
  return out;
}

std::string Padded(const std::string& text, std::size_t width) {
  std::string out = text;
  // resize cuts as well as pads: a text longer than width loses its tail. LoginRequest therefore
  // comes to 10 + 15 + 15 = 40 bytes for names and passwords of any length.
  out.resize(width, '\0');
  return out;
}

std::string LoginRequest(const std::string& user, const std::string& password) {
  // 2000, status 0, reserved 0, length 40; name at 10, password at 25.
  return Hex("07 D0 00 00 00 00 00 00 00 28") + Padded(user, 15) + Padded(password, 15);
}

std::string LoginReply(int status) {
  std::string r = Hex("07 D0 00 00 00 00 00 00 00 0A");
  // High byte first, as in the header: status 1 becomes 00 01, and -1 becomes FF FF.
  r[2] = static_cast<char>((status >> 8) & 0xFF);
  r[3] = static_cast<char>(status & 0xFF);
  return r;
}

// ---- Data sources -------------------------------------------------------------

const ServiceOdbc& ServiceDataSources() {
  static Sandbox* box = new Sandbox();  // lives as long as the process
  static OdbcEnv* env = nullptr;
  static ServiceOdbc dbs;
  static std::once_flag once;
  // The first caller makes the databases and later callers get the same ones. If the lambda
  // throws, the flag stays unset and the next call tries again.
  std::call_once(once, [] {
    env = new OdbcEnv(box->path() / "odbc");
    dbs.salesDb = box->path() / "sales.db";
    dbs.gateDb = box->path() / "gate.db";
    std::string error;
    // The rows give a different answer for each filter: 2002 and north sum to 42, 2002 has three
    // rows, 2003 has one.
    if (!MakeSqliteDb(dbs.salesDb,
                      "create table sales(year int, region text, amount int);\n"
                      "insert into sales values(2002,'north',10);\n"
                      "insert into sales values(2002,'north',32);\n"
                      "insert into sales values(2002,'south',7);\n"
                      "insert into sales values(2003,'north',100);\n",
                      &error))
      throw std::runtime_error("sales.db: " + error);
    if (!MakeSqliteDb(dbs.gateDb, "create table g(x int);\ninsert into g values(1);\n", &error))
      throw std::runtime_error("gate.db: " + error);
    env->AddSqlite("zel_svc", dbs.salesDb);
    // The gate's readers wait for its lock instead of failing.
    env->AddSqlite(dbs.gateSource, dbs.gateDb, {{"Timeout", "120000"}});
  });
  return dbs;
}

// Asking ServiceDataSources for the name makes the database and its data source exist before the
// base class gets them, even when a test builds a Gate before its first ServiceRig.
Gate::Gate() : DatabaseGate(ServiceDataSources().gateSource) {}

// ---- Home -----------------------------------------------------------------

std::vector<RigUser> DefaultUsers() {
  // Leaves out secret, mixed, kinds and 月报, so a test that needs one of those granted must pass
  // its own users. The 15-byte user below fills both login fields to the last byte, with no zero
  // after the text.
  const std::string all = "sales,bees,hollow,slow,plain,";
  return {
      {"an", "anpw", "", all},
      {"ann", "annpw", "", "sales,"},
      {"jimbob", "jimpass", "", "sales,"},
      {"abcdefghijklmno", "ABCDEFGHIJKLMNO", "", "sales,regions,"},
      {"u1", "p1", "", all},
      {"u2", "p2", "", all},
      {"u3", "p3", "", all},
      {"u4", "p4", "", all},
      {"u5", "p5", "", all},
  };
}

namespace {

struct RigItem {
  std::string name, dsn, sql;
};
struct RigGroup {
  std::string name;
  std::vector<RigItem> items;
};

// A group's place in this list becomes its [groupN] number in WriteHome, so inserting one in the
// middle renumbers those after it.
std::vector<RigGroup> RigGroups() {
  return {
      {"sales",
       {{"s1", "zel_svc", "select sum(amount) from sales~where year=:year and region=:region"},
        {"s2", "zel_svc", "select count(*) from sales where year=:year"}}},
      {"bees", {{"b1", "zel_svc", "select :b"}}},
      {"secret", {{"x1", "zel_svc", "select 1"}}},
      {"hollow", {}},
      {"slow", {{"g1", "zel_gate", "select count(*) from g"}}},
      {"plain", {{"p1", "zel_svc", "select 42"}}},
      // Repeats, a quoted ":", an undefined name and an "@" after a name.
      {"mixed",
       {{"m1", "zel_svc", "select :b, ':year' from sales~where region=:nosuch and year=:b"},
        {"m2", "zel_svc", "select :region@01, :year from sales where :b=1"}}},
      // A number Variable whose type character was written by hand ("2").
      {"kinds", {{"k1", "zel_svc", "select count(*) from sales where year=:k"}}},
      // A Chinese name: its files are named in UTF-8 on disk, in GBK on the wire.
      {"月报", {{"y1", "zel_svc", "select 42"}}},
  };
}

// The last line gets its line end too, and no lines give an empty text: the .sql file of "hollow"
// has zero bytes.
std::string Crlf(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& l : lines) out += l + "\r\n";
  return out;
}

void WriteHome(const zel::Home& home, const RigOptions& o) {
  std::vector<RigGroup> groups = RigGroups();
  // groupcount is taken from the list, so it agrees with the [groupN] sections added below. Port 0
  // lets the system pick a free port; tests ask ServiceRig::port() for the number.
  std::vector<std::string> ini = {
      "[global]",
      "groupcount=" + std::to_string(groups.size()),
      "threadcount=" + std::to_string(o.threadcount),
      "computenum=1",
      "replaceto0=1",
      "loginfreefails=" + std::to_string(o.throttle.freeFailures),
      "logindelayms=" + std::to_string(o.throttle.delayMs),
      "loginlockfails=" + std::to_string(o.throttle.lockFailures),
      "loginlocksecs=" + std::to_string(o.throttle.lockSeconds),
      "[net]",
      "startnet=1",
      "port=0",
      "maxcon=" + std::to_string(o.maxcon),
      "[variable]",
      "var=year@1@年份@~region@0@地区@~b@0@bee@~k@2@kind@~",
      "end global!",
      "",
  };
  for (std::size_t i = 0; i < groups.size(); ++i) {
    const RigGroup& g = groups[i];
    std::vector<std::string> sec = {
        "[group" + std::to_string(i) + "]",
        "group_name=" + g.name,
        "group_sqlcount=" + std::to_string(g.items.size()),
        "group_logiclink=",
        "group_sqlfilename=" + g.name + ".sql",
        "group_expfilename=" + g.name + ".exp",
        "group_workbookname=",
        "group_worksheetname=",
        "group_wordfilename=",
        "group_pptfilename=",
        "group_webfilename=",
    };
    ini.insert(ini.end(), sec.begin(), sec.end());
    std::vector<std::string> items;
    // Items are numbered from 0 again in each group, because each group has its own .sql file.
    for (std::size_t k = 0; k < g.items.size(); ++k) {
      const RigItem& it = g.items[k];
      std::vector<std::string> s = {
          "[sql" + std::to_string(k) + "]",
          "sql_name=" + it.name,
          "sql_odbc=ODBC;DSN=" + it.dsn + ";UID=;PWD=",
          "sql_type=0",
          "sql_index=0",
          "sql_rowscount=0",
          "sql_rowval=",
          "sql_descript=" + it.name,
          "sql_valcount=1",
          "sql_context=" + it.sql,
      };
      items.insert(items.end(), s.begin(), s.end());
    }
    WriteBytes(home.GroupFile(g.name + ".sql"), Crlf(items));
    WriteBytes(home.GroupFile(g.name + ".exp"), "");
  }
  WriteBytes(home.SettingsFile(), Crlf(ini));

  // Without this option the home has no user.pwd at all, which is a different case from a file
  // without users.
  if (o.writeUserFile) {
    zel::PasswordPolicy fast;
    fast.hashOps = 1;
    fast.hashMemKiB = 8;
    std::string file;
    // An empty list stands for the default users. The conditional yields a copy, which the
    // range-for keeps alive during the loop.
    for (const RigUser& u : o.users.empty() ? DefaultUsers() : o.users) {
      zel::UserLine l{u.name, *zel::StorePassword(u.password, fast),
                      zel::ScramblePassword(u.rights, zel::kRightsFactor), u.groups};
      file += zel::FormatUserLine(l) + "\r\n";
    }
    WriteBytes(home.Param("user.pwd"), file);
  }
  std::string ips;
  for (const std::string& a : o.addresses) ips += a + "\r\n";
  WriteBytes(home.Param("ip.clt"), ips);
  fs::create_directories(home.Work());
  fs::create_directories(home.Logs());
}

}  // namespace

// sandbox_ is declared before launcher_, so on destruction the server goes first, while its home
// directory is still there. options_.tasks is handed on as a plain pointer: the rig does not own
// it.
ServiceRig::ServiceRig(RigOptions options) : options_(std::move(options)) {
  ServiceDataSources();
  WriteHome(zel::Home(sandbox_.path()), options_);
  launcher_ = std::make_unique<ServerLauncher>(sandbox_.path());
  launcher_->Load();
  // Set before the network is created, so the hook is in place before a client can ask for a Run.
  if (options_.canStartRun) server().SetCanStartRun(options_.canStartRun);
  launcher_->CreateNetwork(options_.tasks, options_.start);
}

std::string ServiceRig::ServerLogText() const { return ReadBytes(home().Logs() / "log.txt"); }
std::string ServiceRig::UserFileBytes() const { return ReadBytes(home().Param("user.pwd")); }

int ServiceRig::RunSequence() {
  // The value is copied out under the lock and may be out of date by the time the caller looks at
  // it; a test waiting for a change has to ask again.
  std::lock_guard<zel::OwnedMutex> lock(engine().RunMutex);
  return engine().state().RunSequence;
}

bool ServiceRig::RunInProgress() {
  std::lock_guard<zel::OwnedMutex> lock(engine().RunMutex);
  return engine().state().RunInProgress;
}

int ServiceRig::QueueRows() {
  std::lock_guard<zel::OwnedMutex> lock(engine().RunMutex);
  return static_cast<int>(engine().queue().RowCount());
}

// ---- Raw client ---------------------------------------------------------------

RawClient::RawClient(int port, const std::string& from) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return;
  sockaddr_in local{};
  local.sin_family = AF_INET;
  ::inet_pton(AF_INET, from.c_str(), &local.sin_addr);
  // Binding before connecting makes the server see from as the peer address, which is how address
  // list tests pose as other clients. The local port stays 0, so the system chooses it.
  if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
    ::close(fd);
    return;
  }
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<std::uint16_t>(port));
  ::inet_pton(AF_INET, "127.0.0.1", &addr.sin_addr);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return;
  }
  // Set only after connect succeeds. The failure paths close the socket and leave fd_ at -1, which
  // connected() reports as false.
  fd_ = fd;
}

RawClient::~RawClient() { Close(); }

void RawClient::Close() {
  if (fd_ >= 0) ::close(fd_);
  // Makes a second Close, or the destructor after a Close, do nothing instead of closing a
  // descriptor number that may since belong to something else.
  fd_ = -1;
}

bool RawClient::Send(const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    // send may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns writing to a closed
    // connection into an error return; otherwise SIGPIPE could end the test process.
    ssize_t n = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

namespace {
// The steady clock does not follow changes of the system time, so these cannot stretch or cut a
// deadline.
long long Now() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}
}  // namespace

std::string RawClient::Read(std::size_t n, int timeoutMs) {
  std::string out;
  // One deadline for the whole read: bytes trickling in do not extend it.
  long long deadline = Now() + timeoutMs;
  while (out.size() < n) {
    long long left = deadline - Now();
    if (left <= 0) break;
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left)) <= 0) break;
    char buf[2048];
    // Asks for no more than is still wanted, so bytes of a following reply stay in the socket for
    // the next Read.
    ssize_t r = ::recv(fd_, buf, std::min(sizeof buf, n - out.size()), 0);
    if (r <= 0) break;
    out.append(buf, static_cast<std::size_t>(r));
  }
  return out;
}

std::string RawClient::ReadToClose(int timeoutMs, bool* closed) {
  std::string out;
  *closed = false;
  long long deadline = Now() + timeoutMs;
  while (true) {
    long long left = deadline - Now();
    if (left <= 0) return out;
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left)) <= 0) return out;
    char buf[2048];
    ssize_t r = ::recv(fd_, buf, sizeof buf, 0);
    // A reset connection counts as closed, just like an orderly end.
    if (r <= 0) {
      *closed = true;
      return out;
    }
    out.append(buf, static_cast<std::size_t>(r));
  }
}

bool RawClient::QuietFor(int ms) {
  pollfd p{fd_, POLLIN, 0};
  // poll also wakes when the peer closes, so 0 means neither data nor a close arrived in that
  // time.
  return ::poll(&p, 1, ms) == 0;
}

std::string RawClient::Login(const std::string& user, const std::string& password) {
  if (!Send(LoginRequest(user, password))) return "";
  return Read(10);
}

std::string RawClient::Exchange(const std::string& request, int timeoutMs) {
  if (!Send(request)) return "";
  // Header and rest each get the full timeoutMs. A short header is returned as it came, so the
  // caller can see how much arrived.
  std::string header = Read(10, timeoutMs);
  if (header.size() < 10) return header;
  std::size_t length =
      (static_cast<unsigned char>(header[8]) << 8) | static_cast<unsigned char>(header[9]);
  // The length counts the header itself: 00 2A is 42, which leaves 32 bytes to read.
  if (length <= 10) return header;
  return header + Read(length - 10, timeoutMs);
}

}  // namespace zeltest
