// Fixtures of the run engine tests: a home directory built by hand (zel.ini,
// item and formula files), real SQLite3 data sources through an isolated
// ODBC user DSN file, a console port that records what the engine shows and
// can hold the formula worker at a status, and the objects of one server.
#pragma once

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "odbc_env.h"
#include "test_support.h"
#include "zel/catalogue/catalogue.h"
#include "zel/catalogue/server_log.h"
#include "zel/catalogue/settings.h"
#include "zel/catalogue/variables.h"
#include "zel/engine/odbc.h"
#include "zel/engine/run_driver.h"
#include "zel/engine/run_engine.h"
#include "zel/engine/run_port.h"
#include "zel/fs_name.h"
#include "zel/textfile.h"

namespace runtest {

namespace fs = std::filesystem;

// The process's ODBC user DSN file, written once before the first ODBC call:
// DSNs "zelrun" and "zelrun2" over SQLite files of their own, "zel_demo"
// over the sample's demo database file (over the test PostgreSQL server when
// RUNTEST_DEMO_ON_PG is defined), "zelpg" over that server when
// ZEL_PG_PORT is set, "zelma" over the test MariaDB server when
// ZEL_MARIADB_PORT is set, and "zelpy" over an SQLite file that a test
// writes with Python's sqlite3.
class OdbcWorld {
 public:
  static OdbcWorld& Get() {
    static OdbcWorld world;
    return world;
  }
  fs::path Db(const std::string& dsn) const { return box_.path() / (dsn + ".db"); }
  bool HavePostgres() const { return pg_; }
  bool HaveMariaDb() const { return ma_; }
  zeltest::OdbcEnv& env() { return env_; }

 private:
  OdbcWorld() : env_(box_.path()) {
    for (const char* dsn : {"zelrun", "zelrun2"}) env_.AddSqlite(dsn, Db(dsn));
    pg_ = env_.AddPostgres("zelpg");
    ma_ = env_.AddMariaDb("zelma");
    env_.AddSqlite("zelpy", Db("zelpy"));
#ifdef RUNTEST_DEMO_ON_PG
    // The sample's data source on the test PostgreSQL server.
    env_.AddPostgres("zel_demo");
#else
    env_.AddSqlite("zel_demo", Db("zel_demo"));
#endif
  }

  zeltest::Sandbox box_;
  zeltest::OdbcEnv env_;
  bool pg_ = false;
  bool ma_ = false;
};

// Runs statements on a data source (each statement a separate call).
inline void Exec(const std::string& dsn, const std::vector<std::string>& statements) {
  zel::Connection c(OdbcWorld::Get().env().ConnectText(dsn));
  for (const std::string& s : statements) c.Execute(s);
}

// Empties an SQLite data source (its file is made anew on the next connect).
inline void ResetDb(const std::string& dsn) {
  std::error_code ec;
  fs::remove(OdbcWorld::Get().Db(dsn), ec);
}

// A scalar read through ODBC.
inline std::string Query(const std::string& dsn, const std::string& select) {
  zel::Connection c(OdbcWorld::Get().env().ConnectText(dsn));
  zel::ResultSet rs(c, select);
  return rs.IsEof() ? std::string() : rs.Value(0);
}

struct ItemSpec {
  ItemSpec(std::string n, std::string s,
           std::string c = "ODBC;DSN=zelrun;UID=;PWD=", std::string d = "desc", int cols = 1)
      : name(std::move(n)),
        sql(std::move(s)),
        connect(std::move(c)),
        description(std::move(d)),
        columns(cols) {}
  std::string name;
  std::string sql;  // stored form: "~" for line breaks
  std::string connect = "ODBC;DSN=zelrun;UID=;PWD=";
  std::string description = "desc";
  int columns = 1;
  int type = 0;
  int index = 0;
  int rowsCount = 0;
  std::string rowValues;
};

struct GroupSpec {
  GroupSpec(std::string n, std::vector<ItemSpec> its = {}, std::string link = "",
            std::string exp = "")
      : name(std::move(n)),
        items(std::move(its)),
        logicLink(std::move(link)),
        formulas(std::move(exp)) {}
  std::string name;
  std::vector<ItemSpec> items;
  std::string logicLink;
  std::string formulas;  // the formula file's bytes
  bool formulaFile = true;
  std::string workbook, worksheet, word, ppt, web;
};

// A home directory written from specs.
class TestHome {
 public:
  TestHome() : dir_(box_.path() / "home") {
    for (const char* d : {"param", "group", "work", "logs"}) fs::create_directories(dir_ / d);
  }
  const fs::path& dir() const { return dir_; }

