// The task tests' world, home and server: see task_rig.h.
#include "task_rig.h"

#include <algorithm>
#include <cstdlib>
#include <stdexcept>

#include "odbc_env.h"
#include "zel/catalogue/scramble.h"
#include "zel/net/passwords.h"

namespace taskstest {

// The static is initialised once, even when several threads call at the same moment, and what it
// points to is never freed. If the set-up throws, the static stays uninitialised and the next call
// tries again.
const World& TheWorld() {
  static World* world = []() -> World* {
    // A helper process started by a test shares its parent's world.
    if (const char* shared = std::getenv(kSharedWorldEnv)) {
      // With no ODBCINI the path is left empty; nothing is created in this branch, since the
      // parent has already made the databases.
      const char* ini = std::getenv("ODBCINI");
      return new World{fs::path(shared), fs::path(ini ? ini : "")};
    }
    auto* box = new zeltest::Sandbox();  // lives as long as the process
    auto* env = new zeltest::OdbcEnv(box->path() / "odbc");
    std::string error;
    if (!zeltest::MakeSqliteDb(box->path() / "data.db",
                               "create table sales(year int, region text, amount int);\n"
                               "insert into sales values(2002,'north',10);\n"
                               "insert into sales values(2002,'north',32);\n"
                               "insert into sales values(2002,'south',7);\n",
                               &error))
      throw std::runtime_error("data.db: " + error);
    if (!zeltest::MakeSqliteDb(box->path() / "gate.db",
                               "create table g(x int);\ninsert into g values(1);\n", &error))
      throw std::runtime_error("gate.db: " + error);
    env->AddSqlite("zeltask_data", box->path() / "data.db");
    // This two-minute wait is longer than the 20 seconds WaitExecfd allows by default, so a Run
    // held at the gate is still waiting, not failed, when a test looks at it.
    env->AddSqlite("zeltask_gate", box->path() / "gate.db", {{"Timeout", "120000"}});
    return new World{box->path(), env->IniPath()};
  }();
  return *world;
}

// The world comes first because the data source opened here is registered there. BEGIN EXCLUSIVE
// takes the lock at once, where a plain BEGIN would put it off until the first statement that
// needs it.
Gate::Gate() {
  TheWorld();
  connection_.Open("DSN=zeltask_gate;UID=;PWD=");
  connection_.Execute("BEGIN EXCLUSIVE");
}

Gate::~Gate() { Open(); }

// The flag is set before the COMMIT, so a later call or the destructor does nothing, even if the
// COMMIT threw.
void Gate::Open() {
  if (open_) return;
  open_ = true;
  connection_.Execute("COMMIT");
  connection_.Close();
}

namespace {

// Every line gets its ending, the last one too: {"a", "b"} becomes "a\r\nb\r\n", and an empty list
// gives an empty text.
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

// The table of groups drives everything below: groupcount, the [groupN] sections and the Item
// files are all derived from it, so a new Group needs only a new entry here. The users' group
// lists further down are written out by hand and must be kept in step. "secret" is in neither
// list.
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
  for (std::size_t i = 0; i < groups.size(); ++i) {
    const HomeGroup& g = groups[i];
    // A braced list in a range-for needs elements of one type, which is why the bare literals are
    // wrapped in std::string next to the concatenated ones.
    for (const std::string& l :
         {"[group" + std::to_string(i) + "]", "group_name=" + g.name,
          "group_sqlcount=" + std::to_string(g.items.size()), std::string("group_logiclink="),
          "group_sqlfilename=" + g.name + ".sql", "group_expfilename=" + g.name + ".exp",
          std::string("group_workbookname="), std::string("group_worksheetname="),
          std::string("group_wordfilename="), std::string("group_pptfilename="),
          std::string("group_webfilename=")})
      ini.push_back(l);
    std::vector<std::string> items;
    for (std::size_t k = 0; k < g.items.size(); ++k) {
      const HomeItem& it = g.items[k];
      // Item sections are numbered from 0 within each Group's own file, so every file starts again
      // at [sql0].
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

  // The smallest hashing costs keep the set-up quick, as a password is hashed for each user in
  // every home written.
  zel::PasswordPolicy fast;
  fast.hashOps = 1;
  fast.hashMemKiB = 8;
  std::string users;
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

// The order of the steps matters. The settings file must exist before LoadSettings, LoadGroups
// needs the groupcount read from it, and the task database must be set up before the store is
// made. The threads come last because Parts() hands out the raw pointers held by users_, driver_
// and store_ at that moment.
TaskServer::TaskServer(const fs::path& homeDir, ServerOptions options)
    : home_(homeDir), options_(options), log_(home_), catalogue_(home_, port_, log_) {
  TheWorld();
  if (!fs::exists(home_.SettingsFile())) WriteHome(homeDir);
  zel::LoadSettings(home_, settings_);
  catalogue_.LoadGroups(settings_.groupcount);
  zel::LoadVariables(home_, variables_);
  driver_ = std::make_unique<zel::RunDriver>(engine_, catalogue_, variables_, settings_, port_);
  users_ = std::make_unique<zel::UserDirectory>(home_);
  addresses_.LoadClientAddresses(home_);

  zel::TaskDataSourceOptions source = zel::ReadTaskDataSourceOptions(home_);
  std::string error;
  if (zel::SetupTaskDataSource(home_, source, &error) != 0)
    throw std::runtime_error("task data source: " + error);
  zel::TaskStoreOptions so;
  so.dataSource = source;
  // Only the store gets this driver. The set-up above has already used the home's own, so a test
  // can give the store a different driver over a database that was made properly.
  if (!options_.storeDriver.empty()) so.dataSource.driver = options_.storeDriver;
  // The lambda keeps the bare pointer, so the FakeClock must outlive this server.
  if (options_.clock) so.clock = [c = options_.clock] { return c->Get(); };
  store_ = std::make_unique<zel::TaskStore>(home_, so);
  zel::TaskThreadOptions to;
  to.pollIntervalMs = options_.pollMs;
  threads_ = std::make_unique<zel::TaskThreads>(*store_, Parts(), to);
}

// The network service and the task threads were given pointers to the driver through Parts(), so
// both go before it. The remaining members follow in reverse order of declaration.
TaskServer::~TaskServer() {
  network_.reset();
  threads_.reset();
  driver_.reset();
}

// The parts own nothing: they point into this server, and canStartRun captures this, so they must
// not be used after it is gone. The flag is read at each call, so a test can change it while the
// server runs.
zel::HandlerParts TaskServer::Parts() {
  zel::HandlerParts parts;
  parts.users = users_.get();
  parts.catalogue = &catalogue_;
  parts.driver = driver_.get();
  parts.tasks = store_.get();
  parts.canStartRun = [this] { return canStartRun.load(); };
  return parts;
}

// The second start is not tried when the first one fails.
void TaskServer::StartThreads() {
  if (threads_->StartExecTask() != 0 || threads_->StartWaitTask() != 0)
    throw std::runtime_error("task threads cannot start");
}

void TaskServer::StopThreads() { threads_->Stop(); }

int TaskServer::StartNetwork() {
  zel::NetworkServiceConfig config;
  config.port = 0;
  config.maxcon = 5;
  config.bindAddress = "127.0.0.1";
  network_ = std::make_unique<zel::NetworkService>(Parts(), log_, addresses_, config);
  if (network_->Start() != zel::kListenerStarted) throw std::runtime_error("network service");
  return network_->BoundPort();
}

// The result code of the list call is ignored, so a database that cannot be read looks the same as
// a missing task: id 0.
zel::Task TaskServer::Row(const std::string& user, long long id) {
  std::vector<zel::Task> rows;
  store_->ListUserTasks(user, rows);
  for (const zel::Task& t : rows)
    if (t.id == id) return t;
  return zel::Task{};
}

bool TaskServer::WaitExecfd(const std::string& user, long long id, int execfd, int timeoutMs) {
  return zeltest::WaitFor(
      [&] {
        // A missing row comes back as an empty task, so its number is compared as well; otherwise
        // the execfd of that empty task could end the wait.
        zel::Task t = Row(user, id);
        return t.id == id && t.execfd == execfd;
      },
      std::chrono::milliseconds(timeoutMs));
}

bool TaskServer::WaitRounds(int n) {
  // The target is fixed before the waiting starts: at 7 finished rounds, n = 4 waits for 11.
  const int target = threads_->Rounds() + n;
  return zeltest::WaitFor([&] { return threads_->Rounds() >= target; }, std::chrono::seconds(20));
}

int TaskServer::RunSequence() {
  // The engine's state is read under its RunMutex, as a Run on a task thread may be in progress.
  std::lock_guard<zel::OwnedMutex> lock(engine_.RunMutex);
  return engine_.state().RunSequence;
}

std::vector<fs::path> TaskServer::WorkDirectories() const {
  std::vector<fs::path> out;
  // With the error code overload a missing work folder gives an empty list instead of an
  // exception.
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(home_.Work(), ec))
    if (e.is_directory()) out.push_back(e.path());
  std::sort(out.begin(), out.end());
  return out;
}

// A script that fails throws, so a test cannot go on without the state it wanted to create.
void SqlOnTasks(const zel::Home& home, const std::string& script) {
  std::string error;
  if (!zeltest::MakeSqliteDb(home.Param(zel::kTaskDatabaseFile), script, &error))
    throw std::runtime_error("tasks.lst: " + error);
}

}  // namespace taskstest
