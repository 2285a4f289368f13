// The executables as a shell runs them: options, and what happens with
// neither a display nor a terminal.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "console/version.h"
#include "tests/support/child_process.h"
#include "tests/support/xvfb.h"

namespace {

struct Result {
  int code;
  std::string out;
};

// Runs a command with no display and no terminal, collecting stdout+stderr.
Result RunExe(const std::string& args, const char* exe = VORLISK2_PATH) {
  const std::string cmd = "env -u DISPLAY -u WAYLAND_DISPLAY " + std::string(exe) + " " + args + " </dev/null 2>&1";
  FILE* p = popen(cmd.c_str(), "r");
  std::string out;
  std::array<char, 256> buf{};
  while (p && fgets(buf.data(), static_cast<int>(buf.size()), p)) out += buf.data();
  const int status = p ? pclose(p) : -1;
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

// Runs a shell command line of its own; stdout+stderr as the line sends
// them.
Result RunShell(const std::string& line) {
  FILE* p = popen(("env -u DISPLAY -u WAYLAND_DISPLAY " + line).c_str(), "r");
  std::string out;
  std::array<char, 256> buf{};
  while (p && fgets(buf.data(), static_cast<int>(buf.size()), p)) out += buf.data();
  const int status = p ? pclose(p) : -1;
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

TEST(Cli, OptionsOfTheHost) {
  struct {
    const char* args;
    int code;
    std::string outputHas;
  } cases[] = {
      {"--version", 0, std::string(console::kVersion) + "\n"},
      {"--help", 0, "--no-sound"},
      {"--bogus", 2, "unknown option '--bogus'"},
      {"", 2, "no display to open a window on, and standard input is not a terminal"},
#if VORLISK_TEST_WINDOW
      {"--window", 2, "no display"},
#else
      {"--window", 2, "this build has no window host"},
#endif
      {"--terminal", 2, "--terminal: standard input is not a terminal"},
      {"--window --terminal", 2, "usage: vorlisk2 [--window | --terminal]"},
      {"--terminal --no-sound --window", 2, "exclude each other"},
  };
  for (const auto& c : cases) {
    const Result r = RunExe(c.args);
    EXPECT_EQ(r.code, c.code) << c.args;
    EXPECT_NE(r.out.find(c.outputHas), std::string::npos) << c.args << ": " << r.out;
  }
}

// A usage error keeps its status 2 when its line meets a standard error
// whose reader has gone (a closed pipe raises SIGPIPE otherwise).
TEST(Cli, AUsageErrorKeepsItsCodeWhenStandardErrorHasNoReader) {
  for (const char* arg : {"--bogus", "--terminal"}) {
    const testing_child::Ending end =
        testing_child::Run({VORLISK2_PATH, arg}, testing_child::StandardError::NoReader, [] {
          return ::unsetenv("DISPLAY") == 0 && ::unsetenv("WAYLAND_DISPLAY") == 0;
        });
    EXPECT_EQ(end.signal, 0) << arg << ": killed by a signal";
    EXPECT_EQ(end.code, 2) << arg;
  }
}

TEST(Cli, NoHostIsOneClearLine) {
  const Result r = RunExe("");
  EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1) << r.out;
}

#if VORLISK_TEST_WINDOW
// An X server that takes the connection and never answers, on a port of
// 127.0.0.1 (display 127.0.0.1:N is port 6000+N).
class SilentXServer {
 public:
  SilentXServer() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int one = 1;
    ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    for (int n = 150; n < 900 && display_ < 0; ++n) {
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_port = htons(static_cast<std::uint16_t>(6000 + n));
      a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      if (::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && ::listen(fd_, 8) == 0) display_ = n;
    }
  }
  ~SilentXServer() {
    for (const int c : clients_) ::close(c);
    ::close(fd_);
  }
  std::string Display() const { return "127.0.0.1:" + std::to_string(display_); }
  bool Listening() const { return display_ >= 0; }
  // Takes one connection, within 20 s.
  bool Accept() {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, 20000) != 1) return false;
    clients_.push_back(::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC));
    return clients_.back() >= 0;
  }

 private:
  int fd_ = -1;
  int display_ = -1;
  std::vector<int> clients_;
};

// The program run with DISPLAY at the server, stderr kept in a file; its
// process id.
pid_t StartOnDisplay(const std::string& display, const std::string& wait, const std::string& errFile) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::signal(SIGTERM, SIG_DFL);
    ::signal(SIGINT, SIG_DFL);
    ::setenv("DISPLAY", display.c_str(), 1);
    ::unsetenv("WAYLAND_DISPLAY");
    ::unsetenv("SDL_VIDEODRIVER");
    if (wait.empty()) ::unsetenv("VORLISK_DISPLAY_WAIT_MS");
    else ::setenv("VORLISK_DISPLAY_WAIT_MS", wait.c_str(), 1);
    const int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, 0);
    ::dup2(null, 1);
    const int err = ::open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(err, 2);
    ::execl(VORLISK2_PATH, VORLISK2_PATH, static_cast<char*>(nullptr));
    ::_exit(127);
  }
  return pid;
}

