// Isolated ODBC data sources for tests: an odbc.ini of named SQLite3 data
// sources (and a PostgreSQL one when ZEL_PG_* name a server) written into a
// sandbox folder, with ODBCINI pointing at it. Needs no ODBC headers: it only
// writes files and sets the environment.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

namespace zeltest {

// The PostgreSQL server of the test run, from ZEL_PG_HOST (default 127.0.0.1),
// ZEL_PG_PORT, ZEL_PG_USER (default zel), ZEL_PG_DB (default zeltest) and the
// optional ZEL_PG_PASSWORD.
struct PgServer {
  std::string host, port, user, database, password;
};

// True when ZEL_PG_PORT is set; fills *out when given.
bool PostgresConfigured(PgServer* out = nullptr);

// Test bodies that need PostgreSQL start with this: it skips the test with a
// clear message when ZEL_PG_PORT is unset, and fails it instead when env CI is
// set (a CI run must not pass by skipping).
#define ZELTEST_REQUIRE_POSTGRES()                                                               \
  do {                                                                                           \
    if (!::zeltest::PostgresConfigured()) {                                                      \
      if (std::getenv("CI")) FAIL() << "CI is set but ZEL_PG_PORT is not: no PostgreSQL server"; \
      GTEST_SKIP() << "PostgreSQL tests skipped: ZEL_PG_PORT is unset (start one with "          \
                      "scripts/pg-test-server.sh and export ZEL_PG_HOST/PORT/USER/DB)";          \
    }                                                                                            \
  } while (0)

// The MariaDB server of the test run, from ZEL_MARIADB_HOST (default
// 127.0.0.1), ZEL_MARIADB_PORT, ZEL_MARIADB_USER (default zel) and
// ZEL_MARIADB_DB (default zeltest); scripts/mariadb-test-server.sh starts one.
struct MariaDbServer {
  std::string host, port, user, database;
};

// True when ZEL_MARIADB_PORT is set; fills *out when given.
bool MariaDbConfigured(MariaDbServer* out = nullptr);

// As ZELTEST_REQUIRE_POSTGRES, for MariaDB.
#define ZELTEST_REQUIRE_MARIADB()                                                                  \
  do {                                                                                             \
    if (!::zeltest::MariaDbConfigured()) {                                                         \
      if (std::getenv("CI")) FAIL() << "CI is set but ZEL_MARIADB_PORT is not: no MariaDB server"; \
      GTEST_SKIP() << "MariaDB tests skipped: ZEL_MARIADB_PORT is unset (start one with "          \
                      "scripts/mariadb-test-server.sh and export ZEL_MARIADB_*)";                  \
    }                                                                                              \
  } while (0)

// One process-wide user data source file. Make it before the first ODBC call
// of the test process (in main or SetUpTestSuite): the driver manager reads
// ODBCINI when it looks a data source up. Add every data source before the
// first connection that names it: the driver manager keeps the entries it has
// looked up (found or not) in a process cache, so a later change to a source
// it has already seen may go unnoticed. Only one OdbcEnv should be alive at a
// time; the destructor restores the previous ODBCINI.
class OdbcEnv {
 public:
  // Writes folder/odbc.ini (no data sources yet) and sets ODBCINI to it.
  explicit OdbcEnv(const std::filesystem::path& folder);
  ~OdbcEnv();
  OdbcEnv(const OdbcEnv&) = delete;
  OdbcEnv& operator=(const OdbcEnv&) = delete;

  // Adds (or replaces) the SQLite3 data source `dsn` over databaseFile
  // (Driver=SQLite3, Database=, Timeout=5000) and rewrites the file.
  void AddSqlite(const std::string& dsn, const std::filesystem::path& databaseFile,
                 const std::map<std::string, std::string>& extra = {});

  // Adds the PostgreSQL data source `dsn` for the server of ZEL_PG_*
  // (Driver=PostgreSQL Unicode, the database's own UTF8) with the extra
  // attributes. False, and nothing added, when ZEL_PG_PORT is unset.
  bool AddPostgres(const std::string& dsn = "zel_pg",
                   const std::map<std::string, std::string>& extra = {});

  // Adds the MariaDB data source `dsn` for the server of ZEL_MARIADB_*
  // (Driver=MariaDB Unicode, utf8mb4, the user named in the data source
  // itself). False, and nothing added, when ZEL_MARIADB_PORT is unset.
  bool AddMariaDb(const std::string& dsn = "zel_ma");

  const std::filesystem::path& IniPath() const { return ini_; }

  // The connect text "DSN=<dsn>;UID=<user>;PWD=<password>" for a data source
  // of this file (user and password of PostgreSQL data sources from ZEL_PG_*).
  std::string ConnectText(const std::string& dsn) const;

 private:
  void Write() const;

  std::filesystem::path ini_;
  std::map<std::string, std::map<std::string, std::string>> sources_;
  std::map<std::string, std::string> users_;  // dsn -> "UID=..;PWD=.." part
  bool hadPrevious_ = false;
  std::string previous_;
};

// Creates (or extends) the SQLite database at path by running sqlScript
// through the sqlite3 command line (stops at the first error). The script is
// GBK, as the tests' literals are; it is run as UTF-8, so the database holds
// real UTF-8 text, as every SQLite database does. True on success; false with
// the reason in *error otherwise.
bool MakeSqliteDb(const std::filesystem::path& path, const std::string& sqlScript,
                  std::string* error = nullptr);
// GBK text (a literal of the tests) as UTF-8, and back; a byte sequence that
// cannot be converted becomes "?".
std::string Utf8(const std::string& gbk);
std::string GbkFromUtf8(const std::string& utf8);
// The bytes as upper-case hexadecimal digits, as SQL's hex() writes them.
std::string SqlHex(const std::string& bytes);

}  // namespace zeltest
