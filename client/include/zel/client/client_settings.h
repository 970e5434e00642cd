// Settings of the client library: how it reaches the FTP service that serves
// the result files. The FTP launcher scripts/zel-ftpd resolves the password and
// port in the same order with the same defaults, so both ends agree.
//
//   password: env ZEL_FTP_PASSWORD, else key "password" of section [ftp] in the
//             client settings file, else kDefaultFtpPassword.
//   port:     env ZEL_FTP_PORT, else key "port" of section [ftp], else 7908.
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
};

// The path of the client settings file as described above (it may not exist).
std::filesystem::path ClientSettingsPath();

// Reads the settings now (environment and file). Safe for concurrent use.
FtpSettings LoadFtpSettings();

}  // namespace zel::client
