// Resolution of the client library's FTP settings.
#include "zel/client/client_settings.h"

#include <cstdlib>

#include "zel/fields.h"
#include "zel/gbk.h"
#include "zel/profile.h"

namespace zel::client {

namespace {

// The empty text is refused here, as are signs and inner blanks: "-1", "+80" and "80 81" all fail.
bool AllDigits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// A port text counts only when it is a plain decimal number in range.
bool ParsePort(std::string_view text, int* port) {
  std::string_view t = Trim(text);
  // Five digits at most keep the value at 99999 or below, so it fits an int before the range test:
  // "70000" passes here and fails there.
  if (!AllDigits(t) || t.size() > 5) return false;
  int p = LeadingInt(t);
  if (p <= 0 || p > 65535) return false;
  *port = p;
  return true;
}

// A positive decimal number of at most 18 digits.
bool ParsePositive(std::string_view text, long long* out) {
  std::string_view t = Trim(text);
  // Eighteen digits stay below the largest 64-bit value, so the loop cannot overflow.
  if (!AllDigits(t) || t.size() > 18) return false;
  long long v = 0;
  for (char c : t) v = v * 10 + (c - '0');
  if (v <= 0) return false;
  *out = v;
  return true;
}

}  // namespace

// A variable set to an empty text counts as unset here. With no usable variable the path is empty,
// and the loaders then read no file.
std::filesystem::path ClientSettingsPath() {
  if (const char* p = std::getenv("ZEL_CLIENT_CONFIG"); p && *p) return p;
  std::filesystem::path base;
  if (const char* x = std::getenv("XDG_CONFIG_HOME"); x && *x) {
    base = x;
  } else if (const char* h = std::getenv("HOME"); h && *h) {
    base = std::filesystem::path(h) / ".config";
  } else {
    return {};
  }
  return base / "zel" / "client.ini";
}

FtpSettings LoadFtpSettings() {
  FtpSettings s;
  Profile file;
  std::filesystem::path path = ClientSettingsPath();
  if (!path.empty()) file.Load(path);

  // This variable counts even when empty: it then hides the file's password with an empty one.
  if (const char* env = std::getenv("ZEL_FTP_PASSWORD")) {
    s.password = env;
  } else if (file.Has("ftp", "password")) {
    s.password = file.Get("ftp", "password");
  }

  std::string login;
  if (const char* env = std::getenv("ZEL_FTP_LOGIN")) {
    login = env;
  } else {
    login = file.Get("ftp", "login");
  }
  // Any text but "shared" turns userLogin on, so a ZEL_FTP_LOGIN set to an empty text does too.
  s.userLogin = Trim(login) != "shared";

  int port;
  // An environment port that does not parse is passed over for the file's; if that fails as well,
  // s.port keeps its initial value.
  if (const char* env = std::getenv("ZEL_FTP_PORT"); env && ParsePort(env, &port)) {
    s.port = port;
  } else if (file.Has("ftp", "port") && ParsePort(file.Get("ftp", "port"), &port)) {
    s.port = port;
  }
  return s;
}

TlsSettings LoadTlsSettings() {
  TlsSettings s;
  Profile file;
  std::filesystem::path path = ClientSettingsPath();
  if (!path.empty()) file.Load(path);
  std::string on = file.Get("tls", "enabled");
  // A set ZEL_TLS replaces the file's value whatever it holds: "0" or an empty text turns TLS off.
  if (const char* env = std::getenv("ZEL_TLS")) on = env;
  s.enabled = Trim(on) == "1";
  if (const char* env = std::getenv("ZEL_TLS_CAFILE")) {
    s.caFile = env;
  } else {
    s.caFile = std::string(Trim(file.Get("tls", "cafile")));
  }
  return s;
}

ClientLimits LoadClientLimits() {
  ClientLimits l;
  Profile file;
  std::filesystem::path path = ClientSettingsPath();
  if (!path.empty()) file.Load(path);
  // The environment goes first, then the file, then def; a text that does not parse falls through
  // to the next. Values above max are cut to it: a reply timeout of 3000000000 becomes 2147483647,
  // so the casts to int below keep the value.
  auto read = [&file](const char* env, const char* key, long long def, long long max) {
    long long v = def;
    if (const char* e = std::getenv(env); e && ParsePositive(e, &v)) return v > max ? max : v;
    if (file.Has("limits", key) && ParsePositive(file.Get("limits", key), &v))
      return v > max ? max : v;
    return def;
  };
  const long long intMax = 2147483647;
  l.replyTimeoutMs =
      static_cast<int>(read("ZEL_REPLY_TIMEOUT_MS", "replytimeoutms", l.replyTimeoutMs, intMax));
  l.dataStallMs = static_cast<int>(read("ZEL_DATA_STALL_MS", "datastallms", l.dataStallMs, intMax));
  l.maxFileSize = read("ZEL_MAX_FILE_SIZE", "maxfilesize", l.maxFileSize, 1LL << 62);
  return l;
}

}  // namespace zel::client
