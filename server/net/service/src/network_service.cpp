// The listener, the login and the Session threads: see network_service.h.
#include "zel/net/network_service.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "zel/catalogue/home.h"
#include "zel/catalogue/server_log.h"
#include "zel/engine/run_driver.h"
#include "zel/fields.h"
#include "zel/fd.h"
#include "zel/fs_name.h"
#include "zel/gbk.h"
#include "zel/net/client_addresses.h"
#include "zel/net/users.h"
#include "zel/profile.h"
#include "zel/protocol/protocol.h"
#include "zel/tls/tls.h"

namespace zel {
namespace {

using namespace protocol;

// The listener's wait for a connection; also the most a stop waits for it.
constexpr int kAcceptPollMs = 5000;
// Once a request has begun, the rest of it must come within this time; a
// client library sends each request with one call, so only a broken peer
// ever waits here.
constexpr int kRequestRestTimeoutMs = 30000;

// A steady clock, so a change of the system time neither shortens nor lengthens a deadline.
long long NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Closed once, never retried: after EINTR the descriptor is already gone, and
// its number may belong to another thread's new one.
void CloseFd(int fd) { UniqueFd(fd).Reset(); }

}  // namespace

// Returns an empty string when TLS is off or its context is ready, otherwise the reason why there
// is no context.
std::string ReadTlsConfig(const Home& home, NetworkServiceConfig& config) {
  Profile settings;
  settings.Load(home.SettingsFile());
  const int mode = settings.GetInt("tls", "mode", kTlsOff);
  // A number other than the two known modes counts as off.
  config.tlsMode = mode == kTlsOffered || mode == kTlsRequired ? mode : kTlsOff;
  config.tls.reset();
  if (config.tlsMode == kTlsOff) return "";
  const std::string cert(Trim(settings.Get("tls", "certfile")));
  std::string key(Trim(settings.Get("tls", "keyfile")));
  if (cert.empty()) return "[tls] mode is set but certfile is not";
  // One file may hold both the certificate and the key.
  if (key.empty()) key = cert;
  auto inHome = [&](const std::string& f) { return (home.dir() / FsPath(f)).string(); };
  std::string error;
  config.tls = tls::Context::ForServer(inHome(cert), inHome(key), &error);
  return config.tls ? "" : error;
}

int StartNetworkLayer() { return 0; }
void StopNetworkLayer() {}

NetworkService::NetworkService(HandlerParts parts, ServerLog& log,
                               const ClientAddressList& addresses, NetworkServiceConfig config)
    : parts_(std::move(parts)),
      log_(log),
      addresses_(addresses),
      config_(std::move(config)),
      throttle_(config_.throttle) {
  // A reader given by the caller is kept. Otherwise one is made here if its parts are present;
  // groupVariables_ owns it and parts_ only points to it.
  if (!parts_.groupVariables && parts_.variables && parts_.catalogue && parts_.driver) {
    groupVariables_ = std::make_unique<GroupVariableReader>(*parts_.catalogue, *parts_.variables,
                                                            parts_.driver->engine());
    parts_.groupVariables = groupVariables_.get();
  }
}

NetworkService::~NetworkService() {
  // The order matters: with the listener joined no new connection can be added while CloseSessions
  // empties the list, and the pipe is closed last because the connection threads poll it.
  Stop();
  CloseSessions();
  for (int& fd : wakePipe_) {
    if (fd >= 0) CloseFd(fd);
    fd = -1;
  }
}

void NetworkService::Log(const std::string& message) {
  log_.AddServerLog(config_.logUser, message);
}

// ---- Start and stop ---------------------------------------------------------

int NetworkService::Start() {
  if (started_) return kListenerNotStarted;
  // A pipe left by a Start whose thread could not be created is used again. It is non-blocking so
  // that the write in Stop cannot hang on a full pipe.
  if (wakePipe_[0] < 0 && ::pipe2(wakePipe_, O_CLOEXEC | O_NONBLOCK) != 0) {
    wakePipe_[0] = wakePipe_[1] = -1;
    return kListenerNotStarted;
  }
  try {
    listener_ = std::thread(&NetworkService::ListenerLoop, this);
  } catch (...) {
    return kListenerNotStarted;
  }
  started_ = true;
  std::unique_lock<std::mutex> lock(readyMutex_);
  // Waits until the attempt to listen is over, whether it worked or not. The return value
  // therefore says that the thread runs; a failed bind shows in listenProblem_ and listening_.
  readyCv_.wait(lock, [this] { return ready_; });
  return kListenerStarted;
}

int NetworkService::Stop() {
  if (!started_) return 0;
  stop_.store(1);
  if (wakePipe_[1] >= 0) {
    char c = 1;
    // WaitOrStop polls the pipe without reading it, so this one byte wakes each waiting thread and
    // also ends later waits.
    ssize_t n = ::write(wakePipe_[1], &c, 1);
    (void)n;  // a full pipe is already awake
  }
  if (listener_.joinable()) listener_.join();
  return 0;
}

// Returns 1 when fd is readable or has an error or hangup for the next read to find, 0 on timeout,
// -1 when the poll fails or fd is invalid, and -2 on a stop. A negative timeout waits without
// limit. The deadline is fixed once, so signals that interrupt the poll do not lengthen the wait.
int NetworkService::WaitOrStop(int fd, int timeoutMs) {
  long long deadline = timeoutMs < 0 ? -1 : NowMs() + timeoutMs;
  while (true) {
    if (stop_.load()) return -2;
    int wait = -1;
    if (deadline >= 0) {
      long long left = deadline - NowMs();
      wait = left < 0 ? 0 : static_cast<int>(left);
    }
    pollfd p[2] = {{fd, POLLIN, 0}, {wakePipe_[0], POLLIN, 0}};
    int r = ::poll(p, 2, wait);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return -1;
    // Tested before fd, so a stop wins over data that is ready at the same time.
    if (p[1].revents) return -2;
    if (r == 0) return 0;
    if (p[0].revents & POLLNVAL) return -1;
    return 1;
  }
}

// ---- Listener ---------------------------------------------------------------

void NetworkService::SetListenProblem(int err) {
  const std::string address = config_.bindAddress.empty() ? "0.0.0.0" : config_.bindAddress;
  std::lock_guard<std::mutex> lock(readyMutex_);
  listenProblem_ = "cannot listen on " + address + ":" + std::to_string(config_.port) + ": " +
                   std::strerror(err);
}

int NetworkService::CreateListeningSocket() {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) {
    // Saved first, since the calls in Log may change errno.
    const int err = errno;
    Log("socket error[" + std::to_string(err) + "]");
    SetListenProblem(err);
    return -1;
  }
  // A restarted server must not wait for the old connections' TIME_WAIT.
  int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<std::uint16_t>(config_.port));
  addr.sin_addr.s_addr = htonl(INADDR_ANY);
  int rc = 0;
  // A bad address, like a bad port below, is turned into EINVAL so that it takes the same path as
  // a failed bind: logged, kept as the listen problem, socket closed.
  if (!config_.bindAddress.empty() &&
      ::inet_pton(AF_INET, config_.bindAddress.c_str(), &addr.sin_addr) != 1) {
    errno = EINVAL;
    rc = -1;
  }
  // Without this test the 16-bit cast above would wrap: port 65537 would listen on 1.
  if (rc == 0 && (config_.port < 0 || config_.port > 65535)) {
    errno = EINVAL;
    rc = -1;
  }
  if (rc == 0) rc = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  if (rc != 0) {
    const int err = errno;
    Log("bind error[" + std::to_string(err) + "]");
    SetListenProblem(err);
    CloseFd(fd);
    return -1;
  }
  // The system's largest backlog: a burst of connects waits in the queue
  // instead of timing out while the listener hands connections on.
  if (::listen(fd, SOMAXCONN) != 0) {
    const int err = errno;
    Log("listen error[" + std::to_string(err) + "]");
    SetListenProblem(err);
    CloseFd(fd);
    return -1;
  }
  // Port 0 lets the system choose a port, so the real number is asked for after the bind.
  sockaddr_in bound{};
  socklen_t len = sizeof bound;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &len) == 0)
    boundPort_.store(ntohs(bound.sin_port));
  return fd;
}

