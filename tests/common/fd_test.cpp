// Whole reads and writes through interrupted and partial calls, and the
// owning descriptor.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include "test_support.h"
#include "zel/fd.h"
#include "zel/textfile.h"

namespace {

// Atomic because the handler may run on either the reader or the writer thread. Relaxed order is
// enough, as the count guards no other data.
std::atomic<int> alarms{0};
void OnAlarm(int) { alarms.fetch_add(1, std::memory_order_relaxed); }

// While alive, SIGALRM rings every 100 microseconds without SA_RESTART, so
// blocking reads and writes come back with EINTR or a partial count.
class Interruptions {
 public:
  Interruptions() {
    struct sigaction sa {};
    sa.sa_handler = OnAlarm;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0;
    // The handler must be in place before the timer starts, since the default action of SIGALRM
    // ends the process.
    sigaction(SIGALRM, &sa, &old_);
    itimerval t{{0, 100}, {0, 100}};
    setitimer(ITIMER_REAL, &t, nullptr);
  }
  ~Interruptions() {
    itimerval off{};
    // The timer stops before the old handler returns, for the same reason.
    setitimer(ITIMER_REAL, &off, nullptr);
    sigaction(SIGALRM, &old_, nullptr);
  }

 private:
  struct sigaction old_ {};
};

struct Pipe {
  zel::UniqueFd read, write;
  explicit Pipe(int flags = O_CLOEXEC) {
    int fds[2];
    EXPECT_EQ(::pipe2(fds, flags), 0);
    read.Reset(fds[0]);
    write.Reset(fds[1]);
    // A small pipe makes every large write partial.
    ::fcntl(fds[1], F_SETPIPE_SZ, 4096);
  }
};

std::string Pattern(std::size_t n) {
  std::string s(n, '\0');
  // The division shifts the sequence every 977 bytes, so it repeats only after 977 * 256 = 250112
  // bytes. A lost or doubled 4096-byte pipeful therefore changes the result.
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 131 + i / 977) & 0xFF);
  return s;
}

TEST(WholeIo, InterruptedAndPartialCallsLoseAndRepeatNothing) {
  const std::string sent = Pattern(4 << 20);
  Pipe pipe;
  std::string received = "kept:";
  zel::IoResult readResult;
  {
    Interruptions ringing;
    // Reading needs its own thread: 4 MiB is far more than the pipe holds, so WriteAll would
    // otherwise block forever.
    std::thread reader([&] { readResult = zel::ReadAll(pipe.read.get(), received); });
    const zel::IoResult written = zel::WriteAll(pipe.write.get(), sent);
    // EXPECT rather than ASSERT, since returning here would destroy a joinable thread and
    // terminate the program.
    EXPECT_TRUE(written.ok()) << std::strerror(written.error);
    // Closing the write end gives ReadAll its end of file; joining first would wait forever.
    pipe.write.Reset();
    reader.join();
  }
  EXPECT_TRUE(readResult.ok()) << std::strerror(readResult.error);
  // Shows that alarms really rang, without which the test would prove nothing about interruptions.
  EXPECT_GT(alarms.load(), 0);
  ASSERT_EQ(received.size(), sent.size() + 5);
  // EXPECT_TRUE keeps a mismatch from printing megabytes of text.
  EXPECT_TRUE(received == "kept:" + sent);
}

TEST(WholeIo, FailuresGiveTheirErrno) {
  ::signal(SIGPIPE, SIG_IGN);
  {
    Pipe pipe;
    pipe.read.Reset();
    EXPECT_EQ(zel::WriteAll(pipe.write.get(), "abc").error, EPIPE);
  }
  {
    // A full non-blocking pipe: the part that fits goes, then EAGAIN.
    Pipe pipe(O_CLOEXEC | O_NONBLOCK);
    EXPECT_EQ(zel::WriteAll(pipe.write.get(), Pattern(1 << 20)).error, EAGAIN);
  }
  std::string out = "before";
  EXPECT_EQ(zel::ReadAll(-1, out).error, EBADF);
  EXPECT_EQ(out, "before");
  // Opening a directory for reading succeeds; it is the read that fails.
  zel::UniqueFd dir(::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  EXPECT_EQ(zel::ReadAll(dir.get(), out).error, EISDIR);
  EXPECT_EQ(out, "before");
}

TEST(WholeIo, ReadsWholeFilesOfAnySize) {
  zeltest::Sandbox tmp;
  for (std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{4096}, std::size_t{70000}}) {
    const std::string bytes = Pattern(size);
    const auto path = tmp.path() / ("f" + std::to_string(size));
    ASSERT_TRUE(zel::WriteWholeFile(path, bytes));
    zel::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    std::string out;
    EXPECT_TRUE(zel::ReadAll(fd.get(), out).ok());
    EXPECT_TRUE(out == bytes) << size;
  }
}

TEST(UniqueFd, ClosesWhatItOwnsOnce) {
  Pipe pipe;
  // The bare number is kept to ask the kernel about the descriptor later: F_GETFD gives its flags
  // while it is open and -1 once it is closed.
  const int r = pipe.read.get();
  zel::UniqueFd moved(std::move(pipe.read));
  EXPECT_FALSE(pipe.read.valid());
  EXPECT_EQ(::fcntl(r, F_GETFD), FD_CLOEXEC);
  moved = zel::UniqueFd();
  EXPECT_EQ(::fcntl(r, F_GETFD), -1);
  EXPECT_EQ(moved.Close(), 0);
  const int w = pipe.write.get();
  EXPECT_EQ(pipe.write.Close(), 0);
  EXPECT_EQ(::fcntl(w, F_GETFD), -1);
  zel::UniqueFd released(::dup(0));
  const int kept = released.Release();
  released.Reset();
  EXPECT_GE(::fcntl(kept, F_GETFD), 0);
  // Takes ownership back, so the duplicate is closed when the test ends.
  zel::UniqueFd again(kept);
}

}  // namespace
