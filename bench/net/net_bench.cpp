// Network service benchmark: for each count of CLIENTS, that many clients on
// loopback, each logged in on its own connection, each doing EXCHANGES
// GETUSERGROUPS and EXCHANGES GETGROUPVARS exchanges (alternating) against a
// started NetworkService; then the same number of clients against a plain
// loopback TCP echo that answers each request with a message of the size the
// service answered it with. Phases alternate ROUNDS times. Prints exchanges
// per second and the p50/p99 round trip of each, and their ratios; also, for
// reference, the time the two handlers take by themselves (no sockets).
//
//   zel_bench_net [CLIENTS[,CLIENTS...]] [EXCHANGES] [ROUNDS]     (5,100, 1000, 5)
//
// Exit status 0 when, for every count, the service's p50 is at most 1.5 times
// the echo's and, from 100 clients on, its p99 at most 3 times the echo's;
// else 1. With env ZEL_BENCH_TLS=1 the service also serves TLS (a certificate
// made with openssl), and the same clients' exchanges over TLS make a third
// phase: their p50 against the plain service's p50 must then be at most 1.5.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "zel/catalogue/catalogue.h"
#include "zel/catalogue/scramble.h"
#include "zel/catalogue/server_log.h"
#include "zel/catalogue/settings.h"
#include "zel/catalogue/variables.h"
#include "zel/engine/run_driver.h"
#include "support/console_run.h"
#include "zel/engine/run_port.h"
#include "zel/net/client_addresses.h"
#include "zel/net/group_variables.h"
#include "zel/net/network_service.h"
#include "zel/net/passwords.h"
#include "zel/net/users.h"
#include "zel/protocol/protocol.h"
#include "zel/gbk.h"
#include "zel/textfile.h"
#include "zel/tls/tls.h"

namespace fs = std::filesystem;
using namespace zel;