std::string ReadAll(const std::string& path) {
  std::string out;
  if (FILE* f = std::fopen(path.c_str(), "rb")) {
    char buf[512];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) out.append(buf, n);
    std::fclose(f);
  }
  return out;
}

// Ended by INT or TERM while it waits for the server's answer: it goes by
// that signal, not at the end of the (default, 10 s) wait with status 2.
TEST(Cli, ASilentDisplayIsLeftAtOnceOnASignal) {
  for (const int sig : {SIGTERM, SIGINT}) {
    SilentXServer server;
    ASSERT_TRUE(server.Listening());
    const std::string err = "/tmp/cli-silent-x-" + std::to_string(::getpid()) + ".err";
    const pid_t pid = StartOnDisplay(server.Display(), "", err);
    ASSERT_TRUE(server.Accept()) << "the program never connected";
    ::kill(pid, sig);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig)
        << "signal " << sig << ": status " << status << ", " << ReadAll(err);
    std::remove(err.c_str());
  }
}

// With no signal, a display that says nothing within the wait ends the
// program with one line naming it and status 2, not in the terminal.
TEST(Cli, ASilentDisplayIsNamedAndEndsWithStatus2) {
  SilentXServer server;
  ASSERT_TRUE(server.Listening());
  const std::string err = "/tmp/cli-silent-x-" + std::to_string(::getpid()) + ".err";
  const pid_t pid = StartOnDisplay(server.Display(), "1000", err);
  ASSERT_TRUE(server.Accept()) << "the program never connected";
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << "status " << status;
  EXPECT_EQ(ReadAll(err), "vorlisk2: the display " + server.Display() + " gives no answer (waited 1 s)\n");
  std::remove(err.c_str());
}