void NetworkService::ListenerLoop() {
  const int lfd = OpenListener();
  if (lfd < 0) return;
  while (stop_.load() == 0) {
    // Finished threads are joined once per round, so they wait for the next connection or at most
    // about kAcceptPollMs.
    ReapSessions();
    int w = WaitOrStop(lfd, kAcceptPollMs);
    if (w == -2) break;
    if (w < 0) std::this_thread::sleep_for(std::chrono::milliseconds(100));  // no busy loop
    if (w <= 0) continue;
    AcceptConnection(lfd);
  }
  listening_.store(false);
  CloseFd(lfd);
}

int NetworkService::OpenListener() {
  const int lfd = CreateListeningSocket();
  if (lfd >= 0) {
    Log("服务器监听启动!");
    // Set before ready_, so it is already valid when Start returns.
    listening_.store(true);
  }
  {
    std::lock_guard<std::mutex> lock(readyMutex_);
    // Set on failure too, otherwise Start would wait for ever.
    ready_ = true;
  }
  readyCv_.notify_all();
  return lfd;
}

void NetworkService::AcceptConnection(int lfd) {
  // Each path gives this permit back once: the failure paths below do it here, and after a
  // successful start ConnectionLoop does it on the new thread.
  ListenerSemaphore.acquire();
  sockaddr_in peer{};
  socklen_t len = sizeof peer;
  // The listening socket is non-blocking, so a client that left between the poll and this call
  // gives an error instead of stalling the listener. On Linux the accepted socket does not inherit
  // that flag.
  int fd = ::accept4(lfd, reinterpret_cast<sockaddr*>(&peer), &len, SOCK_CLOEXEC);
  if (fd < 0) {
    ListenerSemaphore.release();
    return;
  }
  char text[INET_ADDRSTRLEN] = {0};
  ::inet_ntop(AF_INET, &peer.sin_addr, text, sizeof text);
  const std::string address = text;
  // Before any byte is read. The reply fits any fresh socket's buffer, so
  // sending it never blocks the listener.
  if (int status = RefusalBeforeLogin(address)) {
    LogRefused(address);
    SendAll(fd, BuildStatusReply(CONNECTSERVER, status));
    CloseFd(fd);
    ListenerSemaphore.release();
    return;
  }
  Log("[" + address + "]试图连接.");
  // On false no thread has taken over, so the socket and the permit are still this method's to
  // give back. On true both belong to the thread.
  if (!StartConnection(fd, address)) {
    CloseFd(fd);
    ListenerSemaphore.release();
  }
}

