// The task tests' world, home and server: see task_rig.h.
#include "task_rig.h"

#include <algorithm>
#include <cstdlib>
#include <stdexcept>

#include "odbc_env.h"
#include "zel/catalogue/scramble.h"
#include "zel/net/passwords.h"

namespace taskstest {

namespace {

// The world a test process makes for itself: its folder with the two
// databases and the data source file naming them, removed when the process
// ends.
struct OwnWorld {
  // box is declared before env, so env is destroyed first and restores ODBCINI before the folder
  // with its file is removed.
  zeltest::Sandbox box;
  zeltest::OdbcEnv env{box.path() / "odbc"};

  OwnWorld() {
    std::string error;
    // The north rows of 2002 add up to 10 + 32 = 42 and the south row to 7, so the sum shows which
    // region was asked for.
    if (!zeltest::MakeSqliteDb(box.path() / "data.db",
                               "create table sales(year int, region text, amount int);\n"
                               "insert into sales values(2002,'north',10);\n"
                               "insert into sales values(2002,'north',32);\n"
                               "insert into sales values(2002,'south',7);\n",
                               &error))
      throw std::runtime_error("data.db: " + error);
    if (!zeltest::MakeSqliteDb(box.path() / "gate.db",
                               "create table g(x int);\ninsert into g values(1);\n", &error))
      throw std::runtime_error("gate.db: " + error);
    env.AddSqlite("zeltask_data", box.path() / "data.db");
    // The source name comes from a default World, because calling TheWorld() here would re-enter
    // the static initialisation that is building this object. The extra Timeout replaces the usual
    // 5000, so a lock on gate.db is waited for much longer than one on data.db.
    env.AddSqlite(World().gateSource, box.path() / "gate.db", {{"Timeout", "120000"}});
  }
};

}  // namespace

const World& TheWorld() {
  // The lambda runs once, on first use, even when threads race for it; if it throws, the next call
  // tries again.
  static const World world = []() -> World {
    // A helper process started by a test shares its parent's world.
    if (const char* shared = std::getenv(kSharedWorldEnv)) {
      // A sharing process makes no databases or ini file of its own: ODBCINI must already name the
      // parent's file, and an unset variable gives an empty path.
      const char* ini = std::getenv("ODBCINI");
      return World{fs::path(shared), fs::path(ini ? ini : "")};
    }
    static OwnWorld own;  // made once, outlives every use of the world
    return World{own.box.path(), own.env.IniPath()};
  }();
  return world;
}

// TheWorld() is evaluated before the base class is constructed, so the databases are set up before
// the gate uses its source.
Gate::Gate() : DatabaseGate(TheWorld().gateSource) {}

namespace {

std::string Crlf(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& l : lines) out += l + "\r\n";
  return out;
}

struct HomeItem {
  std::string name, dsn, sql;
};
struct HomeGroup {
  std::string name;
  std::vector<HomeItem> items;
};

}  // namespace

// Writes a complete home: settings, a .sql and an empty .exp file for each group, two users, the
// client list and the work and log folders. The slow group reads the gate database, so a Gate can
// hold up its run, and secret is granted to neither user.
void WriteHome(const fs::path& dir) {
  const std::vector<HomeGroup> groups = {
      {"sales",
       {{"s1", "zeltask_data",
         "select sum(amount) from sales~where year=:year and region=:region"}}},
      {"plain", {{"p1", "zeltask_data", "select 42"}}},
      {"slow", {{"g1", "zeltask_gate", "select count(*) from g"}}},
      {"secret", {{"x1", "zeltask_data", "select 1"}}},
  };
  zel::Home home(dir);
  std::vector<std::string> ini = {
      "[global]",      "groupcount=" + std::to_string(groups.size()),
      "threadcount=2", "computenum=1",
      "replaceto0=1",  "autocell=0",
      "[net]",         "startnet=1",
      "port=0",        "maxcon=5",
      "[variable]",    "var=year@1@年份@~region@0@地区@~",
      "end global!",   "",
  };
  // Groups are numbered from 0 and groupcount comes from the same list, so the four groups here
  // give sections [group0] to [group3].
  for (std::size_t i = 0; i < groups.size(); ++i) {
    const HomeGroup& g = groups[i];
    // The std::string wrappers matter: a braced list in a range-for needs one element type, and
    // bare literals beside the concatenations would not compile.
    for (const std::string& l :
         {"[group" + std::to_string(i) + "]", "group_name=" + g.name,
          "group_sqlcount=" + std::to_string(g.items.size()), std::string("group_logiclink="),
          "group_sqlfilename=" + g.name + ".sql", "group_expfilename=" + g.name + ".exp",
          std::string("group_workbookname="), std::string("group_worksheetname="),
          std::string("group_wordfilename="), std::string("group_pptfilename="),
          std::string("group_webfilename=")})
      ini.push_back(l);
    // Items go into the group's own file, so their numbering starts again at [sql0] for each
    // group, while the group sections gather in the one settings file.
    std::vector<std::string> items;
    for (std::size_t k = 0; k < g.items.size(); ++k) {
      const HomeItem& it = g.items[k];
      for (const std::string& l :
           {"[sql" + std::to_string(k) + "]", "sql_name=" + it.name,
            "sql_odbc=ODBC;DSN=" + it.dsn + ";UID=;PWD=", std::string("sql_type=0"),
            std::string("sql_index=0"), std::string("sql_rowscount=0"), std::string("sql_rowval="),
            "sql_descript=" + it.name, std::string("sql_valcount=1"), "sql_context=" + it.sql})
        items.push_back(l);
    }
    zeltest::WriteBytes(home.GroupFile(g.name + ".sql"), Crlf(items));
    zeltest::WriteBytes(home.GroupFile(g.name + ".exp"), "");
  }
  zeltest::WriteBytes(home.SettingsFile(), Crlf(ini));

  // Low cost settings keep password hashing from slowing down each test that writes a home.
  zel::PasswordPolicy fast;
  fast.hashOps = 1;
  fast.hashMemKiB = 8;
  std::string users;
  // Both users have the password pw. The group lists decide what each is granted: u gets sales,
  // plain and slow, v just plain, with a comma after each name.
  for (auto [name, groupsText] :
       {std::pair<std::string, std::string>{"u", "sales,plain,slow,"}, {"v", "plain,"}}) {
    zel::UserLine line{name, *zel::StorePassword("pw", fast),
                       zel::ScramblePassword("", zel::kRightsFactor), groupsText};
    users += zel::FormatUserLine(line) + "\r\n";
  }
  zeltest::WriteBytes(home.Param("user.pwd"), users);
  zeltest::WriteBytes(home.Param("ip.clt"), "127.0.0.1\r\n");
  fs::create_directories(home.Work());
  fs::create_directories(home.Logs());
}

