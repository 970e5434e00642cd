// Settings of the client library: how it reaches the FTP service that serves
// the result files. The FTP launcher scripts/zel-ftpd resolves the password and
// port in the same order with the same defaults, so both ends agree.
//
//   password: env ZEL_FTP_PASSWORD, else key "password" of section [ftp] in the
//             client settings file, else kDefaultFtpPassword.
//   port:     env ZEL_FTP_PORT, else key "port" of section [ftp], else 7908.
//   login:    env ZEL_FTP_LOGIN, else key "login" of section [ftp]: "user"
//             (the default) logs in to the FTP service with the ZEL user's own
//             name and password, and with the shared account above when the
//             service refuses that (a service that knows only the shared
//             account); "shared" uses the shared account alone.
//   TLS:      env ZEL_TLS, else key "enabled" of section [tls]: 1 encrypts the
//             server connection and the FTP transfer (AUTH TLS), 0 (the
//             default) sends them plain. The server's certificate must chain to
//             the CA file (env ZEL_TLS_CAFILE, else key "cafile" of [tls]) or,
//             without one, to the system's certificate store, and must name the
//             server's address. A server that fails the check is refused.
//   file:     env ZEL_CLIENT_CONFIG, else $XDG_CONFIG_HOME/zel/client.ini,
//             else $HOME/.config/zel/client.ini (profile format; a missing file
//             is the same as an empty one).
#pragma once

#include <filesystem>
#include <string>

namespace zel::client {

inline constexpr const char* kFtpAccount = "zel";
inline constexpr const char* kDefaultFtpPassword = "zelftp";
inline constexpr int kDefaultFtpPort = 7908;

struct FtpSettings {
  std::string account = kFtpAccount;
  std::string password = kDefaultFtpPassword;
  int port = kDefaultFtpPort;
  bool userLogin = true;  // login "user": the ZEL user's own login first
};

struct TlsSettings {
  bool enabled = false;
  std::string caFile;  // empty: the system's certificate store
};

// The limits of the library's waits and transfers, section [limits] of the
// same file, each overridden by its environment variable:
//   replytimeoutms (ZEL_REPLY_TIMEOUT_MS): the longest wait for the reply to
//       a request, a Run's included; default 14400000 (4 hours).
//   datastallms (ZEL_DATA_STALL_MS): the longest an FTP exchange may stall
//       (a reply, the data connection, the next bytes of a file); default
//       60000.
//   maxfilesize (ZEL_MAX_FILE_SIZE): the largest result file fetched, in
//       bytes; a longer one fails and is removed; default 1073741824.
// A value that is not a positive decimal number keeps the default.
inline constexpr int kDefaultReplyTimeoutMs = 4 * 3600 * 1000;
inline constexpr int kDefaultDataStallMs = 60000;
inline constexpr long long kDefaultMaxFileSize = 1LL << 30;

struct ClientLimits {
  int replyTimeoutMs = kDefaultReplyTimeoutMs;
  int dataStallMs = kDefaultDataStallMs;
  long long maxFileSize = kDefaultMaxFileSize;
};

// Reads the limits now (environment and file). Safe for concurrent use.
ClientLimits LoadClientLimits();

// The path of the client settings file as described above (it may not exist).
std::filesystem::path ClientSettingsPath();

// Reads the settings now (environment and file). Safe for concurrent use.
FtpSettings LoadFtpSettings();
TlsSettings LoadTlsSettings();

}  // namespace zel::client