namespace {

// The steady clock does not jump when the system time is set. Its zero point is arbitrary, so only
// differences between two readings mean anything.
long long NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Gives a connected socket that the caller must close, or -1 after closing it itself when the
// connection is refused.
int Connect(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<std::uint16_t>(port));
  ::inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// One request out, one whole reply in; the reply's size, or -1.
long Exchange(protocol::Stream& s, const std::string& request) {
  // A failed send and a reply that does not arrive whole both end as -1. RunClients uses the
  // result as a success flag, while main takes it as the message size that the echo has to
  // imitate.
  if (!protocol::SendAll(s, request)) return -1;
  std::string reply;
  if (protocol::ReceiveMessage(s, reply, 10000) != protocol::IoStatus::kOk) return -1;
  return static_cast<long>(reply.size());
}

// The echo: answers each whole request with a zero-filled message of the size
// the service gives that command (the reply sizes measured beforehand).
class Echo {
 public:
  // Sets up the listener before the acceptor thread starts, so port() is valid and clients can
  // connect as soon as the object exists.
  explicit Echo(std::map<std::uint16_t, std::size_t> sizes) : sizes_(std::move(sizes)) {
    listen_ = ::socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    ::setsockopt(listen_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    // The port stays 0 in the zeroed address, which lets the system pick a free one; getsockname
    // below finds out which.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    ::inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
    ::bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(listen_, 64);
    socklen_t len = sizeof a;
    ::getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    // One thread per connection, so clients do not wait for one another in the echo's own code.
    // The loop ends when accept fails, which the destructor brings about.
    acceptor_ = std::thread([this] {
      while (true) {
        int fd = ::accept(listen_, nullptr, nullptr);
        if (fd < 0) return;
        threads_.emplace_back([this, fd] { Serve(fd); });
      }
    });
  }
  // The shutdown wakes the acceptor out of its blocking accept. It is joined first, since it may
  // still be adding to threads_; after that the list is stable and its threads can be joined.
  // Those end when their clients disconnect, so the client sockets must be closed before the Echo
  // is destroyed.
  ~Echo() {
    ::shutdown(listen_, SHUT_RDWR);
    ::close(listen_);
    acceptor_.join();
    for (std::thread& t : threads_) t.join();
  }
  int port() const { return port_; }

 private:
  // Serves one connection until the client closes it or an exchange fails, then closes its
  // descriptor.
  void Serve(int fd) {
    std::string request;
    while (protocol::ReceiveMessage(fd, request, protocol::kNoTimeout, 10000) ==
           protocol::IoStatus::kOk) {
      protocol::MessageHeader h = protocol::DecodeHeader(request.data());
      // Both commands the clients send are already keys of the map, so this lookup inserts
      // nothing. That matters because all serving threads share the map without a lock. The size
      // must cover at least a header, which is written into the start of the reply.
      std::string reply(sizes_[h.command], '\0');
      // The length field counts the whole message, header included, and has 16 bits, so a reply
      // can be at most 65,535 bytes. The other header fields go back as they came.
      h.length = static_cast<std::uint16_t>(reply.size());
      protocol::EncodeHeader(h, reply.data());
      if (!protocol::SendAll(fd, reply)) break;
    }
    ::close(fd);
  }

  // Filled before the acceptor starts and not changed by the serving threads.
  std::map<std::uint16_t, std::size_t> sizes_;
  int listen_ = -1;
  int port_ = 0;
  std::thread acceptor_;
  std::vector<std::thread> threads_;  // acceptor thread only, joined after it ends
};

// Result of one run of all clients. main also uses it as a sum, appending the round trips and
// adding the seconds of several rounds.
struct Phase {
  std::vector<long long> rtt;  // nanoseconds, every exchange of every client
  // Elapsed time from the common start to the end of the slowest client, not the sum over clients.
  double seconds = 0;
  bool ok = true;
};

// Every client does `exchanges` of each request on its connection at once.
Phase RunClients(const std::vector<protocol::Stream*>& fds, const std::string& a,
                 const std::string& b, int exchanges) {
  // One list per client, all created beforehand, so each thread writes to its own without a lock.
  std::vector<std::vector<long long>> per(fds.size());
  std::atomic<bool> failed{false};
  // ready and go form a starting gate: threads report in and spin until all are there. Without it
  // the first clients would run against an almost idle service while the others were still being
  // created.
  std::atomic<int> ready{0};
  std::atomic<bool> go{false};
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < fds.size(); ++i) {
    threads.emplace_back([&, i] {
      // Room for both requests of each exchange, 2,000 entries for 1,000 exchanges, reserved
      // before reporting ready so that no regrowth falls into the measured part.
      per[i].reserve(2 * exchanges);
      ready.fetch_add(1);
      while (!go.load()) std::this_thread::yield();
      for (int k = 0; k < exchanges; ++k) {
        for (const std::string* req : {&a, &b}) {
          long long t0 = NowNs();
          if (Exchange(*fds[i], *req) < 0) {
            // The failing client stops alone and the others finish their work; the flag is looked
            // at after all have been joined.
            failed = true;
            return;
          }
          per[i].push_back(NowNs() - t0);
        }
      }
    });
  }
  while (ready.load() < static_cast<int>(fds.size())) std::this_thread::yield();
  // Read before the gate opens, so no exchange can begin ahead of the clock.
  long long start = NowNs();
  go = true;
  for (std::thread& t : threads) t.join();
  Phase p;
  p.seconds = static_cast<double>(NowNs() - start) / 1e9;
  // The threads have been joined, so their lists can be read without further synchronisation.
  for (auto& v : per) p.rtt.insert(p.rtt.end(), v.begin(), v.end());
  p.ok = !failed;
  return p;
}

// Sorts a copy and takes the nearest rank. With 50,000 round trips, q = 0.50 gives index 25,000
// and q = 0.99 index 49,499. An empty list gives 0 instead of reading past its end.
double Percentile(std::vector<long long> v, double q) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  std::size_t i = static_cast<std::size_t>(q * static_cast<double>(v.size() - 1) + 0.5);
  return static_cast<double>(v[i]) / 1000.0;  // microseconds
}