  // Keys of section global besides groupcount (threadcount, computenum, ...).
  std::map<std::string, std::string> global = {
      {"threadcount", "3"}, {"computenum", "1"}, {"replaceto0", "1"}, {"autocell", "0"}};
  // The storage text of the Variables.
  std::string variables;
  std::vector<GroupSpec> groups;

  void Write() const {
    std::string ini = "[global]\n";
    ini += "groupcount=" + std::to_string(groups.size()) + "\n";
    for (auto& [k, v] : global) ini += k + "=" + v + "\n";
    ini += "[net]\nstartnet=0\n[variable]\nvar=" + variables + "\n";
    ini += "end global!\n\n";
    for (std::size_t i = 0; i < groups.size(); ++i) {
      const GroupSpec& g = groups[i];
      ini += "[group" + std::to_string(i) + "]\ngroup_name=" + g.name +
             "\ngroup_sqlcount=" + std::to_string(g.items.size()) +
             "\ngroup_logiclink=" + g.logicLink + "\ngroup_sqlfilename=" + g.name +
             ".sql\ngroup_expfilename=" + g.name + ".exp\ngroup_workbookname=" + g.workbook +
             "\ngroup_worksheetname=" + g.worksheet + "\ngroup_wordfilename=" + g.word +
             "\ngroup_pptfilename=" + g.ppt + "\ngroup_webfilename=" + g.web + "\n";
      std::string sql;
      for (std::size_t k = 0; k < g.items.size(); ++k) {
        const ItemSpec& it = g.items[k];
        sql += "[sql" + std::to_string(k) + "]\nsql_name=" + it.name + "\nsql_odbc=" + it.connect +
               "\nsql_type=" + std::to_string(it.type) + "\nsql_index=" + std::to_string(it.index) +
               "\nsql_rowscount=" + std::to_string(it.rowsCount) + "\nsql_rowval=" + it.rowValues +
               "\nsql_descript=" + it.description + "\nsql_valcount=" + std::to_string(it.columns) +
               "\nsql_context=" + it.sql + "\n";
      }
      zel::WriteTextFile(dir_ / "group" / zel::FsPath(g.name + ".sql"), sql);
      if (g.formulaFile)
        zeltest::WriteBytes(dir_ / "group" / zel::FsPath(g.name + ".exp"), g.formulas);
    }
    zel::WriteTextFile(dir_ / "param" / "zel.ini", ini);
  }

 private:
  zeltest::Sandbox box_;
  fs::path dir_;
};

// A RunPort that records what the engine shows. Values for the value entry
// come from values; cancelValues makes the entry fail. A gate holds the
// calling thread in SetRunStatus at a chosen text until it is opened.
class TestPort : public zel::RunPort {
 public:
  void ShowMessage(const std::string& text) override {
    std::lock_guard<std::mutex> l(m_);
    messages.push_back(text);
  }
  bool AskYesNo(const std::string&) override { return true; }
  bool EnterVariableValues(const std::vector<zel::Variable*>& vars) override {
    std::lock_guard<std::mutex> l(m_);
    if (cancelValues) return false;
    for (zel::Variable* v : vars) {
      asked.push_back(v->name);
      v->value = values[v->name];
    }
    return true;
  }
  void ShowUndefinedVariables(const std::string& names) override {
    std::lock_guard<std::mutex> l(m_);
    undefined = names;
  }
  void SetRunStatus(const std::string& text) override {
    std::unique_lock<std::mutex> l(m_);
    statuses.push_back(text);
    if (!gateText.empty() && text == gateText && ++gateHits == gateAt) {
      gateHeld = true;
      cv_.notify_all();
      cv_.wait(l, [this] { return gateOpen; });
      gateHeld = false;
    }
  }
  void RunEnded() override {
    std::lock_guard<std::mutex> l(m_);
    ++ended;
  }

