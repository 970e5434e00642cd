// Fetches one result folder through the client library's ResultFetch, as
// zel_execgroups does after a run, and prints the seconds it took. With env
// ZEL_BENCH_CAFILE the fetch runs over FTPS, the service's certificate checked
// against that file.
// Usage: zel_bench_transfer PORT PASSWORD_FILE REMOTE_FOLDER LOCAL_FOLDER NAME...
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "zel/client/ftp_client.h"
#include "zel/tls/tls.h"

int main(int argc, char** argv) {
  if (argc < 6) {
    std::fprintf(stderr, "usage: %s PORT PASSWORD_FILE REMOTE_FOLDER LOCAL_FOLDER NAME...\n",
                 argv[0]);
    return 2;
  }
  zel::client::FtpSettings settings;
  settings.port = std::stoi(argv[1]);
  std::ifstream pw(argv[2]);
  std::getline(pw, settings.password);
  std::string list;
  for (int i = 5; i < argc; ++i) list += std::string("\n") + argv[i];

  zel::client::FtpAccess access;  // no user: the shared account
  if (const char* ca = std::getenv("ZEL_BENCH_CAFILE")) {
    std::string error;
    access.tls = zel::tls::Context::ForClient(ca, &error);
    if (!access.tls) {
      std::fprintf(stderr, "%s\n", error.c_str());
      return 1;
    }
  }
  zel::client::ResultFetchReport report;
  auto start = std::chrono::steady_clock::now();
  int r =
      zel::client::ResultFetch("127.0.0.1", settings, access, argv[3], list, argv[4], 0, &report);
  std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  if (r != 0 || !report.failed.empty() || report.fetched.size() != static_cast<size_t>(argc - 5)) {
    std::fprintf(stderr, "fetch failed: result %d, %zu failed\n", r, report.failed.size());
    return 1;
  }
  std::printf("%.3f\n", took.count());
  return 0;
}