// Writes the settings, the Items of one Group, the users and the client address list. main calls
// it before anything is loaded, since the service's parts read these files.
void WriteHome(const Home& home, int clients) {
  // maxcon is set to the total number of users, so the connection limit does not turn away a
  // client of a later count.
  std::string ini =
      "[global]\r\ngroupcount=1\r\nthreadcount=3\r\n[net]\r\nstartnet=1\r\nport=0\r\nmaxcon=" +
      std::to_string(clients) +
      "\r\n[variable]\r\nvar=year@1@year of the report@~region@0@sales region@~month@1@month@~\r\n"
      "end global!\r\n\r\n[group0]\r\ngroup_name=sales\r\ngroup_sqlcount=3\r\n"
      "group_logiclink=\r\ngroup_sqlfilename=sales.sql\r\ngroup_expfilename=sales.exp\r\n";
  WriteWholeFile(home.SettingsFile(), ini);
  std::string items;
  // Between them the three selects name :year, :region and :month, the variables defined in the
  // settings above.
  const char* sql[] = {
      "select sum(amount) from sales~where year=:year and region=:region",
      "select count(*) from sales where year=:year and month<=:month",
      "select region, sum(amount) from sales~where year=:year~group by region",
  };
  for (int i = 0; i < 3; ++i)
    items += "[sql" + std::to_string(i) + "]\r\nsql_name=s" + std::to_string(i) +
             "\r\nsql_odbc=ODBC;DSN=none;UID=;PWD=\r\nsql_context=" + sql[i] + "\r\n";
  WriteWholeFile(home.GroupFile("sales.sql"), items);
  WriteWholeFile(home.GroupFile("sales.exp"), "");
  // Low hashing costs keep the setup short, as a password is stored for each user here; logins are
  // not part of the measured exchanges.
  PasswordPolicy fast;
  fast.hashOps = 1;
  fast.hashMemKiB = 8;
  std::string users;
  for (int i = 0; i < clients; ++i) {
    // The names u0, u1 and so on and the password pw must agree with the logins in main. The list
    // includes sales, the Group whose variables the clients ask for, and is the same for each
    // user.
    UserLine l{"u" + std::to_string(i), *StorePassword("pw", fast), "",
               "sales,regions,monthly,weekly,"};
    users += FormatUserLine(l) + "\r\n";
  }
  WriteWholeFile(home.Param("user.pwd"), users);
  // Loopback is the address the clients connect from.
  WriteWholeFile(home.Param("ip.clt"), "127.0.0.1\r\n");
}

// Client counts from "5,100".
std::vector<int> ParseCounts(const char* text) {
  std::vector<int> out;
  for (const std::string& part : GbkSplit(text, ',', true)) {
    const int n = std::atoi(part.c_str());
    // One bad entry rejects the whole list, and main then prints its usage. atoi gives 0 for text
    // that is no number, so "5,x" is rejected as well.
    if (n < 1) return {};
    out.push_back(n);
  }
  return out;
}

// Results for one client count: rates in exchanges per second, the rest in microseconds. The
// prefixes s, e and t stand for service, echo and TLS, and the TLS values stay 0 when that phase
// is not run.
struct Figures {
  int clients = 0;
  double serviceRate = 0, echoRate = 0, tlsRate = 0;
  double s50 = 0, s99 = 0, e50 = 0, e99 = 0, t50 = 0, t99 = 0;
};

}  // namespace