// Only an early answer: the number of users can change before the login is finished, so
// EnterOnline applies maxcon again.
int NetworkService::RefusalBeforeLogin(const std::string& address) const {
  // The count first: 3001 wins over 3000.
  if (online_.Count() >= config_.maxcon) return STATUS_TOO_MANY;
  if (!addresses_.IsClientAddressAllowed(address)) return STATUS_IP_REFUSED;
  return 0;
}

void NetworkService::LogRefused(const std::string& address) {
  int unlogged = 0;
  if (!refusals_.Note(address, &unlogged)) return;
  Log("[" + address + "]试图连接.");
  if (unlogged > 0) Log("[" + address + "]另有" + std::to_string(unlogged) + "次连接被拒绝.");
}

bool NetworkService::ReceiveLoginRequest(Stream& stream, std::string& message) {
  // One deadline covers both the wait and the receive: if the first byte comes after 2 s, the rest
  // has 2 s less than the full limit.
  const long long deadline = NowMs() + kLoginRequestTimeoutMs;
  if (WaitOrStop(stream.fd(), kLoginRequestTimeoutMs) != 1) return false;
  long long left = deadline - NowMs();
  IoStatus st = ReceiveMessage(stream, message, left < 0 ? 0 : static_cast<int>(left));
  // A request that is late, broken or too short gets no reply; Login just ends the connection.
  return st == IoStatus::kOk && message.size() >= kConnectServerLength;
}

// An empty optional means that the service is stopping and the password was not checked.
std::optional<NetworkLogin> NetworkService::VerifyLogin(const std::string& name,
                                                        const std::string& password) {
  NetworkLogin r;
  std::string refusal;
  {
    verifications_.acquire();
    // Gives the permit back on each way out of the block, including the early return and an
    // exception from the check.
    struct Release {
      std::counting_semaphore<kMaxConcurrentVerifications>& s;
      ~Release() { s.release(); }
    } release{verifications_};
    // Tested after the acquire, because a stop may have come while this thread queued for a
    // permit.
    if (stop_.load()) return std::nullopt;
    r = parts_.users->CheckNetworkLogin(name, password, &refusal);
  }
  if (!refusal.empty()) Log(refusal);
  return r;
}

