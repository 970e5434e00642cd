// FTP client and result fetch of the client library.
#include "zel/client/ftp_client.h"

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdio>
#include <vector>

#include "socket_io.h"
#include "zel/fs_name.h"
#include "zel/gbk.h"
#include "zel/tls/tls.h"

namespace zel::client {

namespace {

// Bytes taken from the data connection per read. Large blocks keep the system
// calls per megabyte few; a file arrives at the speed of the service.
constexpr std::size_t kDataBlock = 256 * 1024;

// The log-on runs through a table of steps per logon type. Each step names the
// command to send (none for the greeting) and where to go on a class-2 and on
// a class-3 reply; any other class fails the log-on.
enum class LogonCommand { kNone, kUser, kPass, kAcct };
constexpr int kLoggedOn = -1;
constexpr int kLogonFailed = -2;

struct LogonStep {
  LogonCommand command;
  int onClass2;
  int onClass3;
};

// Logon type 0: direct connection, no firewall.
constexpr LogonStep kLogonType0[] = {
    {LogonCommand::kNone, 1, kLogonFailed},          // greeting
    {LogonCommand::kUser, kLoggedOn, 2},             // USER name
    {LogonCommand::kPass, kLoggedOn, 3},             // PASS password
    {LogonCommand::kAcct, kLoggedOn, kLogonFailed},  // ACCT account
};

struct LogonTable {
  const LogonStep* steps;
  int count;
};

// Indexed by logon type. Types 1 to 8 go through firewalls; the client library
// never uses them, so they are not offered.
constexpr LogonTable kLogonTables[] = {
    {kLogonType0, static_cast<int>(std::size(kLogonType0))},
};

std::string LogonCommandText(LogonCommand c, const FtpLogonParams& p) {
  switch (c) {
    case LogonCommand::kNone:
      return "";
    case LogonCommand::kUser:
      return "USER " + p.user;
    case LogonCommand::kPass:
      return "PASS " + p.password;
    case LogonCommand::kAcct:
      return "ACCT " + p.account;
  }
  return "";
}

// Names on the control connection: UTF-8 (RFC 2640).
const FsNameCodec& WireNames() {
  static const FsNameCodec codec("UTF-8");
  return codec;
}

bool HasLineBreak(const std::string& s) {
  return s.find('\r') != std::string::npos || s.find('\n') != std::string::npos;
}

// A listed name that can safely be used as a file name in the local folder and
// as the last part of the remote path.
bool IsPlainFileName(const std::string& name) {
  if (name.empty() || name == "." || name == "..") return false;
  for (unsigned char c : name)
    if (c < 0x20 || c == 0x7F || c == '/') return false;
  return !GbkContains(name, '\\');
}

}  // namespace

FtpClient::FtpClient() = default;

FtpClient::~FtpClient() { CloseControl(); }

void FtpClient::CloseControl() {
  ctrlStream_.reset();
  tls_.reset();
  dataSession_ = tls::Session();
  if (ctrl_.valid()) {
    if (interrupter_) interrupter_->Remove(ctrl_.get());
    ctrl_.Reset();
  }
  bufPos_ = bufLen_ = 0;
}

bool FtpClient::ReadLine(std::string& line) {
  line.clear();
  while (true) {
    while (bufPos_ < bufLen_) {
      char c = buf_[bufPos_++];
      if (c == '\n') {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        return true;
      }
      line.push_back(c);
      if (line.size() > kMaxReplyLineBytes) return false;  // no FTP reply
    }
    int wait = timeoutMs_;
    if (timeoutMs_ >= 0) {
      const long long left = replyDeadline_ - NowMs();
      if (left <= 0) return false;
      wait = static_cast<int>(left);
    }
    long k = ctrlStream_->Receive(buf_, sizeof buf_, protocol::DeadlineIn(wait));
    if (k <= 0) return false;
    bufPos_ = 0;
    bufLen_ = static_cast<std::size_t>(k);
  }
}

bool FtpClient::ReadReply() {
  replyClass_ = 0;
  if (!ctrl_.valid()) return false;
  // The whole reply, however many lines, within one time limit.
  replyDeadline_ = NowMs() + (timeoutMs_ < 0 ? 0 : timeoutMs_);
  std::string line;
  if (!ReadLine(line)) return false;
  lastLine_ = line;
  if (!line.empty() && line[0] >= '1' && line[0] <= '5') replyClass_ = line[0] - '0';
  if (line.size() >= 4 && line[3] == '-') {
    // A reply of several lines ends with the line that carries the same code
    // followed by a space.
    const std::string code = line.substr(0, 3);
    int lines = 1;
    while (true) {
      if (++lines > kMaxReplyLines || !ReadLine(line)) {
        replyClass_ = 0;
        return false;
      }
      lastLine_ = line;
      if (line.size() >= 4 && line[3] == ' ' && line.compare(0, 3, code) == 0) break;
    }
  }
  return true;
}

bool FtpClient::WriteCommand(const std::string& cmd) {
  if (!ctrl_.valid() || HasLineBreak(cmd)) return false;
  std::string line = cmd + "\r\n";
  return ctrlStream_->Send(line, protocol::DeadlineIn(timeoutMs_));
}

bool FtpClient::CommandWithCheck(const std::string& cmd) {
  if (!cmd.empty() && !WriteCommand(cmd)) return false;
  return ReadReply() && replyClass_ == 2;
}

bool FtpClient::LogOn(const FtpLogonParams& p) {
  CloseControl();
  if (p.logonType < 0 || p.logonType >= static_cast<int>(std::size(kLogonTables))) return false;
  in_addr addr{};
  if (!ParseDottedAddress(p.host, &addr)) return false;
  UniqueFd s = ConnectTcp(addr, p.port);
  if (!s.valid()) return false;
  ctrl_ = std::move(s);
  ctrlStream_ = std::make_unique<protocol::PlainStream>(ctrl_.get());
  host_ = p.host;
  if (interrupter_) interrupter_->Add(ctrl_.get());

  sockaddr_in peer{};
  socklen_t len = sizeof peer;
  if (::getpeername(ctrl_.get(), reinterpret_cast<sockaddr*>(&peer), &len) != 0) {
    CloseControl();
    return false;
  }
  peerAddr_ = peer.sin_addr.s_addr;

  const LogonTable& table = kLogonTables[p.logonType];
  int step = 0;
  while (step >= 0 && step < table.count) {
    const LogonStep& st = table.steps[step];
    std::string cmd = LogonCommandText(st.command, p);
    if (st.command != LogonCommand::kNone && !WriteCommand(cmd)) {
      step = kLogonFailed;
      break;
    }
    if (!ReadReply()) {
      step = kLogonFailed;
      break;
    }
    // The greeting read, TLS comes before the name and password go out.
    if (st.command == LogonCommand::kNone && replyClass_ == 2 && p.tls && !StartTls(p)) {
      step = kLogonFailed;
      break;
    }
    if (replyClass_ == 2) {
      step = st.onClass2;
    } else if (replyClass_ == 3) {
      step = st.onClass3;
    } else {
      step = kLogonFailed;
    }
  }
  if (step != kLoggedOn || (tls_ && !(CommandWithCheck("PBSZ 0") && CommandWithCheck("PROT P")))) {
    CloseControl();
    return false;
  }
  return true;
}

bool FtpClient::StartTls(const FtpLogonParams& p) {
  if (!WriteCommand("AUTH TLS") || !ReadReply() || replyClass_ != 2) return false;
  // Nothing may be left unread: what follows is the handshake.
  if (bufPos_ != bufLen_) return false;
  std::string error;
  std::unique_ptr<tls::TlsStream> t = tls::TlsStream::Connect(
      *p.tls, ctrl_.get(), p.host, protocol::DeadlineIn(timeoutMs_), &error);
  if (!t) return false;
  ctrlStream_ = std::move(t);
  tls_ = p.tls;
  return true;
}

bool FtpClient::AskForUtf8Names() {
  // Any reply will do: a service that does not know the option refuses it
  // and, serving UTF-8 names, takes them all the same.
  return WriteCommand("OPTS UTF8 ON") && ReadReply();
}

bool FtpClient::Receive(int listenFd, int fileFd) {
  // Accept the service's data connection; any other peer is turned away.
  InterruptibleFd listening(interrupter_, listenFd);
  UniqueFd data;
  std::int64_t end = NowMs() + timeoutMs_;
  while (!data.valid()) {
    std::int64_t left = end - NowMs();
    if (left < 0 || !WaitReadable(listenFd, static_cast<int>(left))) return false;
    sockaddr_in from{};
    socklen_t len = sizeof from;
    int fd = ::accept4(listenFd, reinterpret_cast<sockaddr*>(&from), &len, SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      return false;
    }
    UniqueFd accepted(fd);
    if (from.sin_family == AF_INET && from.sin_addr.s_addr == peerAddr_) data = std::move(accepted);
  }

  InterruptibleFd receiving(interrupter_, data.get());
  // Over TLS the data connection is a TLS client too. It offers the last
  // data connection's session, else the control connection's (services ask
  // for a resumed session, and a resumed handshake costs far less).
  std::unique_ptr<protocol::Stream> stream;
  tls::TlsStream* secured = nullptr;
  if (tls_) {
    tls::Session offer = std::move(dataSession_);
    if (!offer) offer = static_cast<const tls::TlsStream&>(*ctrlStream_).KeptSession();
    std::string error;
    std::unique_ptr<tls::TlsStream> t = tls::TlsStream::Connect(
        *tls_, data.get(), host_, protocol::DeadlineIn(timeoutMs_), &error, &offer);
    if (!t) return false;
    secured = t.get();
    stream = std::move(t);
  } else {
    stream = std::make_unique<protocol::PlainStream>(data.get());
  }
  // Each read waits at most timeoutMs(): a stalled service fails the file.
  bool ok = true;
  long long total = 0;
  if (!dataBlock_) dataBlock_.reset(new char[kDataBlock]);  // left unfilled
  char* block = dataBlock_.get();
  while (true) {
    long k = stream->Receive(block, kDataBlock, protocol::DeadlineIn(timeoutMs_));
    if (k == 0) break;  // the service closed: end of file
    if (k < 0) {
      ok = false;  // failed, or nothing came within the time limit
      break;
    }
    total += k;
    if (total > maxFileSize_) {
      ok = false;  // a file this long is no result file: the stream may never end
      break;
    }
    if (!WriteAll(fileFd, block, static_cast<std::size_t>(k)).ok()) {
      ok = false;
      break;
    }
  }
  if (ok && secured) {
    // The closing alert answered: a stream dropped without one takes its
    // session out of use.
    secured->Close(protocol::DeadlineIn(timeoutMs_));
    dataSession_ = secured->KeptSession();
  }
  stream.reset();
  return ok;
}

bool FtpClient::Fetch(const std::string& remotePath, const std::filesystem::path& localPath) {
  if (!ctrl_.valid() || remotePath.empty() || HasLineBreak(remotePath)) return false;
  UniqueFd file(::open(localPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  if (!file.valid()) return false;

  auto fail = [&]() {
    file.Reset();
    ::unlink(localPath.c_str());
    return false;
  };

  if (!CommandWithCheck("TYPE I")) return fail();

  sockaddr_in local{};
  socklen_t len = sizeof local;
  if (::getsockname(ctrl_.get(), reinterpret_cast<sockaddr*>(&local), &len) != 0 ||
      local.sin_family != AF_INET)
    return fail();
  UniqueFd listener(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!listener.valid()) return fail();
  local.sin_port = 0;
  if (::bind(listener.get(), reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
      ::listen(listener.get(), 5) != 0)
    return fail();
  len = sizeof local;
  if (::getsockname(listener.get(), reinterpret_cast<sockaddr*>(&local), &len) != 0) return fail();

  const unsigned char* a = reinterpret_cast<const unsigned char*>(&local.sin_addr.s_addr);
  int p = ntohs(local.sin_port);
  char port[64];
  std::snprintf(port, sizeof port, "PORT %u,%u,%u,%u,%d,%d", a[0], a[1], a[2], a[3], p / 256,
                p % 256);
  if (!CommandWithCheck(port)) return fail();

  if (!WriteCommand("RETR " + remotePath)) return fail();
  if (!ReadReply() || replyClass_ != 1) return fail();

  bool received = Receive(listener.get(), file.get());
  listener.Reset();
  bool closed = file.Close() == 0;
  if (!CommandWithCheck("") || !received || !closed) return fail();
  return true;
}

void FtpClient::LogOff() {
  if (ctrl_.valid()) WriteCommand("QUIT");
  CloseControl();
}

std::string RemoteResultPath(const std::string& remoteFolder, const std::string& name) {
  std::string path = remoteFolder + "\\" + name;
  GbkReplaceChar(path, '\\', '/');
  return path;
}

bool WantedForFileType(const std::string& name, int fileType) {
  static const char* const kKinds[] = {"datafmt.txt", "opfmt.txt", ".doc", ".xls",
                                       ".ppt",        ".html",     ".htm"};
  bool isResult = false;
  for (const char* k : kKinds)
    if (GbkFindStr(name, k) != npos) isResult = true;
  if (!isResult) return false;
  switch (fileType) {
    case 1:
      return GbkFindStr(name, ".txt") == npos;
    case 2:
      return GbkFindStr(name, "datafmt.txt") != npos;
    case 3:
      return GbkFindStr(name, "opfmt.txt") != npos;
    case 4:
      return false;
    default:
      return true;
  }
}

int ResultFetch(const std::string& host, const FtpSettings& settings, const FtpAccess& access,
                const std::string& remoteFolder, const std::string& fileList,
                const std::filesystem::path& localFolder, int fileType, ResultFetchReport* report,
                const FetchOptions& options) {
  FtpLogonParams logon;
  logon.host = host;
  logon.port = settings.port;
  logon.user = settings.account;
  logon.password = settings.password;
  logon.logonType = 0;
  logon.tls = access.tls;

  FtpClient ftp;
  ftp.setTimeoutMs(options.limits.dataStallMs);
  ftp.setMaxFileSize(options.limits.maxFileSize);
  ftp.setInterrupter(options.interrupter);
  bool loggedOn = false;
  if (settings.userLogin && !access.user.empty()) {
    FtpLogonParams own = logon;
    // Names travel in UTF-8 (RFC 2640), the user's as well.
    own.user = WireNames().ToDisk(access.user).value_or("");
    own.password = access.password;
    loggedOn = !own.user.empty() && ftp.LogOn(own);
  }
  if (!loggedOn && !ftp.LogOn(logon)) return kFetchLogonFailed;
  // Names go to the service in UTF-8 (RFC 2640).
  if (!ftp.AskForUtf8Names()) return kFetchLogonFailed;

  std::string folder = remoteFolder.substr(0, remoteFolder.find('\r'));
  std::erase(folder, '\r');
  std::erase(folder, '\n');
  std::string list = fileList;
  if (list.empty() || list.back() != '\n') list.push_back('\n');

  // The listed names are GBK; the service takes UTF-8, the local folder its own encoding.
  auto fetchOne = [&](const std::string& name) {
    std::optional<std::string> remote = WireNames().ToDisk(RemoteResultPath(folder, name));
    bool ok = remote && FsNameOk(name) && ftp.Fetch(*remote, localFolder / FsPath(name));
    if (report) (ok ? report->fetched : report->failed).push_back(name);
  };

  int result = kFetchOk;
  if (GbkFindStr(list, "log.txt\n") != npos) {
    fetchOne("log.txt");
    result = kFetchWithClientLog;
  }
  if (fileType != 4) {
    for (const std::string& name : GbkSplit(list, '\n')) {
      if (name.empty() || !WantedForFileType(name, fileType)) continue;
      if (!IsPlainFileName(name)) {
        if (report) report->refused.push_back(name);
        continue;
      }
      fetchOne(name);
    }
  }
  ftp.LogOff();
  return result;
}

int ResultFetch(const std::string& host, const FtpSettings& settings,
                const std::string& remoteFolder, const std::string& fileList,
                const std::filesystem::path& localFolder, int fileType, ResultFetchReport* report,
                const FetchOptions& options) {
  return ResultFetch(host, settings, FtpAccess{}, remoteFolder, fileList, localFolder, fileType,
                     report, options);
}

}  // namespace zel::client
