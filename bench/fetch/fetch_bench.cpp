// Runs one select through the ODBC layer and writes every row with
// WriteResultRows into a Group's data file and its companion, then prints
//   rows=<n> seconds=<s> peak_rss_kb=<k> rows_per_fetch=<r>
// Usage: zel_bench_fetch CONNECT_TEXT SELECT RESULT_FOLDER
#include <sys/resource.h>

#include <cstdio>
#include <ctime>
#include <exception>
#include <mutex>

#include "zel/engine/odbc.h"
#include "zel/engine/result_files.h"

namespace {

double Now() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s CONNECT_TEXT SELECT RESULT_FOLDER\n", argv[0]);
    return 2;
  }
  try {
    std::mutex dataFileMutex;
    const double start = Now();
    zel::Connection connection(argv[1]);
    zel::ResultSet rs(connection, argv[2]);
    const std::size_t perFetch = rs.RowsPerFetch();
    zel::WriteResultRows(rs, "bench description", "bench", "bench", argv[3], dataFileMutex);
    const long long rows = rs.RowsSeen();
    rs.Close();
    connection.Close();
    const double seconds = Now() - start;
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    std::printf("rows=%lld seconds=%.3f peak_rss_kb=%ld rows_per_fetch=%zu\n", rows, seconds,
                ru.ru_maxrss, perFetch);
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "error: %s\n", e.what());
    return 1;
  }
}