namespace {

// The home is written before the server reads it.
const fs::path& WithHome(const fs::path& homeDir) {
  // Run from the constructor's initializer list, so the data sources and the home exist before
  // launcher_ is built. A home that already has its settings file is left as it is, which lets a
  // second server, or a helper process, open the same one.
  TheWorld();
  if (!fs::exists(zel::Home(homeDir).SettingsFile())) WriteHome(homeDir);
  return homeDir;
}

}  // namespace

TaskServer::TaskServer(const fs::path& homeDir, ServerOptions options)
    : options_(options), launcher_(WithHome(homeDir)) {
  launcher_.Load();
  // The flag is read at each call, so a test can change canStartRun while the server runs. The
  // callback holds this, so the object must outlive its use.
  launcher_.server().SetCanStartRun([this] { return canStartRun.load(); });
  std::function<std::string()> clock;
  if (options_.clock) clock = [c = options_.clock] { return c->Get(); };
  launcher_.OpenTaskStore(clock, options_.storeDriver);
  // The threads are only created here; StartThreads sets them going, so a test can book tasks
  // before anything polls for them.
  launcher_.CreateTaskThreads(options_.pollMs);
}

void TaskServer::StartThreads() {
  if (threads().StartExecTask() != 0 || threads().StartWaitTask() != 0)
    throw std::runtime_error("task threads cannot start");
}

void TaskServer::StopThreads() { threads().Stop(); }

// Returns the port really bound, since the settings from WriteHome ask for port 0.
int TaskServer::StartNetwork() { return launcher_.CreateNetwork().BoundPort(); }

zel::Task TaskServer::Row(const std::string& user, long long id) {
  std::vector<zel::Task> rows;
  store().ListUserTasks(user, rows);
  for (const zel::Task& t : rows)
    if (t.id == id) return t;
  return zel::Task{};
}

bool TaskServer::WaitExecfd(const std::string& user, long long id, int execfd, int timeoutMs) {
  return zeltest::WaitFor(
      [&] {
        zel::Task t = Row(user, id);
        // Row gives a default Task when the id is not found, so the id is compared too; otherwise
        // a missing row could match the awaited execfd.
        return t.id == id && t.execfd == execfd;
      },
      std::chrono::milliseconds(timeoutMs));
}

bool TaskServer::WaitRounds(int n) {
  // The target is relative: with 7 rounds done and n = 4, the wait ends at 11.
  const int target = threads().Rounds() + n;
  return zeltest::WaitFor([&] { return threads().Rounds() >= target; }, std::chrono::seconds(20));
}

int TaskServer::RunSequence() {
  // RunMutex is held for the read because a run on another thread may be changing the state.
  std::lock_guard<zel::OwnedMutex> lock(engine().RunMutex);
  return engine().state().RunSequence;
}

std::vector<fs::path> TaskServer::WorkDirectories() const {
  std::vector<fs::path> out;
  // With the error code a missing work folder gives an empty list instead of an exception.
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(home().Work(), ec))
    if (e.is_directory()) out.push_back(e.path());
  // Directory iteration has no set order; sorting makes results comparable between calls.
  std::sort(out.begin(), out.end());
  return out;
}

// The script passes through MakeSqliteDb, so it is taken as GBK and run by a separate sqlite3
// process, which waits up to 5000 ms for a lock the server holds.
void SqlOnTasks(const zel::Home& home, const std::string& script) {
  std::string error;
  if (!zeltest::MakeSqliteDb(home.Param(zel::kTaskDatabaseFile), script, &error))
    throw std::runtime_error("tasks.lst: " + error);
}

}  // namespace taskstest
