// The home lock: one holder at a time, the holder named to the one refused,
// the mode readable by others, nothing left held after release or by a
// stale file.
#include <gtest/gtest.h>
#include <unistd.h>

#include "test_support.h"
#include "zel/catalogue/home_lock.h"

namespace {

// Takes, queries and releases the lock of a sandbox home and compares what HomeLock reports at
// each step. The lock file lies in the param folder, so a test has to make that folder before
// Acquire can succeed. A refused Acquire returns nothing and leaves its reason in the problem
// string.
TEST(HomeLock, SecondHolderIsRefusedAndToldWhoHoldsIt) {
  for (zel::HomeMode mode :
       {zel::HomeMode::kConsole, zel::HomeMode::kHeadless, zel::HomeMode::kRun}) {
    SCOPED_TRACE(zel::HomeModeName(mode));
    zeltest::Sandbox box;
    std::filesystem::create_directories(box.path() / "param");
    zel::Home home(box.path());
    EXPECT_FALSE(zel::HomeLock::Holder(home));

    std::string problem;
    auto first = zel::HomeLock::Acquire(home, mode, &problem);
    ASSERT_TRUE(first) << problem;
    auto holder = zel::HomeLock::Holder(home);
    ASSERT_TRUE(holder);
    EXPECT_EQ(holder->pid, getpid());
    EXPECT_EQ(holder->mode, mode);
    EXPECT_EQ(zel::HomeLock::ConsoleHolds(home), mode == zel::HomeMode::kConsole);

    // Asked from the same process, and refused all the same. The message must name the mode of the
    // holder, not the mode asked for here.
    EXPECT_FALSE(zel::HomeLock::Acquire(home, zel::HomeMode::kHeadless, &problem));
    EXPECT_EQ(problem, "the home " + box.path().string() + " is in use by ZEL process " +
                           std::to_string(getpid()) + " (" + zel::HomeModeName(mode) + ")");

    // The object stays in scope, so it is this call and not the destructor that frees the home.
    first->Release();
    EXPECT_FALSE(zel::HomeLock::Holder(home));
    EXPECT_TRUE(zel::HomeLock::Acquire(home, zel::HomeMode::kRun, &problem));
  }
}

TEST(HomeLock, StaleFileOfADeadHolderIsNoLock) {
  zeltest::Sandbox box;
  // Well-formed text, but nobody holds the lock: Holder must not take the file's content as proof
  // of a holder.
  zeltest::WriteBytes(box.path() / "param" / zel::kHomeLockFile, "999999 console\n");
  zel::Home home(box.path());
  EXPECT_FALSE(zel::HomeLock::Holder(home));
  EXPECT_FALSE(zel::HomeLock::ConsoleHolds(home));
  std::string problem;
  EXPECT_TRUE(zel::HomeLock::Acquire(home, zel::HomeMode::kHeadless, &problem)) << problem;
}

TEST(HomeLock, HomeWithoutParamFolderSaysWhichFile) {
  zeltest::Sandbox box;
  std::string problem;
  EXPECT_FALSE(
      zel::HomeLock::Acquire(zel::Home(box.path() / "none"), zel::HomeMode::kRun, &problem));
  EXPECT_NE(problem.find("zel.lock"), std::string::npos) << problem;
}

}  // namespace
