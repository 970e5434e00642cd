// A server that ends without its shutdown: it sets up the task data source of
// the home named on the command line, starts the task threads and then waits
// until it is killed. The crash test kills it while a task run is in progress.
#include <unistd.h>

#include <cstdio>
#include <exception>

#include "task_rig.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s HOMEDIR\n", argv[0]);
    return 2;
  }
  try {
    taskstest::ServerOptions options;
    options.pollMs = 30;
    auto* server = new taskstest::TaskServer(argv[1], options);  // never destroyed
    server->StartThreads();
    std::printf("started\n");
    std::fflush(stdout);
    for (;;) pause();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "crash helper: %s\n", e.what());
    return 1;
  }
}
