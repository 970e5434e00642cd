// The client side of the result file transfer: a small FTP client (control
// connection with a reply reader, the table-driven log-on, image-mode
// downloads over active data connections) and ResultFetch, which picks the
// listed result files that a file type asks for and fetches them.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "zel/client/client_settings.h"
#include "zel/client/interrupter.h"
#include "zel/fd.h"
#include "zel/protocol/stream.h"
#include "zel/tls/tls.h"

namespace zel::client {

// What a log-on needs. Logon type 0 (direct, no firewall) is the one the client
// library uses; the firewall fields exist for the other types, which this
// client does not offer (LogOn fails for them).
struct FtpLogonParams {
  std::string host;  // dotted IPv4 address
  int port = kDefaultFtpPort;
  std::string user;
  std::string password;
  std::string account;
  std::string firewallHost;
  std::string firewallUser;
  std::string firewallPassword;
  int firewallPort = 0;
  int logonType = 0;
  // With a context: "AUTH TLS" right after the greeting, the service's
  // certificate checked against host, then "PBSZ 0" and "PROT P" after the
  // log-on, so that the password and every data connection are encrypted.
  // A service that refuses TLS fails the log-on.
  std::shared_ptr<const tls::Context> tls;
};

// One FTP session. Made and destroyed by one fetch; not safe for concurrent
// use. Every wait (a reply, the data connection, data on it) is bounded by
// timeoutMs(), so a stalled service fails the step instead of hanging the
// caller; a whole reply must come within it too, in at most kMaxReplyLines
// lines of at most kMaxReplyLineBytes, and a file may not exceed
// maxFileSize(). With an Interrupter its sockets can be shut down from
// another thread.
class FtpClient {
 public:
  FtpClient();
  ~FtpClient();
  FtpClient(const FtpClient&) = delete;
  FtpClient& operator=(const FtpClient&) = delete;

  // Opens the control connection and logs on by the table of p.logonType.
  // False when the service cannot be reached, its greeting is not of class 2,
  // or the log-on is refused; the control connection is closed then.
  bool LogOn(const FtpLogonParams& p);

  // Downloads remotePath into localPath (created or truncated) in image mode
  // over an active data connection (PORT on the control connection's local
  // address). False when any step fails; a local file that did not arrive
  // whole is removed, so a failed file is missing rather than cut short.
  bool Fetch(const std::string& remotePath, const std::filesystem::path& localPath);
  // "OPTS UTF8 ON" (RFC 2640): file names are sent in UTF-8. True when the
  // service replied at all, whatever it said.
  bool AskForUtf8Names();

  // Sends "QUIT" (no reply awaited) and closes the control connection.
  void LogOff();

  bool connected() const { return ctrl_.valid(); }
  // The text of the last reply line read, and the first digit of its code.
  const std::string& lastReplyLine() const { return lastLine_; }
  int replyClass() const { return replyClass_; }

  int timeoutMs() const { return timeoutMs_; }
  void setTimeoutMs(int ms) { timeoutMs_ = ms; }
  long long maxFileSize() const { return maxFileSize_; }
  void setMaxFileSize(long long bytes) { maxFileSize_ = bytes; }
  void setInterrupter(Interrupter* i) { interrupter_ = i; }

 private:
  bool ReadLine(std::string& line);
  bool ReadReply();
  bool WriteCommand(const std::string& cmd);
  bool CommandWithCheck(const std::string& cmd);
  bool StartTls(const FtpLogonParams& p);
  bool Receive(int listenFd, int fileFd);
  void CloseControl();

  UniqueFd ctrl_;
  // The control connection's bytes: the socket itself, or TLS over it.
  std::unique_ptr<protocol::Stream> ctrlStream_;
  std::shared_ptr<const tls::Context> tls_;  // set once TLS is on
  // The last data connection's session, offered to the next one (a TLS 1.3
  // ticket serves one resumption).
  tls::Session dataSession_;
  std::string host_;
  unsigned peerAddr_ = 0;  // control peer, network order: the only accepted data peer
  // Line reader over the control connection.
  char buf_[4096];
  std::size_t bufPos_ = 0;
  std::size_t bufLen_ = 0;
  std::string lastLine_;
  int replyClass_ = 0;
  int timeoutMs_ = 60000;
  long long maxFileSize_ = kDefaultMaxFileSize;
  Interrupter* interrupter_ = nullptr;
  long long replyDeadline_ = 0;  // monotonic ms; the current reply's end
  // The block downloads are received into, made at the first and kept for
  // the next files.
  std::unique_ptr<char[]> dataBlock_;
};

inline constexpr std::size_t kMaxReplyLineBytes = 64 * 1024;
inline constexpr int kMaxReplyLines = 1000;

// The limits and the interrupter a fetch runs with.
struct FetchOptions {
  ClientLimits limits;
  Interrupter* interrupter = nullptr;
};

// Result codes of ResultFetch (the client exports return them as they are).
inline constexpr int kFetchOk = 0;
inline constexpr int kFetchLogonFailed = -5;
inline constexpr int kFetchWithClientLog = -7;

struct ResultFetchReport {
  std::vector<std::string> fetched;  // names that arrived whole
  std::vector<std::string> failed;   // names that were wanted but did not arrive
  std::vector<std::string> refused;  // listed names that are no plain file name
};

// Who logs in for a connection's results: the ZEL user (settings.userLogin)
// and the connection's TLS context, if it has one.
struct FtpAccess {
  std::string user;  // GBK, as the server knows the name
  std::string password;
  std::shared_ptr<const tls::Context> tls;
};

// Fetches the result files of one run from the FTP service at host.
//   remoteFolder: the reply's folder text; it ends at its first carriage
//                 return, and every CR and LF is dropped ("WORKDIR\N").
//   fileList:     the names, each preceded by a line feed.
//   localFolder:  an existing folder; the files are written into it.
//   fileType:     1 Office and web files, 2 "datafmt.txt" files, 3
//                 "opfmt.txt" files, 4 none, any other value all of them;
//                 a listed "log.txt" is always fetched.
// Returns kFetchLogonFailed when the log-on fails, kFetchWithClientLog when a
// client "log.txt" was listed (and fetched), else kFetchOk; a single file
// that fails does not change the result (report, when given, tells).
// A listed name holding a path separator, a control character, or naming
// "." or "..", is never fetched: it could write outside localFolder.
// The log-on uses the user's own name (in UTF-8) and password when
// settings.userLogin and access name a user, and the shared account of the
// settings when the service refuses that or the settings ask for it.
int ResultFetch(const std::string& host, const FtpSettings& settings, const FtpAccess& access,
                const std::string& remoteFolder, const std::string& fileList,
                const std::filesystem::path& localFolder, int fileType,
                ResultFetchReport* report = nullptr, const FetchOptions& options = {});

// The same with the shared account of the settings alone, without TLS.
int ResultFetch(const std::string& host, const FtpSettings& settings,
                const std::string& remoteFolder, const std::string& fileList,
                const std::filesystem::path& localFolder, int fileType,
                ResultFetchReport* report = nullptr, const FetchOptions& options = {});

// The remote path of a listed file: folder + "\" + name with every "\" that is
// a character of its own turned into "/" (a GBK trail byte 0x5C stays).
std::string RemoteResultPath(const std::string& remoteFolder, const std::string& name);

// True when the name is one ResultFetch would fetch for fileType (log.txt aside).
bool WantedForFileType(const std::string& name, int fileType);

}  // namespace zel::client
