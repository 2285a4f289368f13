// The real program in a terminal that has stopped reading (a stalled SSH
// session, a frozen emulator): the pseudo-terminal's master is never read,
// its buffer is filled to the brim, or its output is stopped as by XOFF; a
// signal that ends the program must still end it, with the signal's status
// and the terminal's settings given back, however often it is tried.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <chrono>
#include <ostream>
#include <string>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

// Far longer than an ending takes; only a program that never ends meets it.
constexpr auto kEndBound = std::chrono::seconds(10);

struct Child {
  pid_t pid = -1;
  int master = -1;
  int slave = -1;  // the test's own descriptor of the program's terminal
  termios before{};
};

// The program on a new pseudo-terminal of its own, as its controlling
// terminal, in a session of its own; in folder, with standard error closed
// if asked.
Child Start(const char* folder = nullptr, bool closeStandardError = false) {
  Child c;
  winsize size{};
  size.ws_row = 25;
  size.ws_col = 80;
  if (::openpty(&c.master, &c.slave, nullptr, nullptr, &size) != 0) return c;
  ::tcgetattr(c.slave, &c.before);
  c.pid = ::fork();
  if (c.pid == 0) {
    ::setsid();
    ::ioctl(c.slave, TIOCSCTTY, 0);
    for (int fd = 0; fd < 3; ++fd) ::dup2(c.slave, fd);
    ::close(c.master);
    ::close(c.slave);
    if (closeStandardError) ::close(2);
    if (folder != nullptr && ::chdir(folder) != 0) ::_exit(126);
    for (const int sig : {SIGTERM, SIGINT, SIGHUP, SIGPIPE}) ::signal(sig, SIG_DFL);
    ::setenv("TERM", "xterm-256color", 1);
    ::unsetenv("DISPLAY");
    ::unsetenv("WAYLAND_DISPLAY");
    ::execl(VORLISK2_PATH, VORLISK2_PATH, "--terminal", "--no-sound", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  return c;
}

bool Raw(int fd) {
  termios t{};
  return ::tcgetattr(fd, &t) == 0 && (t.c_lflag & ICANON) == 0 && (t.c_lflag & ECHO) == 0;
}

// Fills what the terminal may hold from the test's side, so that the
// program's next byte cannot go anywhere. The kernel moves what a write
// left in the pseudo-terminal's queue on to the master's side a moment
// later, making room again: full is when a moment later nothing more goes.
void FillToTheBrim(int slave) {
  const int fd = ::open(("/proc/self/fd/" + std::to_string(slave)).c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY);
  ASSERT_GE(fd, 0);
  char junk[4096];
  std::fill(std::begin(junk), std::end(junk), 'x');
  for (std::size_t went = 1; went > 0;) {
    went = 0;
    for (ssize_t w; (w = ::write(fd, junk, sizeof junk)) > 0 || errno == EINTR;)
      if (w > 0) went += static_cast<std::size_t>(w);
    ASSERT_EQ(errno, EAGAIN);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ::close(fd);
}

// The status once the child ends, or -1 at the bound.
int WaitFor(pid_t pid, Clock::duration bound) {
  const auto until = Clock::now() + bound;
  int status = 0;
  while (Clock::now() < until) {
    if (::waitpid(pid, &status, WNOHANG) == pid) return status;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return -1;
}

struct EndingCase {
  int sig;
  // How long the program has run before the buffer is filled: at once
  // (in the middle of the first frames), or once it waits for a key.
  std::chrono::milliseconds settle;
  // Output stopped as well (XOFF): not a byte more goes, however few.
  bool stopped;
};

void PrintTo(const EndingCase& c, std::ostream* os) {
  *os << "signal " << c.sig << " after " << c.settle.count() << " ms" << (c.stopped ? ", stopped" : "");
}

class StalledTerminal : public ::testing::TestWithParam<EndingCase> {};

TEST_P(StalledTerminal, AnEndingSignalEndsTheProgramAndGivesTheSettingsBack) {
  const EndingCase& param = GetParam();
  for (int attempt = 1; attempt <= 10; ++attempt) {
    SCOPED_TRACE("attempt " + std::to_string(attempt));
    Child c = Start();
    ASSERT_GT(c.pid, 0);
    const auto until = Clock::now() + std::chrono::seconds(10);
    while (!Raw(c.slave) && Clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ASSERT_TRUE(Raw(c.slave)) << "the program never set up its terminal";
    std::this_thread::sleep_for(param.settle);
    FillToTheBrim(c.slave);
    if (param.stopped) {
      ASSERT_EQ(::tcflow(c.slave, TCOOFF), 0);
    }
    ::kill(c.pid, param.sig);
    const int status = WaitFor(c.pid, kEndBound);
    if (status == -1) {
      ::kill(c.pid, SIGKILL);
      ::waitpid(c.pid, nullptr, 0);
    }
    ASSERT_NE(status, -1) << "still running " << kEndBound.count() << " s after the signal";
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == param.sig) << "status " << status;
    termios after{};
    ASSERT_EQ(::tcgetattr(c.slave, &after), 0);
    EXPECT_EQ(after.c_lflag, c.before.c_lflag) << "line discipline flags given back";
    EXPECT_EQ(after.c_iflag, c.before.c_iflag);
    EXPECT_EQ(after.c_oflag, c.before.c_oflag);
    ::close(c.master);
    ::close(c.slave);
  }
}

INSTANTIATE_TEST_SUITE_P(Endings, StalledTerminal,
                         ::testing::Values(EndingCase{SIGTERM, std::chrono::milliseconds(0), false},
                                           EndingCase{SIGTERM, std::chrono::milliseconds(0), true},
                                           EndingCase{SIGTERM, std::chrono::milliseconds(300), true},
                                           EndingCase{SIGHUP, std::chrono::milliseconds(100), true},
                                           EndingCase{SIGINT, std::chrono::milliseconds(100), false}),
                         [](const auto& p) {
                           const int sig = p.param.sig;
                           return std::string(sig == SIGTERM ? "Term" : sig == SIGHUP ? "Hup" : "Int") + "After" +
                                  std::to_string(p.param.settle.count()) + "ms" + (p.param.stopped ? "Stopped" : "Full");
                         });

// Started with standard error closed, nothing the program opens takes its
// place: a save the folder refuses (/sys refuses every file) ends the
// program with the save's error code, the terminal given back.
TEST(ClosedStandardError, AFailedSaveInTheTerminalEndsWithItsCode) {
  Child c = Start("/sys", /*closeStandardError=*/true);
  ASSERT_GT(c.pid, 0);
  // The terminal reads everything, as a live one does.
  std::thread reader([master = c.master] {
    char buf[4096];
    while (::read(master, buf, sizeof buf) > 0) {
    }
  });
  const auto until = Clock::now() + std::chrono::seconds(10);
  while (!Raw(c.slave) && Clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  EXPECT_TRUE(Raw(c.slave)) << "the program never set up its terminal";
  // To the save: past the title, a new application, a name, the initials,
  // to the last page, F5.
  const struct {
    const char* bytes;
    int napMs;
  } keys[] = {{" ", 5000},     {"\x1b[B", 0},     {"\r", 1500},     {"\r", 1000}, {"Zed\r", 0},
              {"XX", 0},       {"\x1b[6~", 1500}, {"\x1b[6~", 1500}, {"\x1b[15~", 0}};
  for (const auto& k : keys) {
    ASSERT_EQ(::write(c.master, k.bytes, std::strlen(k.bytes)), static_cast<ssize_t>(std::strlen(k.bytes)));
    std::this_thread::sleep_for(std::chrono::milliseconds(k.napMs));
  }
  const int status = WaitFor(c.pid, std::chrono::seconds(20));
  if (status == -1) {
    ::kill(c.pid, SIGKILL);
    ::waitpid(c.pid, nullptr, 0);
  }
  EXPECT_TRUE(status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 5) << "status " << status;
  termios after{};
  ASSERT_EQ(::tcgetattr(c.slave, &after), 0);
  EXPECT_EQ(after.c_lflag, c.before.c_lflag);
  ::close(c.slave);
  ::close(c.master);
  reader.join();
}

}  // namespace