int main(int argc, char** argv) {
  const std::vector<int> counts = ParseCounts(argc > 1 ? argv[1] : "5,100");
  const int exchanges = argc > 2 ? std::atoi(argv[2]) : 1000;
  const int rounds = argc > 3 ? std::atoi(argv[3]) : 5;
  if (counts.empty() || exchanges < 1 || rounds < 1) {
    std::fprintf(stderr, "usage: %s [CLIENTS[,CLIENTS...]] [EXCHANGES] [ROUNDS]\n", argv[0]);
    return 2;
  }
  std::string tmpl = (fs::temp_directory_path() / "zel-bench-net.XXXXXX").string();
  const char* dir = ::mkdtemp(tmpl.data());
  if (!dir) return 2;
  Home home{fs::path(dir)};
  fs::create_directories(home.Param(""));
  fs::create_directories(home.GroupFile(""));
  fs::create_directories(home.Logs());
  const char* tlsEnv = std::getenv("ZEL_BENCH_TLS");
  const bool withTls = tlsEnv && std::string(tlsEnv) == "1";
  // A user (and a place within maxcon) for every client of every count: the
  // clients of one count have gone before the next count's log in, but the
  // service may not have seen every one go yet.
  int users = 0;
  // Counts of 5 and 100 need 105 users, or 210 with TLS, where each count logs in a second set of
  // clients.
  for (int n : counts) users += (withTls ? 2 : 1) * n;
  WriteHome(home, users);

  int status = 0;
  std::vector<Figures> figures;
  {
    // The block ends the service, the log and the echo before the home folder under them is
    // deleted.
    Settings settings;
    LoadSettings(home, settings);
    zelbench::QuietPort port;
    ServerLog log(home);
    Catalogue catalogue(home, port, log);
    catalogue.LoadGroups(settings.groupcount);
    VariableList variables;
    LoadVariables(home, variables);
    RunEngine engine;
    RunDriver driver(engine, catalogue, variables, settings, port);
    UserDirectory users(home);
    ClientAddressList addresses;
    addresses.LoadClientAddresses(home);
    // Holds plain pointers to the objects around it. The service is declared after them all and is
    // therefore destroyed first, so it does not outlive anything it uses; keep that order when
    // adding a part.
    HandlerParts parts;
    parts.users = &users;
    parts.catalogue = &catalogue;
    parts.driver = &driver;
    parts.variables = &variables;
    GroupVariableReader groupVariables(catalogue, variables, engine);
    parts.groupVariables = &groupVariables;
    NetworkServiceConfig config;
    // Port 0 lets the system choose, so the bench does not collide with a running service;
    // BoundPort gives the number to connect to.
    config.port = 0;
    config.maxcon = settings.maxcon;
    config.bindAddress = "127.0.0.1";
    std::shared_ptr<const tls::Context> clientTls;
    if (withTls) {
      const std::string cert = (home.dir() / "cert.pem").string();
      const std::string key = (home.dir() / "key.pem").string();
      const std::string make =
          "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2"
          " -subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 -keyout " +
          key + " -out " + cert + " >/dev/null 2>&1";
      std::string error;
      // The order counts: the files must exist before the server context reads them, and the
      // client context needs the certificate.
      if (std::system(make.c_str()) != 0 ||
          !(config.tls = tls::Context::ForServer(cert, key, &error)) ||
          !(clientTls = tls::Context::ForClient(cert, &error))) {
        std::fprintf(stderr, "no TLS: %s\n", error.c_str());
        return 2;
      }
      // Plain and TLS clients connect to the same port below, so the service has to accept both.
      config.tlsMode = kTlsOffered;
    }
    NetworkService service(parts, log, addresses, config);
    if (service.Start() != kListenerStarted || !service.Listening()) {
      std::fprintf(stderr, "the service did not start\n");
      return 2;
    }

    // Built once and shared read-only by all client threads, so putting a request together is not
    // part of a round trip.
    const std::string groupsReq = protocol::BuildSimpleRequest(protocol::GETUSERGROUPS);
    const std::string varsReq = protocol::BuildGetGroupVars("sales").value;

    // For reference: the handlers' own time, without sockets.
    double handlerUs[2];
    {
      // Calls the handlers directly as user u0, before any client is connected. The difference
      // from the round trips measured later shows how much goes into sockets and threads.
      Session s{"127.0.0.1", "u0", 0, {}};
      const std::string* reqs[2] = {&groupsReq, &varsReq};
      for (int k = 0; k < 2; ++k) {
        const int n = 2000;
        long long t0 = NowNs();
        for (int i = 0; i < n; ++i) HandleRequest(parts, s, *reqs[k]);
        // 2,000 calls taking 4,000,000 ns together come to 2.0 us each.
        handlerUs[k] = static_cast<double>(NowNs() - t0) / n / 1000.0;
      }
    }

    // Runs on across the counts, so no user name logs in twice, even if the service has not yet
    // noticed that earlier clients left.
    int nextUser = 0;
    std::map<std::uint16_t, std::size_t> sizes;
    std::unique_ptr<Echo> echo;
    for (const int clients : counts) {
      std::vector<int> serviceFds, tlsFds;
      std::vector<std::unique_ptr<protocol::Stream>> streams;
      std::vector<protocol::Stream*> plainClients, tlsClients;
      for (int i = 0; i < (withTls ? 2 : 1) * clients; ++i) {
        // The first half of the connections is plain and the second TLS; without TLS the loop
        // stops after the plain ones.
        const bool overTls = i >= clients;
        int fd = Connect(service.BoundPort());
        if (fd < 0) return 2;
        // Switches off the delay that gathers small writes, so a short request leaves at once. The
        // echo's clients get the same setting to keep the comparison even.
        int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        std::unique_ptr<protocol::Stream> s;
        std::string error;
        if (overTls) {
          s = tls::TlsStream::Connect(*clientTls, fd, "127.0.0.1", protocol::DeadlineIn(10000),
                                      &error);
        } else {
          s = std::make_unique<protocol::PlainStream>(fd);
        }
        std::string reply;
        const std::string user = "u" + std::to_string(nextUser++);
        // s is empty when the TLS handshake failed, so it is tested before use. The login reply
        // must equal a status reply of 0 byte for byte.
        if (!s || !protocol::SendAll(*s, protocol::BuildConnectServer(user, "pw").value) ||
            protocol::ReceiveMessage(*s, reply, 10000) != protocol::IoStatus::kOk ||
            reply != protocol::BuildStatusReply(protocol::CONNECTSERVER, 0)) {
          std::fprintf(stderr, "login %s failed %s\n", user.c_str(), error.c_str());
          return 2;
        }
        (overTls ? tlsClients : plainClients).push_back(s.get());
        (overTls ? tlsFds : serviceFds).push_back(fd);
        streams.push_back(std::move(s));
      }
      // Needs a client that is already logged in, so the echo is made inside the loop at the first
      // count. Later counts keep it and its sizes, as all users have the same list.
      if (!echo) {
        sizes[protocol::GETUSERGROUPS] =
            static_cast<std::size_t>(Exchange(*plainClients[0], groupsReq));
        sizes[protocol::GETGROUPVARS] =
            static_cast<std::size_t>(Exchange(*plainClients[0], varsReq));
        echo = std::make_unique<Echo>(sizes);
      }
      std::vector<int> echoFds;
      std::vector<protocol::PlainStream> echoStreams;
      for (int i = 0; i < clients; ++i) {
        int fd = Connect(echo->port());
        int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        echoFds.push_back(fd);
        echoStreams.emplace_back(fd);
      }
      // Pointers are taken only now that echoStreams has its final size; growing the vector would
      // have moved the streams.
      std::vector<protocol::Stream*> echoClients;
      for (auto& e : echoStreams) echoClients.push_back(&e);

      Phase svc, ech, sec;
      // Echo, service and TLS take turns in each round, so changes in the machine's load spread
      // over all of them.
      for (int r = 0; r < rounds; ++r) {
        Phase e = RunClients(echoClients, groupsReq, varsReq, exchanges);
        Phase s = RunClients(plainClients, groupsReq, varsReq, exchanges);
        // Without TLS an empty Phase stands in; its ok is true and its list is empty, so the code
        // below needs no special case.
        Phase t = withTls ? RunClients(tlsClients, groupsReq, varsReq, exchanges) : Phase{};
        if (!e.ok || !s.ok || !t.ok) {
          std::fprintf(stderr, "an exchange failed\n");
          return 2;
        }
        // Round trips of all rounds are pooled and the percentiles taken over the whole, not
        // averaged per round.
        ech.rtt.insert(ech.rtt.end(), e.rtt.begin(), e.rtt.end());
        svc.rtt.insert(svc.rtt.end(), s.rtt.begin(), s.rtt.end());
        sec.rtt.insert(sec.rtt.end(), t.rtt.begin(), t.rtt.end());
        ech.seconds += e.seconds;
        svc.seconds += s.seconds;
        sec.seconds += t.seconds;
      }
      // The streams go first, while their descriptors are still open.
      streams.clear();
      // Closing these ends the echo's serving threads for this count, which its destructor later
      // waits for.
      for (int fd : echoFds) ::close(fd);
      for (int fd : serviceFds) ::close(fd);
      for (int fd : tlsFds) ::close(fd);

      // The 2 stands for the two requests of each exchange step: 5 clients, 1,000 exchanges and 5
      // rounds make 50,000.
      const double total = static_cast<double>(clients) * exchanges * 2 * rounds;
      Figures f;
      f.clients = clients;
      f.serviceRate = total / svc.seconds;
      f.echoRate = total / ech.seconds;
      f.s50 = Percentile(svc.rtt, 0.50);
      f.s99 = Percentile(svc.rtt, 0.99);
      f.e50 = Percentile(ech.rtt, 0.50);
      f.e99 = Percentile(ech.rtt, 0.99);
      if (withTls) {
        f.tlsRate = total / sec.seconds;
        f.t50 = Percentile(sec.rtt, 0.50);
        f.t99 = Percentile(sec.rtt, 0.99);
      }
      figures.push_back(f);
    }

    std::printf(
        "(GETUSERGROUPS + GETGROUPVARS) x %d per client x %d rounds; replies of %zu and "
        "%zu bytes\n",
        exchanges, rounds, sizes[protocol::GETUSERGROUPS], sizes[protocol::GETGROUPVARS]);
    std::printf("  handler time alone: GETUSERGROUPS %.1f us, GETGROUPVARS %.1f us\n", handlerUs[0],
                handlerUs[1]);
    for (const Figures& f : figures) {
      std::printf("%d clients\n", f.clients);
      std::printf("  service: %9.0f exchanges/s  p50 %7.1f us  p99 %7.1f us\n", f.serviceRate,
                  f.s50, f.s99);
      std::printf("  echo:    %9.0f exchanges/s  p50 %7.1f us  p99 %7.1f us\n", f.echoRate, f.e50,
                  f.e99);
      if (withTls)
        std::printf("  TLS:     %9.0f exchanges/s  p50 %7.1f us  p99 %7.1f us\n", f.tlsRate, f.t50,
                    f.t99);
    }
    // Targets: p50 <= 1.5 x echo for every count; p99 <= 3 x echo from 100
    // clients on (a few clients' p99 is printed only); TLS p50 <= 1.5 x plain.
    std::printf("ratios against the echo:\n");
    for (const Figures& f : figures) {
      // Echo replies have the same sizes over the same kind of connection, so the ratio shows what
      // the service adds. A p50 of 60 us against 45 us gives 1.33, within 1.50.
      const double r50 = f.s50 / f.e50, r99 = f.s99 / f.e99;
      const bool p99Counts = f.clients >= 100;
      const bool met = r50 <= 1.5 && (!p99Counts || r99 <= 3.0);
      std::printf("  %3d clients: p50 %.2f (target <= 1.50)  p99 %.2f%s  %s\n", f.clients, r50, r99,
                  p99Counts ? " (target <= 3.00)" : "", met ? "met" : "MISSED");
      // The status is only ever raised, so one missed count fails the whole run even if later ones
      // meet the target.
      if (!met) status = 1;
      if (withTls) {
        // TLS is judged against the plain service, not the echo, so this ratio shows the cost of
        // encryption alone.
        const double t = f.t50 / f.s50;
        std::printf("  %3d clients: p50 TLS / plain service %.2f (target <= 1.50)  %s\n", f.clients,
                    t, t <= 1.5 ? "met" : "MISSED");
        if (t > 1.5) status = 1;
      }
    }
    std::printf("%s\n", status == 0 ? "target met" : "target missed");
  }
  std::error_code ec;
  // The error code form does not throw, so a folder that cannot be removed does not change the
  // exit status.
  fs::remove_all(home.dir(), ec);
  return status;
}
