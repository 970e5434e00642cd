// User data sources through the installer library (see odbc_installer.h).
#include "zel/engine/odbc_installer.h"

#include <odbcinst.h>

#include <algorithm>

#include "zel/encoding.h"
#include "zel/gbk.h"
#include "zel/mutex.h"

namespace zel {

namespace {

// The installer's configuration mode is one value for the whole process; this
// lock keeps one sequence of set mode, write, restore mode from meeting another.
Mutex& InstallerMutex() {
  // Built on the first call, and the language makes that first construction safe when several
  // threads arrive together.
  static Mutex m;
  return m;
}

// Joins up to eight installer error records with "; ", stopping at the first index that yields
// none. Callers build it inside their return statement, so it runs before their locals are
// destroyed: the lock is still held and the mode not yet restored.
std::string InstallerMessage() {
  std::string text;
  for (WORD i = 1; i <= 8; ++i) {
    DWORD code = 0;
    char msg[SQL_MAX_MESSAGE_LENGTH] = {0};
    WORD len = 0;
    RETCODE r = SQLInstallerError(i, &code, msg, sizeof msg, &len);
    if (r == SQL_NO_DATA || !SQL_SUCCEEDED(r)) break;
    if (!text.empty()) text += "; ";
    text += msg;
  }
  return text.empty() ? std::string("installer error") : text;
}

// Sets a configuration mode for the life of the object and restores the
// previous one: ODBC_USER_DSN for writing user entries, ODBC_BOTH_DSN for
// lookups that see user and system entries, as the driver manager's own do.
class ConfigMode {
 public:
  // The old mode has to be read before the new one is set, or the destructor would restore the
  // wrong one. Declare the object after the InstallerMutex lock, so that it is destroyed first and
  // the mode goes back under the lock.
  explicit ConfigMode(UWORD mode) {
    SQLGetConfigMode(&previous_);
    SQLSetConfigMode(mode);
  }
  ~ConfigMode() { SQLSetConfigMode(previous_); }
  ConfigMode(const ConfigMode&) = delete;
  ConfigMode& operator=(const ConfigMode&) = delete;

 private:
  // The initial value is what gets restored if SQLGetConfigMode stores nothing.
  UWORD previous_ = ODBC_BOTH_DSN;
};

// Takes GBK names, looks them up as UTF-8 and returns the value in GBK. A missing entry, an empty
// value and an empty name all give an empty string.
std::string ProfileValue(std::string_view section, std::string_view key, const char* file) {
  const std::string s = GbkToUtf8(section), k = GbkToUtf8(key);
  if (s.empty() || k.empty()) return {};
  char value[1024] = {0};
  int n = 0;
  {
    MutexLock lock(InstallerMutex());
    ConfigMode mode(ODBC_BOTH_DSN);
    n = SQLGetPrivateProfileString(s.c_str(), k.c_str(), "", value, sizeof value, file);
  }
  if (n <= 0) return {};
  // n is positive here, and the cap keeps the view inside the buffer: a reported length of 1500 is
  // cut to 1023.
  return Utf8ToGbk(std::string_view(value, std::min<std::size_t>(n, sizeof value - 1)));
}

// Returns false so that a failing path can set the text and return in one statement; error may be
// null.
bool Report(std::string* error, std::string text) {
  if (error) *error = std::move(text);
  return false;
}

bool KeyIs(const std::string& key, const char* name) { return AsciiIEquals(key, name); }

}  // namespace

bool AddUserDataSource(std::string_view name, std::string_view driver,
                       const std::vector<std::pair<std::string, std::string>>& attributes,
                       std::string* error) {
  const std::string dsn(name), drv(driver);
  if (dsn.empty()) return Report(error, "no data source name");
  MutexLock lock(InstallerMutex());
  ConfigMode mode(ODBC_USER_DSN);
  // Replace, not merge: keys of an older entry must not survive.
  SQLRemoveDSNFromIni(dsn.c_str());
  if (!SQLWriteDSNToIni(dsn.c_str(), drv.c_str())) return Report(error, InstallerMessage());
  for (const auto& [key, value] : attributes) {
    // The DSN is already the section name and SQLWriteDSNToIni has written the driver, so a Driver
    // entry in the list must not replace it. An entry such as "=x" parses to an empty key and is
    // skipped.
    if (KeyIs(key, "DSN") || KeyIs(key, "Driver") || key.empty()) continue;
    if (!SQLWritePrivateProfileString(dsn.c_str(), key.c_str(), value.c_str(), "odbc.ini"))
      return Report(error, InstallerMessage());
  }
  return true;
}

bool RemoveUserDataSource(std::string_view name, std::string* error) {
  const std::string dsn(name);
  MutexLock lock(InstallerMutex());
  ConfigMode mode(ODBC_USER_DSN);
  // Here a failed removal is reported, whereas AddUserDataSource ignores it because a new name has
  // nothing to remove.
  if (!SQLRemoveDSNFromIni(dsn.c_str())) return Report(error, InstallerMessage());
  return true;
}

// Splits NUL-separated entries until an empty one or the end of the view. For
// "DSN=a\0Server=h\0\0", i goes 0, 6, 15 and stops at the NUL there. A last entry without a NUL is
// still taken.
std::vector<std::pair<std::string, std::string>> ParseAttributeList(std::string_view attributes) {
  std::vector<std::pair<std::string, std::string>> out;
  std::size_t i = 0;
  while (i < attributes.size() && attributes[i] != '\0') {
    std::size_t end = attributes.find('\0', i);
    if (end == std::string_view::npos) end = attributes.size();
    std::string_view entry = attributes.substr(i, end - i);
    // Only the first '=' separates, so "Options=a=b" gives the value "a=b"; an entry without one
    // becomes a key with an empty value.
    std::size_t eq = entry.find('=');
    if (eq == std::string_view::npos)
      out.emplace_back(std::string(entry), std::string());
    else
      out.emplace_back(std::string(entry.substr(0, eq)), std::string(entry.substr(eq + 1)));
    i = end + 1;
  }
  return out;
}

std::string DataSourceAttribute(std::string_view name, std::string_view key) {
  return ProfileValue(name, key, "odbc.ini");
}

std::string DriverAttribute(std::string_view name, std::string_view key) {
  return ProfileValue(name, key, "ODBCINST.INI");
}

bool ConfigUserDataSource(int request, std::string_view driver, std::string_view attributes,
                          std::string* error) {
  auto list = ParseAttributeList(attributes);
  std::string dsn;
  // The key matches in any ASCII case, and with several DSN entries the last one wins, even if it
  // is empty.
  for (const auto& [key, value] : list)
    if (KeyIs(key, "DSN")) dsn = value;
  if (dsn.empty()) return Report(error, "the attribute list names no DSN");
  // No lock is held here, since the add and remove functions take InstallerMutex themselves.
  if (request == kAddUserDataSource) return AddUserDataSource(dsn, driver, list, error);
  if (request == kRemoveUserDataSource) return RemoveUserDataSource(dsn, error);
  return Report(error, "unknown installer request " + std::to_string(request));
}

}  // namespace zel
