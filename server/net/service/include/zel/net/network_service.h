// The network service: the listener thread that accepts clients, one thread
// per connection that logs it in and then serves it as its Session, and the
// OnlineList.
//
// Listener: one TCP socket on the port of setting port (all local addresses
// unless the config names one; the system's largest listen backlog), polled
// with a 5-second wait so that a stop is seen in time. Before each accept
// the listener takes ListenerSemaphore; the new connection's thread gives it
// back once it has its copy of the connection's address and socket. The
// listener itself answers only the checks made before any byte is read: the
// count against maxcon (3001) and the client address (3000). Refused
// connections are logged at most once per address and minute, with the
// number of those left out.
//
// Login, on the connection's own thread, so that a silent or slow peer holds
// up nobody but itself: the 40-byte CONNECTSERVER request within 5 seconds
// of the accept (nothing, a failed wait or a short request: closed without
// a reply); another command (3003); the user name already online (3011);
// throttling of repeated failures (see login_guard.h: a delay, then 3002
// without a check); name and password (3002; no user file: closed without a
// reply), with at most kMaxConcurrentVerifications password checks at once
// since each takes the hash's memory. Then the Session is registered (the
// count and the name are checked again in the same step), logged and
// answered with status 0. At most kMaxPendingLogins connections (and
// kMaxPendingLoginsPerAddress from one address) may be logging in at once;
// further ones are closed at once.
//
// Server log lines (under the console user's name): "服务器监听启动!",
// "socket error[%d]", "bind error[%d]", "listen error[%d]", "[%s]试图连接.",
// "[%s]另有%d次连接被拒绝.", "[%s-%s]通过验证.", "[%s-%s]登录失败." and
// "[%s-%s]登录被暂时拒绝.".
//
// Session: reads one whole request at a time (the header's length decides
// where it ends); a request with a code from 2001 to 2009 goes to its
// handler, anything else (2000 included, a length outside 10..1600, a
// closed or failed connection) ends the Session: it is removed from the
// OnlineList by its socket number and its connection closed. While its
// handler waits for a Run, the Session watches its connection: a client
// that hangs up leaves the OnlineList at once and the wait ends.
//
// Lifecycle: Start() once; Stop() ends the listener (at once) and the
// logins in progress, and leaves open Sessions serving; CloseSessions (and
// the destructor) ends every open Session's connection, ends the waits for
// Runs, and waits for the threads. A Run in progress is not waited for.
//
// Threading: Start, Stop and the destructor belong to one thread (the
// console thread); the OnlineList reads are safe from any thread.
#pragma once

#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <semaphore>
#include <string>
#include <thread>
#include <vector>

#include "zel/net/command_handlers.h"
#include "zel/net/group_variables.h"
#include "zel/net/login_guard.h"
#include "zel/net/online_list.h"
#include "zel/net/rights.h"
#include "zel/protocol/stream.h"

namespace zel::tls {
class Context;
}

namespace zel {

enum class NetworkLogin : int;

class ClientAddressList;
class Home;
class ServerLog;

struct NetworkServiceConfig {
  int port = 7612;  // setting port; 0 takes a free port (see BoundPort)
  int maxcon = 5;   // setting maxcon
  // The address to listen on; empty means all local addresses.
  std::string bindAddress;
  // The user named in the service's server log lines (the console user).
  std::string logUser = kRootUserName;
  LoginThrottleConfig throttle;
  // TLS on the same port (a request starts with 0x07, a TLS handshake with
  // 0x16, so one port tells them apart). tlsMode 0: plain only; 1: TLS and
  // plain; 2: TLS only, a plain login is answered 3000 and closed. tls holds
  // the certificate for modes 1 and 2.
  int tlsMode = 0;
  std::shared_ptr<const tls::Context> tls;
};

inline constexpr int kTlsOff = 0;
inline constexpr int kTlsOffered = 1;
inline constexpr int kTlsRequired = 2;

// Section [tls] of the home's settings file into config: mode (0, 1 or 2;
// anything else is 0), certfile and keyfile (PEM; relative to the home, the
// key defaulting to the certificate file). Empty, or why TLS is asked for
// but cannot be served (a missing or unreadable certificate or key).
std::string ReadTlsConfig(const Home& home, NetworkServiceConfig& config);

inline constexpr int kMaxPendingLogins = 128;
inline constexpr int kMaxPendingLoginsPerAddress = 16;
inline constexpr int kMaxConcurrentVerifications = 4;

// The network layer of the start-up sequence. POSIX sockets need no set-up:
// replies are sent with MSG_NOSIGNAL, so a closed peer never raises SIGPIPE.
// Kept as steps of their own so that start-up and shutdown read as the
// sequence says. StartNetworkLayer returns 0.
int StartNetworkLayer();
void StopNetworkLayer();

// Codes of NetworkService::Start.
inline constexpr int kListenerStarted = 0;
inline constexpr int kListenerNotStarted = -1;  // "网络模块不能启动!"

class NetworkService {
 public:
  // parts: what the handlers call (see command_handlers.h). log and
  // addresses must outlive the service.
  NetworkService(HandlerParts parts, ServerLog& log, const ClientAddressList& addresses,
                 NetworkServiceConfig config);
  ~NetworkService();
  NetworkService(const NetworkService&) = delete;
  NetworkService& operator=(const NetworkService&) = delete;