bool NetworkService::EnterOnline(Stream& stream, const std::string& address,
                                 const std::string& name) {
  // This result is the one that counts. The earlier looks at the count and the name may be
  // outdated, for instance when two logins with the same name were verified at the same time.
  switch (online_.TryAdd(OnlineEntry{address, name, stream.fd()}, config_.maxcon)) {
    case OnlineList::AddResult::kFull:
      SendAll(stream, BuildStatusReply(CONNECTSERVER, STATUS_TOO_MANY));
      return false;
    case OnlineList::AddResult::kUserOnline:
      SendAll(stream, BuildStatusReply(CONNECTSERVER, STATUS_ALREADY_ONLINE));
      return false;
    case OnlineList::AddResult::kAdded:
      break;
  }
  return true;
}

bool NetworkService::Login(Stream& stream, const std::string& address, std::string& user) {
  const int fd = stream.fd();
  std::string message;
  if (!ReceiveLoginRequest(stream, message)) return false;
  WireResult<ConnectServerRequest> req = ParseConnectServer(message);
  if (!req) {
    SendAll(stream, BuildStatusReply(CONNECTSERVER, STATUS_NOT_LOGIN));
    return false;
  }
  const std::string& name = req.value.user;
  // Answers a name that is already online before the throttle and the password check are used.
  if (online_.HasUser(name)) {
    SendAll(stream, BuildStatusReply(CONNECTSERVER, STATUS_ALREADY_ONLINE));
    return false;
  }
  // Repeated failures of this address or name: a delay, then a refusal
  // that does not look at the password.
  LoginThrottle::Verdict verdict = throttle_.Check(address, name);
  if (verdict.refused) {
    int unlogged = 0;
    if (refusals_.Note(address + "-" + name, &unlogged))
      Log("[" + address + "-" + name + "]登录被暂时拒绝.");
    SendAll(stream, BuildStatusReply(CONNECTSERVER, STATUS_BAD_LOGIN));
    return false;
  }
  // The wake pipe stands in for the client's socket, so bytes from the client cannot cut the delay
  // short; only the timeout or a stop ends it.
  if (verdict.delayMs > 0 && WaitOrStop(wakePipe_[0], verdict.delayMs) == -2) return false;
  // Without a user file nobody logs in, and nobody is told why.
  std::optional<NetworkLogin> r = VerifyLogin(name, req.value.password);
  if (!r) return false;
  if (*r == NetworkLogin::kRefused) {
    // Only a refused password counts as a failure; the other results that are not an acceptance
    // leave the counts alone.
    throttle_.Failed(address, name);
    Log("[" + address + "-" + name + "]登录失败.");
    SendAll(stream, BuildStatusReply(CONNECTSERVER, STATUS_BAD_LOGIN));
    return false;
  }
  if (*r != NetworkLogin::kAccepted) return false;
  // Cleared before the online list is asked, since the password was right even if the list turns
  // out to be full.
  throttle_.Succeeded(address, name);
  if (!EnterOnline(stream, address, name)) return false;
  Log("[" + address + "-" + name + "]通过验证.");
  if (!SendAll(stream, BuildStatusReply(CONNECTSERVER, STATUS_OK))) {
    // The entry was made before the reply, so it must be taken out again or the name would stay
    // online without a Session.
    online_.RemoveBySocket(fd);
    return false;
  }
  user = name;
  return true;
}

// ---- Connections and Sessions -------------------------------------------------