  // Holds the thread that shows text for the n-th time (from 1).
  void CloseGate(const std::string& text, int n = 1) {
    std::lock_guard<std::mutex> l(m_);
    gateText = text;
    gateAt = n;
    gateHits = 0;
    gateOpen = false;
  }
  bool WaitGateHeld() {
    std::unique_lock<std::mutex> l(m_);
    return cv_.wait_for(l, std::chrono::seconds(20), [this] { return gateHeld; });
  }
  void OpenGate() {
    std::lock_guard<std::mutex> l(m_);
    gateOpen = true;
    cv_.notify_all();
  }
  int Count(const std::string& status) {
    std::lock_guard<std::mutex> l(m_);
    int n = 0;
    for (const std::string& s : statuses) n += s == status;
    return n;
  }
  std::vector<std::string> Messages() {
    std::lock_guard<std::mutex> l(m_);
    return messages;
  }

  std::map<std::string, std::string> values;
  bool cancelValues = false;
  std::vector<std::string> asked;
  std::string undefined;
  std::vector<std::string> messages, statuses;
  int ended = 0;

 private:
  std::mutex m_;
  std::condition_variable cv_;
  std::string gateText;
  int gateAt = 0, gateHits = 0;
  bool gateOpen = true, gateHeld = false;
};

// The objects of one server over a TestHome, with every Group's Items loaded.
struct Server {
  explicit Server(const fs::path& dir) : home(dir), log(home), catalogue(home, port, log) {
    OdbcWorld::Get();
    zel::LoadSettings(home, settings);
    catalogue.LoadGroups(settings.groupcount);
    for (const zel::Group& g : catalogue.groups().all()) catalogue.LoadItems(g.name);
    zel::LoadVariables(home, variables);
    driver = std::make_unique<zel::RunDriver>(engine, catalogue, variables, settings, port);
  }
  ~Server() { driver.reset(); }

  void Select(const std::vector<std::string>& names) {
    for (const std::string& n : names) catalogue.SetGroupExecute(n, true);
  }
  // A console Run of the named Groups, to its end.
  zel::RunStartResult ConsoleRun(const std::vector<std::string>& names) {
    Select(names);
    zel::RunStartResult rc = driver->StartConsoleRun();
    driver->WaitRunEnd();
    return rc;
  }
  // A client's start or join; its number and channel come back.
  zel::RunStartResult ClientStart(const std::string& groups, const std::string& values,
                                  std::string& number, std::string& channel,
                                  fs::path* folder = nullptr) {
    {
      std::lock_guard<zel::OwnedMutex> l(engine.RunMutex);
      number = std::to_string(engine.DrawClientNumber());
    }
    return driver->StartOrJoinClientRun(
        groups, values, number, channel,
        zel::NetworkClientDescriptor(std::stoi(number), "127.0.0.1", "u", 7), folder);
  }
  fs::path WorkDirectory() {
    std::lock_guard<zel::OwnedMutex> l(engine.RunMutex);
    return engine.state().WorkDirectory;
  }
  int LiveWorkers() {
    std::lock_guard<zel::OwnedMutex> l(engine.RunMutex);
    return engine.state().LiveWorkerCount;
  }
  // The final status of the Item's row in the last Run.
  std::string Status(const std::string& item, int runGroup = -2) {
    for (const zel::RunQueueRow& r : driver->LastRun().rows)
      if (r[zel::kColItemName] == item &&
          (runGroup == -2 || r[zel::kColRunGroupNumber] == std::to_string(runGroup)))
        return r[zel::kColStatus];
    return "(no row)";
  }

  zel::Home home;
  zel::Settings settings;
  zel::ServerLog log;
  TestPort port;
  zel::Catalogue catalogue;
  zel::VariableList variables;
  zel::RunEngine engine;
  std::unique_ptr<zel::RunDriver> driver;
};

// The run log without its two time stamps.
inline std::string RunLogWithoutTimes(const fs::path& wd) {
  std::string log = zeltest::ReadBytes(wd / "log.txt");
  for (const char* mark : {"[Start Time]: ", "[End Time] "}) {
    std::size_t p = log.find(mark);
    if (p != std::string::npos) log.replace(p + std::string(mark).size(), 19, "T");
  }
  return log;
}

}  // namespace runtest