  // Starts the listener thread and returns once it has made its listening
  // socket or given up (the error line is then in the server log and the
  // service does not run: Listening() is false). kListenerNotStarted when
  // the thread cannot be started, or Start was called before.
  int Start();
  // The listener stop: sets the stop flag, wakes the listener and waits for
  // its thread; the listening socket is closed. Open Sessions go on. 0.
  int Stop();

  // True while the listener has its socket and has not been stopped.
  bool Listening() const { return listening_.load(); }
  // The port the listening socket is bound to (0 before Start or on failure).
  int BoundPort() const { return boundPort_.load(); }
  // After a Start whose listener did not get its socket: what failed, with
  // the address and port ("cannot listen on 0.0.0.0:7612: Address already
  // in use"); empty otherwise.
  std::string ListenProblem() const {
    std::lock_guard<std::mutex> lock(readyMutex_);
    return listenProblem_;
  }

  // The OnlineList, as the online-client screen reads it.
  const OnlineList& online() const { return online_; }

  // Ends every open Session's connection (each then removes itself), ends
  // the Sessions' waits for Runs and waits for their threads. Used by the
  // destructor; safe after Stop.
  void CloseSessions();

 private:
  struct ConnectionThread {
    int fd = -1;
    bool open = true;  // fd still belongs to the Session (guarded by sessionsMutex_)
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };

  // The listener thread: opens the listening socket, accepts until the
  // service stops, closes it.
  void ListenerLoop();
  // The listening socket, and the start-up told that listening began (or
  // failed: -1).
  int OpenListener();
  // One connection from the listening socket: refused before any byte is
  // read, or handed to its own thread.
  void AcceptConnection(int lfd);
  int CreateListeningSocket();
  void SetListenProblem(int err);
  // The login exchange on an accepted connection. True when logged in; the
  // user name is returned in user.
  bool Login(protocol::Stream& stream, const std::string& address, std::string& user);
  // Login steps. The login request, whole, within 5 seconds of the accept.
  bool ReceiveLoginRequest(protocol::Stream& stream, std::string& message);
  // The password check, among at most kMaxConcurrentVerifications at once;
  // nothing when the service stops meanwhile.
  std::optional<NetworkLogin> VerifyLogin(const std::string& name, const std::string& password);
  // Other logins ran meanwhile: the count and the name are checked again in
  // the same step as the entry. False when refused (the reply is sent).
  bool EnterOnline(protocol::Stream& stream, const std::string& address, const std::string& name);
  // The connection's stream: plain, or TLS after its handshake. nullptr when
  // the connection ends here (no handshake in time, or plain where TLS is
  // required, which is answered and logged).
  std::unique_ptr<protocol::Stream> OpenStream(int fd, const std::string& address);
  // The listener's checks before any byte is read: 0, or the refusal status.
  int RefusalBeforeLogin(const std::string& address) const;
  void LogRefused(const std::string& address);
  // Starts the connection's thread (login, then Session). False when it
  // cannot start or too many logins are in progress.
  bool StartConnection(int fd, const std::string& address);
  void ConnectionLoop(int fd, std::string address, std::shared_ptr<std::atomic<bool>> done);
  void SessionLoop(protocol::Stream& stream, const std::string& descriptor);
  // The Session's requests, each answered, until the client hangs up, sends
  // something that is no Session command, or the service closes.
  void ServeRequests(protocol::Stream& stream, const Session& session);
  void EndPendingLogin(const std::string& address);
  // A Session's wait for its Run goes on while this is true.
  bool SessionStillWanted(int fd);
  // Closes the Session's socket unless CloseSessions is shutting it down.
  void CloseSessionSocket(int fd);
  void ReapSessions();
  void Log(const std::string& message);
  // Waits up to timeoutMs for fd to be readable or the stop to be asked:
  // 1 readable, 0 time-out, -1 failure, -2 stop asked.
  int WaitOrStop(int fd, int timeoutMs);

  HandlerParts parts_;
  std::unique_ptr<GroupVariableReader> groupVariables_;  // when parts name the Variables
  ServerLog& log_;
  const ClientAddressList& addresses_;
  const NetworkServiceConfig config_;
  OnlineList online_;

  // Listener state. The stop flag is written by the console thread and read
  // by the listener; the wake pipe lets a stop cut the 5-second wait short.
  std::atomic<int> stop_{0};
  std::atomic<bool> listening_{false};
  std::atomic<int> boundPort_{0};
  int wakePipe_[2] = {-1, -1};
  std::thread listener_;
  bool started_ = false;  // console thread only
  // Start waits for the listener's socket step.
  mutable std::mutex readyMutex_;
  std::string listenProblem_;  // guarded by readyMutex_
  std::condition_variable readyCv_;
  bool ready_ = false;  // guarded by readyMutex_

  // ListenerSemaphore: taken by the listener before each accept, given back
  // by the new connection thread after it has copied its address and socket
  // (or by the listener when no thread starts).
  std::binary_semaphore ListenerSemaphore{1};

  // The connection threads. sessionsMutex_ guards sessions_, each entry's
  // open flag and the pending-login counts, so that CloseSessions never
  // shuts down a socket number that a finished Session has closed and the
  // system has handed out again.
  std::mutex sessionsMutex_;
  std::vector<ConnectionThread> sessions_;
  int pendingLogins_ = 0;
  std::map<std::string, int> pendingByAddress_;
  // Set by CloseSessions: Sessions stop waiting for Runs.
  std::atomic<bool> closing_{false};

  std::counting_semaphore<kMaxConcurrentVerifications> verifications_{kMaxConcurrentVerifications};
  LoginThrottle throttle_;
  RefusalLog refusals_;
};

}  // namespace zel