// A server that stops answering while the window is up (here: stopped):
// TERM still ends the program, by the signal itself once the closed window
// has not ended it in a moment, instead of waiting on the server for good.
TEST(Cli, AWindowWhoseServerStoppedAnsweringEndsOnTerm) {
  if (!testing_support::Xvfb::Installed()) GTEST_SKIP() << "no Xvfb";
  testing_support::Xvfb server;
  ASSERT_TRUE(server.Start());
  const std::string err = "/tmp/cli-stopped-x-" + std::to_string(::getpid()) + ".err";
  const pid_t pid = StartOnDisplay(server.Display(), "", err);
  // Up once its window is there.
  bool shown = false;
  for (int i = 0; i < 200 && !shown; ++i) {
    shown = RunShell("DISPLAY=" + server.Display() + " xdotool search --name 'Vorlisk/2' >/dev/null 2>&1").code == 0;
    if (!shown) ::usleep(100'000);
  }
  ASSERT_TRUE(shown) << ReadAll(err);
  ::kill(server.Pid(), SIGSTOP);
  ::kill(pid, SIGTERM);
  int status = 0;
  pid_t ended = 0;
  for (int i = 0; i < 600 && ended == 0; ++i) {
    ended = ::waitpid(pid, &status, WNOHANG);
    if (ended == 0) ::usleep(100'000);
  }
  ::kill(server.Pid(), SIGCONT);
  if (ended == 0) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
  }
  EXPECT_EQ(ended, pid) << "still waiting on the stopped server a minute after TERM";
  EXPECT_TRUE((WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) || (WIFEXITED(status) && WEXITSTATUS(status) == 255))
      << "status " << status;
  std::remove(err.c_str());
}

// A display that is named but has no server is named in the refusal.
TEST(Cli, ADeadDisplayIsNamed) {
  const Result r = RunShell("DISPLAY=127.0.0.1:899 " VORLISK2_PATH " --window </dev/null 2>&1");
  EXPECT_EQ(r.code, 2);
  EXPECT_EQ(r.out, "vorlisk2: no display to open a window on: cannot connect to the display 127.0.0.1:899\n");
}
#endif

TEST(Cli, HeadlessToolHelpReadsAsItsManualPage) {
  const Result r = RunExe("--help", VORLISK2_HEADLESS_PATH);
  EXPECT_EQ(r.code, 0);
  EXPECT_NE(r.out.find("usage: vorlisk2-headless [--sound] [--png FILE] [--wav FILE] [SCRIPT...]\n"), std::string::npos) << r.out;
}

// What is asked for on standard output and cannot be written there (a full
// disk) is a failure, said on standard error.
TEST(Cli, TextThatCannotBeWrittenIsAFailure) {
  struct {
    const char* exe;
    const char* arg;
    const char* name;
  } cases[] = {{VORLISK2_PATH, "--help", "vorlisk2"},
               {VORLISK2_PATH, "--version", "vorlisk2"},
               {VORLISK2_HEADLESS_PATH, "--help", "vorlisk2-headless"}};
  for (const auto& c : cases) {
    const Result r = RunShell(std::string(c.exe) + " " + c.arg + " 2>&1 >/dev/full </dev/null");
    EXPECT_EQ(r.code, 2) << c.name << " " << c.arg;
    EXPECT_EQ(r.out, std::string(c.name) + ": cannot write to standard output: No space left on device\n")
        << c.name << " " << c.arg;
  }
}

// A picture goes only to a plain file, whole or not at all: a FIFO or a
// folder in its place is refused at once (nothing waits for a reader), and a
// picture that does not fit under the file size limit leaves the earlier
// picture as it was and nothing beside it. The exit code stays the
// program's.
TEST(Cli, APictureIsWrittenWholeToAPlainFileOrNotAtAll) {
  char folder[] = "/tmp/cli-png-XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const std::string dir = folder;
  ASSERT_EQ(::mkfifo((dir + "/fifo.png").c_str(), 0644), 0);
  ASSERT_EQ(::mkdir((dir + "/folder.png").c_str(), 0755), 0);
  const std::string earlier = "an earlier picture";
  std::FILE* f = std::fopen((dir + "/big.png").c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fputs(earlier.c_str(), f);
  std::fclose(f);
  struct {
    const char* what;
    std::string args;
    const char* file;
    std::string reason;
    const char* limit;
  } cases[] = {
      {"--png to a FIFO", "--png " + dir + "/fifo.png space", "fifo.png", "not a regular file", ""},
      {"shot: to a FIFO", "space,shot:" + dir + "/fifo.png", "fifo.png", "not a regular file", ""},
      {"--png to a folder", "--png " + dir + "/folder.png space", "folder.png", "not a regular file", ""},
      {"--png past the size limit", "--png " + dir + "/big.png space", "big.png", "File too large", "ulimit -f 1; "},
  };
  for (const auto& c : cases) {
    // A program that waits for a reader is ended after a while: exit 124.
    const Result r = RunShell(std::string("sh -c '") + c.limit + "exec timeout 60 " + VORLISK2_HEADLESS_PATH + " " +
                              c.args + "' </dev/null 2>&1");
    EXPECT_EQ(r.code, 3) << c.what << ": the program's own code";
    EXPECT_EQ(r.out, "vorlisk2-headless: cannot write " + dir + "/" + c.file + ": " + c.reason + "\n") << c.what;
  }
  f = std::fopen((dir + "/big.png").c_str(), "rb");
  ASSERT_NE(f, nullptr);
  char buf[64] = {};
  EXPECT_EQ(std::string(buf, std::fread(buf, 1, sizeof buf, f)), earlier) << "the earlier picture is untouched";
  std::fclose(f);
  EXPECT_EQ(RunShell("ls -A " + dir).out, "big.png\nfifo.png\nfolder.png\n") << "no temporary left";
  EXPECT_EQ(std::system(("rm -rf " + dir).c_str()), 0);
}

TEST(Cli, HeadlessToolRunsToTheMenuAndExits) {
  EXPECT_EQ(RunExe("space,up,enter,space", VORLISK2_HEADLESS_PATH).code, 0);
  EXPECT_EQ(RunExe("space", VORLISK2_HEADLESS_PATH).code, 3) << "still waiting at the menu";
  EXPECT_EQ(RunExe("space,nonsense", VORLISK2_HEADLESS_PATH).code, 2);
}

TEST(Cli, AFileTheHeadlessToolCannotWriteLeavesTheProgramsCode) {
  for (const char* option : {"--png /nonexistent/end.png", "--wav /nonexistent/end.wav"})
    for (const auto& [script, code] : {std::pair{"space,up,enter,space", 0}, std::pair{"space", 3}}) {
      const Result r = RunExe(std::string(option) + " " + script, VORLISK2_HEADLESS_PATH);
      EXPECT_EQ(r.code, code) << option << " " << script;
      const std::string path = std::string(option).substr(6);
      // A picture's line goes on to say why.
      EXPECT_NE(r.out.find("vorlisk2-headless: cannot write " + path), std::string::npos) << r.out;
    }
}

}  // namespace