bool NetworkService::StartConnection(int fd, const std::string& address) {
  std::lock_guard<std::mutex> lock(sessionsMutex_);
  // The lookup creates an entry of 0 for a new address, which is why both failure paths erase it
  // when it is still 0.
  int& fromAddress = pendingByAddress_[address];
  if (pendingLogins_ >= kMaxPendingLogins || fromAddress >= kMaxPendingLoginsPerAddress) {
    if (fromAddress == 0) pendingByAddress_.erase(address);
    return false;
  }
  ConnectionThread c;
  c.fd = fd;
  c.done = std::make_shared<std::atomic<bool>>(false);
  try {
    // The thread may run at once, but EndPendingLogin and CloseSessionSocket need sessionsMutex_,
    // held here. They therefore find the counts raised and the entry in sessions_.
    c.thread = std::thread(&NetworkService::ConnectionLoop, this, fd, address, c.done);
  } catch (...) {
    if (fromAddress == 0) pendingByAddress_.erase(address);
    return false;
  }
  pendingLogins_ += 1;
  fromAddress += 1;
  sessions_.push_back(std::move(c));
  return true;
}

void NetworkService::EndPendingLogin(const std::string& address) {
  std::lock_guard<std::mutex> lock(sessionsMutex_);
  pendingLogins_ -= 1;
  auto it = pendingByAddress_.find(address);
  // Erased at 0, so the map holds only addresses with a login under way.
  if (it != pendingByAddress_.end() && --it->second <= 0) pendingByAddress_.erase(it);
}

void NetworkService::ConnectionLoop(int fd, std::string address,
                                    std::shared_ptr<std::atomic<bool>> done) {
  // The thread has its copies: the listener may accept again.
  ListenerSemaphore.release();
  std::string user;
  bool in = false;
  std::unique_ptr<Stream> stream;
  try {
    stream = OpenStream(fd, address);
    in = stream && Login(*stream, address, user);
  } catch (...) {
    // Out of memory in the login: the connection ends.
  }
  // Reached after success, failure or an exception, so the place is given back once. It comes
  // before the Session, which may last long and must not use up a place for logins.
  EndPendingLogin(address);
  if (in) SessionLoop(*stream, address + ";" + user + ";" + std::to_string(fd));
  // Closing TLS still needs the open socket, so it comes before CloseSessionSocket, and it gets at
  // most 100 ms so that a silent client cannot hold the thread.
  if (auto* t = dynamic_cast<tls::TlsStream*>(stream.get())) t->Close(DeadlineIn(100));
  stream.reset();
  CloseSessionSocket(fd);
  // Must come last: ReapSessions joins a thread marked done while holding sessionsMutex_, and
  // CloseSessionSocket needs that same mutex.
  done->store(true);
}

// A running request can ask this through session.stillWanted. The poll has a timeout of 0 and does
// not ask for POLLIN, so it returns at once and unread data does not count as a hangup.
bool NetworkService::SessionStillWanted(int fd) {
  if (closing_.load()) return false;
  pollfd p{fd, POLLRDHUP, 0};
  int r = ::poll(&p, 1, 0);
  if (r > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL))) {
    // The client is gone: its name is free for its next login now.
    online_.RemoveBySocket(fd);
    return false;
  }
  return true;
}

std::unique_ptr<Stream> NetworkService::OpenStream(int fd, const std::string& address) {
  if (config_.tlsMode == kTlsOff || !config_.tls) return std::make_unique<PlainStream>(fd);
  // The handshake, like the login request, must come within the login's time.
  const long long deadline = MonotonicMs() + kLoginRequestTimeoutMs;
  if (WaitOrStop(fd, kLoginRequestTimeoutMs) != 1) return nullptr;
  if (tls::StartsWithTlsHandshake(fd, deadline)) {
    std::string error;
    std::unique_ptr<tls::TlsStream> t = tls::TlsStream::Accept(*config_.tls, fd, deadline, &error);
    if (!t) {
      int unlogged = 0;
      // The suffix gives failed handshakes their own entry, so they do not use up the log line of
      // the address's other refusals.
      if (refusals_.Note(address + "-tls", &unlogged))
        Log("[" + address + "]TLS握手失败: " + error);
      return nullptr;
    }
    return t;
  }
  if (config_.tlsMode == kTlsOffered) return std::make_unique<PlainStream>(fd);
  // TLS only: an older client is told it may not connect, and the log says why.
  int unlogged = 0;
  if (refusals_.Note(address + "-plain", &unlogged)) Log("[" + address + "]未加密的连接被拒绝.");
  std::string message;
  PlainStream plain(fd);
  long long left = deadline - MonotonicMs();
  // The request is read and dropped because closing a socket with unread data can reset the
  // connection and lose the reply.
  ReceiveMessage(plain, message, left < 0 ? 0 : static_cast<int>(left));
  SendAll(plain, BuildStatusReply(CONNECTSERVER, STATUS_IP_REFUSED));
  return nullptr;
}

