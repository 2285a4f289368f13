// The one loop that writes everything (host/common), as the terminal's
// frames, its restore and standard error use it: a descriptor that takes
// nothing is waited for only as long as asked, a stop ends the wait, and a
// reader that has gone ends it at once.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "host/common/host_common.h"

namespace {

std::atomic<bool> gStop{false};
bool Stop() { return gStop.load(); }

struct Pipe {
  int r = -1, w = -1;
  explicit Pipe(bool nonBlocking) {
    int fds[2];
    if (::pipe2(fds, nonBlocking ? O_NONBLOCK : 0) == 0) r = fds[0], w = fds[1];
  }
  ~Pipe() {
    if (r >= 0) ::close(r);
    if (w >= 0) ::close(w);
  }
  // What the pipe holds at most.
  std::size_t Capacity() const { return static_cast<std::size_t>(::fcntl(w, F_GETPIPE_SZ)); }
};

TEST(WriteAll, GoesAsFarAsTheDescriptorTakesAndWaitsOnlyAsLongAsAsked) {
  struct {
    const char* what;
    std::size_t extra;  // bytes beyond what the pipe holds
    int waitMs;
    bool drained;       // a reader empties the pipe meanwhile
    bool all;           // every byte went
  } cases[] = {
      {"what fits", 0, 0, false, true},
      {"too much, no wait", 100, 0, false, false},
      {"too much, a short wait", 100, 30, false, false},
      {"too much, a reader comes", 100, -1, true, true},
  };
  for (const auto& c : cases) {
    Pipe p(/*nonBlocking=*/true);
    ASSERT_GE(p.w, 0);
    const std::string bytes(p.Capacity() + c.extra, 'x');
    std::thread reader;
    if (c.drained) {
      reader = std::thread([&p] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        char buf[4096];
        std::size_t got = 0;
        while (got < 4096) {
          const ssize_t n = ::read(p.r, buf, sizeof buf);
          if (n > 0) got += static_cast<std::size_t>(n);
        }
      });
    }
    const std::size_t went = host::WriteAll(p.w, bytes.data(), bytes.size(), c.waitMs);
    if (reader.joinable()) reader.join();
    EXPECT_EQ(went == bytes.size(), c.all) << c.what << ": " << went << " of " << bytes.size();
    EXPECT_GE(went, p.Capacity() - 4096) << c.what;
  }
}

void StopBySignal(int) { gStop = true; }

// As an ending signal does in the terminal: its handler says stop, and the
// signal ends the wait that would have had no end.
TEST(WriteAll, ASignalThatSaysStopEndsAWaitWithoutEnd) {
  struct sigaction ours {}, old {};
  ours.sa_handler = StopBySignal;
  sigemptyset(&ours.sa_mask);
  ::sigaction(SIGUSR2, &ours, &old);
  for (const bool nonBlocking : {true, false}) {
    Pipe p(nonBlocking);
    ASSERT_GE(p.w, 0);
    const std::string bytes(p.Capacity() + 1, 'x');
    gStop = false;
    std::atomic<bool> done{false};
    std::size_t went = 0;
    std::thread writer([&] {
      went = host::WriteAll(p.w, bytes.data(), bytes.size(), -1, &Stop);
      done = true;
    });
    // Signalled until it has ended: the first may come before the wait.
    for (int i = 0; i < 500 && !done; ++i) {
      ::pthread_kill(writer.native_handle(), SIGUSR2);
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (!done) ::close(p.r), p.r = -1;  // frees it, so that the test ends
    writer.join();
    EXPECT_TRUE(gStop);
    EXPECT_LT(went, bytes.size()) << (nonBlocking ? "non-blocking" : "blocking");
    EXPECT_NE(p.r, -1) << "ended by the stop, not by the pipe's end";
  }
  ::sigaction(SIGUSR2, &old, nullptr);
}

TEST(WriteAll, AReaderThatHasGoneEndsItAtOnce) {
  struct sigaction ignore {}, old {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  ::sigaction(SIGPIPE, &ignore, &old);
  Pipe p(/*nonBlocking=*/false);
  ASSERT_GE(p.w, 0);
  ::close(p.r);
  p.r = -1;
  const std::string bytes(100, 'x');
  EXPECT_EQ(host::WriteAll(p.w, bytes.data(), bytes.size()), 0u) << "no reader: nothing went, and no wait";
  ::sigaction(SIGPIPE, &old, nullptr);
}

}  // namespace
