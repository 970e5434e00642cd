// Run benchmark: one Run of a Group of 8 Items, each selecting 125,000 rows
// of 5 columns (text, integer, real) from an SQLite database through the
// SQLite3 ODBC driver, with 8 and then 3 run channels, against `sqlite3 -csv`
// reading the same 8 selects one after another into /dev/null; unixODBC's
// `isql -b` fetching the same 1,000,000 rows serially is the second baseline.
//
// Each Run is made in a child process, so that its peak memory (the child's
// maximum resident set) is its own; a Run of a tenth of the rows gives the
// baseline that shows the memory stays flat. Prints the wall times (median of
// RUNS, 5 unless the environment says otherwise), the ratios (target with 8
// channels: at most 0.5 of sqlite3 -csv) and the peak memory of both sizes.
// Exit status 1 when the target is missed or a Run had failed Items.
//
// What is timed: for a Run, from the fork of its child process to the
// child's end (the console Run of the Group and the process exit); the home
// is made before and removed after, outside. For the baselines, the shell
// command that runs them.
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/console_run.h"
#include "zel/textfile.h"

namespace fs = std::filesystem;

namespace {

constexpr int kItems = 8;
constexpr int kRowsPerItem = 125000;

using zelbench::Now;

std::string ItemSelect(int item, int rowsPerItem) {
  long from = static_cast<long>(item) * kRowsPerItem;
  return "select a, b, c, d, e from t where k >= " + std::to_string(from) + " and k < " +
         std::to_string(from + rowsPerItem);
}

void MakeHome(const fs::path& home, int channels, int rowsPerItem) {
  for (const char* d : {"param", "group", "work", "logs"}) fs::create_directories(home / d);
  std::string ini = "[global]\ngroupcount=1\nthreadcount=" + std::to_string(channels) +
                    "\ncomputenum=1\nreplaceto0=1\nautocell=0\n[net]\nstartnet=0\nend global!\n\n"
                    "[group0]\ngroup_name=bench\ngroup_sqlcount=" +
                    std::to_string(kItems) +
                    "\ngroup_logiclink=\ngroup_sqlfilename=bench.sql\ngroup_expfilename=bench.exp\n"
                    "group_workbookname=\ngroup_worksheetname=\ngroup_wordfilename=\n"
                    "group_pptfilename=\ngroup_webfilename=\n";
  zel::WriteTextFile(home / "param" / "zel.ini", ini);
  std::string sql;
  for (int i = 0; i < kItems; ++i) {
    sql += "[sql" + std::to_string(i) + "]\nsql_name=item" + std::to_string(i) +
           "\nsql_odbc=ODBC;DSN=zelbench;UID=;PWD=\nsql_type=0\nsql_index=0\nsql_rowscount=0\n"
           "sql_rowval=\nsql_descript=bench item\nsql_valcount=5\nsql_context=" +
           ItemSelect(i, rowsPerItem) + ";\n";
  }
  zel::WriteTextFile(home / "group" / "bench.sql", sql);
  zel::WriteWholeFile(home / "group" / "bench.exp", "");
}

// One Run in this process; returns the number of failed rows.
int RunOnce(const fs::path& home) {
  const std::optional<zel::RunSummary> run = zelbench::RunBenchGroup(home);
  return run ? run->failed : -1;
}

struct Measure {
  double seconds;
  long maxRssKb;
  int status;
};

// Runs fn in a child process: its wall time and peak resident set.
template <typename F>
Measure InChild(F fn) {
  double t = Now();
  pid_t pid = fork();
  if (pid == 0) _exit(fn());
  int status = 0;
  struct rusage ru {};
  wait4(pid, &status, 0, &ru);
  return Measure{Now() - t, ru.ru_maxrss, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

Measure Median(std::vector<Measure> m) {
  std::sort(m.begin(), m.end(),
            [](const Measure& a, const Measure& b) { return a.seconds < b.seconds; });
  return m[m.size() / 2];
}

}  // namespace

int main() {
  fs::path base = fs::temp_directory_path() / ("zel-bench-run-" + std::to_string(::getpid()));
  fs::create_directories(base);
  fs::path db = base / "bench.db";
  // ZEL_BENCH_DB: an existing database of this benchmark to use instead.
  const char* given = std::getenv("ZEL_BENCH_DB");
  if (given && fs::exists(given)) db = given;
  // StepAPI=1: the driver steps through a result as it is fetched instead of
  // reading it whole at execution (memory would grow with the rows).
  std::string ini =
      "[zelbench]\nDriver=SQLite3\nDatabase=" + db.string() + "\nTimeout=5000\nStepAPI=1\n";
  zel::WriteWholeFile(base / "odbc.ini", ini);
  setenv("ODBCINI", (base / "odbc.ini").c_str(), 1);

  // 1,000,000 rows of text, integer and real columns.
  std::string make =
      "sqlite3 '" + db.string() +
      "' \"create table t(k integer primary key, a text, b integer, "
      "c real, d text, e integer); insert into t with recursive n(i) as (select 0 union all "
      "select i+1 from n where i < 999999) select i, 'name-' || i, i * 7, i / 3.0, "
      "printf('%08d-text', i), i % 1000 from n;\"";
  if (db == base / "bench.db" && std::system(make.c_str()) != 0) {
    std::fprintf(stderr, "bench_run: cannot build the database with sqlite3\n");
    return 2;
  }
  zel::WriteWholeFile(base / "query.sql", "select a, b, c, d, e from t\n");
  std::string isql = "isql -b -d, zelbench < '" + (base / "query.sql").string() + "' > /dev/null";
  // The Items' 8 selects, one after another, by the SQLite shell.
  std::string selects;
  for (int i = 0; i < kItems; ++i) selects += ItemSelect(i, kRowsPerItem) + ";\n";
  zel::WriteWholeFile(base / "selects.sql", selects);
  std::string csv =
      "sqlite3 -csv '" + db.string() + "' < '" + (base / "selects.sql").string() + "' > /dev/null";

  if (const char* only = std::getenv("ZEL_BENCH_RUN_ONLY")) {
    // One Run with that many channels, for profiling.
    fs::path home = base / "home";
    MakeHome(home, std::atoi(only), kRowsPerItem);
    double t = Now();
    int failed = RunOnce(home);
    std::printf("one Run, %s channels: %.2f s, %d failed\n", only, Now() - t, failed);
    std::error_code ec;
    fs::remove_all(base, ec);
    return 0;
  }
  if (std::FILE* load = std::fopen("/proc/loadavg", "r")) {
    char text[128] = {0};
    if (std::fgets(text, sizeof text, load)) std::printf("load average: %s", text);
    std::fclose(load);
  }
  auto shell = [](const std::string& command) {
    return [command] { return std::system(command.c_str()) == 0 ? 0 : 1; };
  };
  const char* runsText = std::getenv("RUNS");
  const int times = runsText && std::atoi(runsText) > 0 ? std::atoi(runsText) : 5;
  std::vector<Measure> csvRuns, isqlRuns;
  for (int i = 0; i < times; ++i) {
    csvRuns.push_back(InChild(shell(csv)));
    isqlRuns.push_back(InChild(shell(isql)));
  }
  Measure baseline = Median(csvRuns);
  Measure isqlBaseline = Median(isqlRuns);

  auto runs = [&](int channels, int rowsPerItem, int times) {
    std::vector<Measure> m;
    for (int i = 0; i < times; ++i) {
      fs::path home = base / ("home-" + std::to_string(channels) + "-" +
                              std::to_string(rowsPerItem) + "-" + std::to_string(i));
      MakeHome(home, channels, rowsPerItem);
      m.push_back(InChild([&] { return RunOnce(home); }));
      std::error_code ec;
      fs::remove_all(home, ec);
    }
    return Median(m);
  };
  Measure eight = runs(8, kRowsPerItem, times);
  Measure three = runs(3, kRowsPerItem, times);
  Measure small = runs(8, kRowsPerItem / 10, 1);

  std::printf("rows: %d Items x %d rows x 5 columns = %d rows\n", kItems, kRowsPerItem,
              kItems * kRowsPerItem);
  std::printf("sqlite3 -csv, 8 selects one after another: %6.2f s\n", baseline.seconds);
  std::printf("isql -b, serial:                           %6.2f s\n", isqlBaseline.seconds);
  std::printf("Run, 8 channels: %6.2f s   ours / sqlite3 -csv %.2f (target <= 0.5)\n",
              eight.seconds, eight.seconds / baseline.seconds);
  std::printf("Run, 3 channels: %6.2f s   ours / sqlite3 -csv %.2f\n", three.seconds,
              three.seconds / baseline.seconds);
  std::printf("isql: ours / isql %.2f with 8 channels, %.2f with 3\n",
              eight.seconds / isqlBaseline.seconds, three.seconds / isqlBaseline.seconds);
  std::printf(
      "peak memory, 8 channels:  %ld kB for 1,000,000 rows, %ld kB for 100,000 rows (ratio %.2f)\n",
      eight.maxRssKb, small.maxRssKb, static_cast<double>(eight.maxRssKb) / small.maxRssKb);
  bool ok = three.status == 0 && eight.status == 0 && small.status == 0;
  if (!ok)
    std::printf("a Run had failed Items (exit %d %d %d)\n", eight.status, three.status,
                small.status);
  const bool met = eight.seconds <= 0.5 * baseline.seconds;
  std::printf("target %s: ours / sqlite3 -csv %.2f with 8 channels (target <= 0.5)\n",
              met ? "met" : "missed", eight.seconds / baseline.seconds);
  std::error_code ec;
  fs::remove_all(base, ec);
  return ok && met ? 0 : 1;
}
