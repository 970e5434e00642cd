// Bookings from several Sessions at once: equal bookings store one row, and
// writers meeting each other's locks (and the polling task thread's reads)
// wait instead of failing.
#include <gtest/gtest.h>

#include <latch>
#include <thread>
#include <vector>

#include "task_rig.h"

using namespace taskstest;

namespace {

// The latch holds back all eight threads until the last one arrives, so the calls overlap as
// closely as the scheduler allows. Each thread writes its own slot of results, which needs no
// lock, and the slots are read only after the joins.
TEST(TaskConcurrency, EqualBookingsAtTheSameMomentStoreOneRow) {
  zeltest::Sandbox box;
  TaskServer server(box.path() / "home");
  constexpr int kSessions = 8;
  std::vector<long long> results(kSessions);
  std::latch start(kSessions);
  std::vector<std::thread> sessions;
  for (int i = 0; i < kSessions; ++i) {
    sessions.emplace_back([&, i] {
      start.arrive_and_wait();
      results[i] = server.store().BespeakTask("plain;", "x'1;", "20300101090000", "u",
                                              "session " + std::to_string(i));
    });
  }
  for (std::thread& t : sessions) t.join();
  // A positive result is a task number and -3 a refused duplicate. Any other code counts in
  // neither tally, so the expected 1 and 7 also rule out lock errors.
  int booked = 0, refused = 0;
  for (long long r : results) {
    booked += r > 0;
    refused += r == -3;
  }
  EXPECT_EQ(booked, 1);
  EXPECT_EQ(refused, kSessions - 1);
  std::vector<zel::Task> rows;
  ASSERT_EQ(server.store().ListUserTasks("u", rows), 0);
  EXPECT_EQ(rows.size(), 1u);
}

TEST(TaskConcurrency, WritersAndReadersWaitForEachOther) {
  zeltest::Sandbox box;
  ServerOptions options;
  options.pollMs = 5;
  TaskServer server(box.path() / "home", options);
  server.StartThreads();  // polls all the while; nothing is due
  constexpr int kWriters = 6, kEach = 10;
  // The count must equal the number of threads started below, 6 writers and 2 readers; with a
  // larger one they would wait forever.
  std::latch start(kWriters + 2);
  std::atomic<int> failures{0};
  std::atomic<bool> writing{true};
  std::vector<std::thread> threads;
  for (int w = 0; w < kWriters; ++w) {
    threads.emplace_back([&, w] {
      start.arrive_and_wait();
      for (int k = 0; k < kEach; ++k) {
        // Each booking gets its own time, so none is refused as a duplicate: w = 2 and k = 3 give
        // "20990101001023".
        const std::string time = "2099010100" + std::to_string(1000 + w * kEach + k);
        long long id = server.store().BespeakTask("plain;", "", time, "u", "w");
        if (id <= 0) ++failures;
        // The deletes fall on k = 0, 3, 6 and 9, four for each writer.
        if (k % 3 == 0 && server.store().DeleteUserTask("u", std::to_string(id)) != 0) ++failures;
      }
    });
  }
  for (int r = 0; r < 2; ++r) {
    threads.emplace_back([&] {
      start.arrive_and_wait();
      while (writing.load()) {
        std::string list;
        if (server.store().GetUserWaitTasks("u", list) != 0) ++failures;
      }
    });
  }
  // The writers are joined first because the readers loop until writing turns false; joining a
  // reader before that would never return.
  for (int w = 0; w < kWriters; ++w) threads[w].join();
  writing = false;
  for (std::size_t i = kWriters; i < threads.size(); ++i) threads[i].join();
  EXPECT_EQ(failures.load(), 0);
  std::vector<zel::Task> rows;
  ASSERT_EQ(server.store().ListUserTasks("u", rows), 0);
  // Six of each writer's ten bookings stay, 36 rows in all.
  EXPECT_EQ(rows.size(), static_cast<std::size_t>(kWriters * (kEach - 4)));
  for (const zel::Task& t : rows) EXPECT_EQ(t.execfd, 0);
}

}  // namespace