namespace {

// The Session of a descriptor "address;user;socket".
Session SessionOfDescriptor(const std::string& descriptor) {
  std::vector<std::string> fields = GbkSplit(descriptor, ';', true);
  Session session;
  if (fields.size() > 0) session.address = fields[0];
  if (fields.size() > 1) session.user = fields[1];
  // A descriptor without a third field gives -1, which is no valid socket.
  session.socket = fields.size() > 2 ? LeadingInt(fields[2]) : -1;
  return session;
}

}  // namespace

void NetworkService::SessionLoop(Stream& stream, const std::string& descriptor) {
  Session session = SessionOfDescriptor(descriptor);
  const int fd = session.socket;
  session.stillWanted = [this, fd] { return SessionStillWanted(fd); };
  ServeRequests(stream, session);
  // SessionStillWanted may have removed the entry already. The socket is still open at this point,
  // so its number cannot belong to a newer connection yet.
  online_.RemoveBySocket(fd);
}

void NetworkService::ServeRequests(Stream& stream, const Session& session) {
  try {
    while (!closing_.load()) {
      std::string request;
      // An idle client may wait between requests without limit; only the rest of a begun request
      // is timed. CloseSessions ends the idle wait by shutting the socket down.
      if (ReceiveMessage(stream, request, kNoTimeout, kRequestRestTimeoutMs) != IoStatus::kOk)
        break;
      // Any other command, such as a second login, ends the Session without a reply.
      if (!IsSessionCommand(DecodeHeader(request.data()).command)) break;
      // A reply that cannot be sent ends the Session at its next receive.
      SendAll(stream, HandleRequest(parts_, session, request));
    }
  } catch (...) {
    // A handler that could not finish (out of memory) ends its Session only.
  }
}

void NetworkService::CloseSessionSocket(int fd) {
  std::lock_guard<std::mutex> lock(sessionsMutex_);
  for (ConnectionThread& s : sessions_) {
    // Both tests are needed: a finished entry that is not yet reaped can carry the same number as
    // a newer connection, as the system reuses descriptors.
    if (s.fd == fd && s.open) {
      // Cleared under the lock together with the close, so CloseSessions cannot shut down a number
      // that has passed to something else.
      s.open = false;
      CloseFd(fd);
      return;
    }
  }
}

void NetworkService::ReapSessions() {
  std::lock_guard<std::mutex> lock(sessionsMutex_);
  for (auto it = sessions_.begin(); it != sessions_.end();) {
    if (it->done->load()) {
      // The join is short even under the lock, as setting done is the last thing the thread does.
      if (it->thread.joinable()) it->thread.join();
      it = sessions_.erase(it);
    } else {
      ++it;
    }
  }
}

void NetworkService::CloseSessions() {
  // Ends the request loops after their current request and makes SessionStillWanted answer false.
  closing_.store(true);
  while (true) {
    std::vector<std::thread> threads;
    {
      std::lock_guard<std::mutex> lock(sessionsMutex_);
      if (sessions_.empty()) break;
      for (ConnectionThread& s : sessions_) {
        // Wakes a thread blocked in a receive but keeps the descriptor's number taken; the thread
        // closes it itself.
        if (s.open) ::shutdown(s.fd, SHUT_RDWR);
        // The threads are moved out so that they can be joined without the lock, which they need
        // in EndPendingLogin and CloseSessionSocket on their way out.
        if (s.thread.joinable()) threads.push_back(std::move(s.thread));
      }
    }
    for (std::thread& t : threads) t.join();
    std::lock_guard<std::mutex> lock(sessionsMutex_);
    // A thread that was moved out is no longer joinable, which marks the entries just joined.
    // Entries added meanwhile stay for the next round.
    sessions_.erase(std::remove_if(sessions_.begin(), sessions_.end(),
                                   [](const ConnectionThread& s) { return !s.thread.joinable(); }),
                    sessions_.end());
  }
  closing_.store(false);
}

}  // namespace zel
