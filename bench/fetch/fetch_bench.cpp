// Runs one Item as a Run does it: a home with one Group of one Item whose
// select is given, a console Run of that Group (connect, fetch, result files,
// formulas, rename), then prints
//   seconds=<s> peak_rss_kb=<k> bytes=<result bytes> data=<data file>
// seconds is the Run alone, as this process measured it. The process does
// nothing else that takes time: WORK_FOLDER/home must not exist yet (the
// caller removes it beforehand), and the result files are left in place for
// the caller to check and remove after the process is timed.
// Usage: zel_bench_fetch CONNECT_TEXT SELECT WORK_FOLDER
#include <sys/resource.h>

#include <cstdio>
#include <ctime>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>

#include "support/console_run.h"
#include "zel/textfile.h"

namespace fs = std::filesystem;

namespace {

using zelbench::Now;

void MakeHome(const fs::path& home, const std::string& connect, const std::string& select) {
  for (const char* d : {"param", "group", "work", "logs"}) fs::create_directories(home / d);
  zel::WriteTextFile(home / "param" / "zel.ini",
                     "[global]\ngroupcount=1\nthreadcount=1\ncomputenum=1\nreplaceto0=1\n"
                     "autocell=0\n[net]\nstartnet=0\nend global!\n\n"
                     "[group0]\ngroup_name=bench\ngroup_sqlcount=1\ngroup_logiclink=\n"
                     "group_sqlfilename=bench.sql\ngroup_expfilename=bench.exp\n"
                     "group_workbookname=\ngroup_worksheetname=\ngroup_wordfilename=\n"
                     "group_pptfilename=\ngroup_webfilename=\n");
  zel::WriteTextFile(home / "group" / "bench.sql",
                     "[sql0]\nsql_name=bench\nsql_odbc=ODBC;" + connect +
                         "\nsql_type=0\nsql_index=0\nsql_rowscount=0\nsql_rowval=\n"
                         "sql_descript=bench description\nsql_valcount=5\nsql_context=" +
                         select + ";\n");
  zel::WriteWholeFile(home / "group" / "bench.exp", "");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s CONNECT_TEXT SELECT WORK_FOLDER\n", argv[0]);
    return 2;
  }
  try {
    const fs::path home = fs::path(argv[3]) / "home";
    if (fs::exists(home)) {
      std::fprintf(stderr, "error: %s exists; remove it first\n", home.c_str());
      return 2;
    }
    MakeHome(home, argv[1], argv[2]);
    const double start = Now();
    const std::optional<zel::RunSummary> ran = zelbench::RunBenchGroup(home);
    if (!ran) return 1;
    const double seconds = Now() - start;
    const zel::RunSummary& run = *ran;
    if (run.failed != 0) {
      std::fprintf(stderr, "error: the Item failed\n");
      return 1;
    }
    const fs::path local = run.workDirectory / "local";
    std::error_code ec;
    const auto bytes = fs::file_size(local / "benchdatafmt.txt", ec) +
                       fs::file_size(local / "benchdatabak.txt", ec);
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    std::printf("seconds=%.3f peak_rss_kb=%ld bytes=%llu data=%s\n", seconds, ru.ru_maxrss,
                static_cast<unsigned long long>(bytes), (local / "benchdatafmt.txt").c_str());
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "error: %s\n", e.what());
    return 1;
  }
}
