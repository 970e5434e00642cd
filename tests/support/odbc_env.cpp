/*
 * Gives a test process its own ODBC data sources and SQLite files. OdbcEnv holds the sources in
 * memory; an Add call changes its maps and then rewrites the ini file whole, while ConnectText
 * uses the credentials kept beside them. The ZEL_PG_* and ZEL_MARIADB_* variables are read at each
 * call, so they must be set before a source is added. MakeSqliteDb works apart from the class: it
 * converts a script and feeds it to a sqlite3 child process.
 */
#include "odbc_env.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <stdexcept>

#include "zel/encoding.h"

extern char** environ;

namespace fs = std::filesystem;

namespace zeltest {

namespace {

// An empty variable counts as unset, so an empty ZEL_PG_PORT leaves PostgreSQL unconfigured and an
// empty ZEL_PG_USER gives zel.
std::string Env(const char* name, const char* fallback = "") {
  const char* v = std::getenv(name);
  return v && *v ? v : fallback;
}

}  // namespace

bool PostgresConfigured(PgServer* out) {
  if (Env("ZEL_PG_PORT").empty()) return false;
  if (out) {
    out->host = Env("ZEL_PG_HOST", "127.0.0.1");
    out->port = Env("ZEL_PG_PORT");
    out->user = Env("ZEL_PG_USER", "zel");
    out->database = Env("ZEL_PG_DB", "zeltest");
    out->password = Env("ZEL_PG_PASSWORD");
  }
  return true;
}

bool MariaDbConfigured(MariaDbServer* out) {
  if (Env("ZEL_MARIADB_PORT").empty()) return false;
  if (out) {
    out->host = Env("ZEL_MARIADB_HOST", "127.0.0.1");
    out->port = Env("ZEL_MARIADB_PORT");
    out->user = Env("ZEL_MARIADB_USER", "zel");
    out->database = Env("ZEL_MARIADB_DB", "zeltest");
  }
  return true;
}

OdbcEnv::OdbcEnv(const fs::path& folder) : ini_(folder / "odbc.ini") {
  fs::create_directories(folder);
  // The old value is copied before setenv below, which may invalidate the pointer from getenv.
  // hadPrevious_ tells an empty variable from an unset one, so the destructor can restore either.
  if (const char* p = std::getenv("ODBCINI")) {
    hadPrevious_ = true;
    previous_ = p;
  }
  // The file is in place before ODBCINI names it, and if writing throws, the environment is still
  // untouched.
  Write();
  ::setenv("ODBCINI", ini_.c_str(), 1);
}

OdbcEnv::~OdbcEnv() {
  if (hadPrevious_)
    ::setenv("ODBCINI", previous_.c_str(), 1);
  else
    ::unsetenv("ODBCINI");
}

void OdbcEnv::AddSqlite(const std::string& dsn, const fs::path& databaseFile,
                        const std::map<std::string, std::string>& extra) {
  auto& s = sources_[dsn];
  s.clear();
  s["Driver"] = "SQLite3";
  s["Database"] = databaseFile.string();
  s["Timeout"] = "5000";
  // Rows are read as they are stepped to, not all at once on execute.
  s["StepAPI"] = "1";
  // Extras come last and win over the defaults above: a Timeout of 120000 passed in replaces 5000.
  for (const auto& [k, v] : extra) s[k] = v;
  users_[dsn] = "UID=;PWD=";
  Write();
}

bool OdbcEnv::AddPostgres(const std::string& dsn, const std::map<std::string, std::string>& extra) {
  PgServer pg;
  if (!PostgresConfigured(&pg)) return false;
  auto& s = sources_[dsn];
  s.clear();
  s["Driver"] = "PostgreSQL Unicode";
  s["Servername"] = pg.host;
  s["Port"] = pg.port;
  s["Database"] = pg.database;
  s["Username"] = pg.user;
  for (const auto& [k, v] : extra) s[k] = v;
  users_[dsn] = "UID=" + pg.user + ";PWD=" + pg.password;
  Write();
  return true;
}

bool OdbcEnv::AddMariaDb(const std::string& dsn) {
  MariaDbServer ma;
  if (!MariaDbConfigured(&ma)) return false;
  auto& s = sources_[dsn];
  s.clear();
  s["Driver"] = "MariaDB Unicode";
  s["Server"] = ma.host;
  s["Port"] = ma.port;
  s["Database"] = ma.database;
  s["User"] = ma.user;
  s["CharacterSet"] = "utf8mb4";
  users_[dsn] = "UID=;PWD=";
  Write();
  return true;
}

std::string OdbcEnv::ConnectText(const std::string& dsn) const {
  auto it = users_.find(dsn);
  return "DSN=" + dsn + ";" + (it == users_.end() ? std::string("UID=;PWD=") : it->second);
}

void OdbcEnv::Write() const {
  // Written beside and renamed over, so a reader never sees half a file.
  fs::path tmp = ini_;
  // The name becomes odbc.ini.tmp in the same folder, so the rename stays within one file system.
  tmp += ".tmp";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    for (const auto& [dsn, keys] : sources_) {
      out << "[" << dsn << "]\n";
      for (const auto& [k, v] : keys) out << k << "=" << v << "\n";
      out << "\n";
    }
    if (!out) throw std::runtime_error("cannot write " + tmp.string());
  }
  fs::rename(tmp, ini_);
}

std::string Utf8(const std::string& gbk) { return zel::GbkToUtf8(gbk); }
std::string GbkFromUtf8(const std::string& utf8) { return zel::Utf8ToGbk(utf8); }

std::string SqlHex(const std::string& bytes) {
  static const char digits[] = "0123456789ABCDEF";
  std::string out;
  // Byte 0xAF splits into 10 and 15, giving AF. The loop variable is unsigned because a negative
  // char would index outside digits.
  for (unsigned char b : bytes) {
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

bool MakeSqliteDb(const fs::path& path, const std::string& gbkScript, std::string* error) {
  const std::string sqlScript = Utf8(gbkScript);
  auto fail = [&](const std::string& why) {
    if (error) *error = why;
    return false;
  };
  fs::path script = path;
  script += ".script.sql";
  {
    std::ofstream out(script, std::ios::binary | std::ios::trunc);
    out << sqlScript;
    if (!out) return fail("cannot write " + script.string());
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // sqlite3 reads its statements from standard input, so the script is opened as the child's
  // descriptor 0.
  posix_spawn_file_actions_addopen(&actions, 0, script.c_str(), O_RDONLY, 0);
  std::string db = path.string();
  // A server under test may hold the database for a moment: wait for it.
  char a0[] = "sqlite3", a1[] = "-batch", a2[] = "-bail", a3[] = "-cmd", a4[] = ".timeout 5000";
  char* argv[] = {a0, a1, a2, a3, a4, db.data(), nullptr};
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, "sqlite3", &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    fs::remove(script);
    return fail("cannot start the sqlite3 command");
  }
  int status = 0;
  // A signal can interrupt the wait; without the retry, status would still hold 0, which reads as
  // success.
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  std::error_code ec;
  fs::remove(script, ec);
  // With -bail a failing statement ends sqlite3 with a nonzero status; an end by signal counts as
  // failure too.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return fail("sqlite3 failed on the script for " + db);
  return true;
}

}  // namespace zeltest
