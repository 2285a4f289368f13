// A save cut short by a signal, on each host: the host's own handlers, or
// the ones RunOnHost sets for the endings a host leaves at their default,
// first remove what the unfinished save has named, so the earlier file
// stays byte for byte with nothing beside it. The save takes the named
// temporary (the unnamed file is refused here), since that is the one an
// ending could leave behind. A stack that overflows in the middle of the
// save is answered too: every host runs its handlers on a stack of their
// own.
#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "console/console.h"
#include "files_fixture.h"
#include "host/common/host_common.h"
#include "host/headless/headless.h"
#include "pc/pc.h"
#include "support/xvfb.h"
#if VORLISK_HAVE_TERM
#include "host/term/tty_host.h"
#endif
#if VORLISK_HAVE_SDL
#include "host/sdl/sdl_host.h"
#endif

namespace {

using files_test::Folder;
using Step = pc::DosFiles::Step;

enum class Host { Headless, Terminal, Window };

const char* NameOf(Host h) {
  switch (h) {
    case Host::Headless: return "Headless";
    case Host::Terminal: return "Terminal";
    case Host::Window: return "Window";
  }
  return "";
}

// A signal number no signal has: the program's stack overflows instead,
// which only a handler on a stack of its own can answer.
constexpr int kOverflow = 0;

// Deeper without end; the compiler can neither see the end nor fold the
// calls into a loop.
volatile int gFloor = -1;
int Deeper(int depth) {
  volatile char frame[512];
  frame[0] = static_cast<char>(depth);
  if (depth == gFloor) return 0;
  return Deeper(depth + 1) + frame[0];
}

// The program's part: a save begun, the signal, then a wait and a line of
// text, where a host that turned the signal into the break key ends the
// program; a host that did neither would finish the save.
void SaveCutShortBy(int sig) {
  auto dos = [](std::uint16_t ax, std::uint16_t bx, std::uint16_t cx, const void* p) {
    pc::Regs r;
    r.ax = ax;
    r.bx = bx;
    r.cx = cx;
    r.farPtr = p;
    pc::Pc().Int(0x21, r);
    return r;
  };
  pc::Pc().Files().FailNext(Step::Unnamed, EOPNOTSUPP);
  const pc::Regs created = dos(0x3C00, 0, 0, "XX-QUOR.APP");
  if (created.cf) pc::Pc().Exit(created.ax);
  const std::string text = "The new application, not yet whole";
  dos(0x4000, created.ax, static_cast<std::uint16_t>(text.size()), text.data());
  if (sig == kOverflow) gFloor = Deeper(0);
  ::raise(sig);
  console::WaitMs(200);
  console::WriteText("still running");
  dos(0x3E00, created.ax, 0, nullptr);
}

// The child's exit code when the host could not be set up.
constexpr int kNoHost = 99;

int RunOn(Host host, int sig, const std::string& display) {
  const std::function<void()> entry = [sig] { SaveCutShortBy(sig); };
  switch (host) {
    case Host::Headless: {
      host::HeadlessHost h;
      return host::RunOnHost(h.Machine(), entry, nullptr);
    }
    case Host::Terminal: {
#if VORLISK_HAVE_TERM
      int master = -1, slave = -1;
      winsize size{};
      size.ws_row = 25;
      size.ws_col = 80;
      if (::openpty(&master, &slave, nullptr, nullptr, &size) != 0) return kNoHost;
      // The terminal's side reads everything, so no write of the host waits.
      std::thread([master] {
        char buf[4096];
        while (::read(master, buf, sizeof buf) > 0) {
        }
      }).detach();
      host::term::TtyConfig c;
      c.inFd = c.outFd = slave;
      c.signals = true;
      c.sound = false;
      c.queryTerminal = false;
      c.colour = host::term::ColourMode::Direct24;
      host::term::TtyHost t(c);
      std::string error;
      if (!t.Start(error)) return kNoHost;
      return t.Run(entry);
#else
      return kNoHost;
#endif
    }
    case Host::Window: {
#if VORLISK_HAVE_SDL
      ::setenv("DISPLAY", display.c_str(), 1);
      ::setenv("SDL_VIDEODRIVER", "x11", 1);
      host::RunOptions options;
      options.sound = false;
      options.entry = entry;
      return host::sdl::Run(options);
#else
      (void)display;
      return kNoHost;
#endif
    }
  }
  return kNoHost;
}

struct EndingCase {
  Host host;
  int sig;
};

std::string CaseName(const EndingCase& c) {
  return NameOf(c.host) + (c.sig == kOverflow ? std::string("StackOverflow") : files_test::SignalName(c.sig));
}
void PrintTo(const EndingCase& c, std::ostream* os) { *os << CaseName(c); }

class SaveCutShort : public ::testing::TestWithParam<EndingCase> {
 protected:
  static void SetUpTestSuite() {
    if (testing_support::Xvfb::Installed()) {
      server_ = new testing_support::Xvfb;
      if (!server_->Start()) {
        delete server_;
        server_ = nullptr;
      }
    }
  }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  static inline testing_support::Xvfb* server_ = nullptr;
};

TEST_P(SaveCutShort, LeavesTheEarlierFileAndNothingElse) {
  const EndingCase& c = GetParam();
#if !VORLISK_HAVE_TERM
  if (c.host == Host::Terminal) GTEST_SKIP() << "built without the terminal host";
#endif
#if !VORLISK_HAVE_SDL
  if (c.host == Host::Window) GTEST_SKIP() << "built without the window host";
#endif
  if (c.host == Host::Window && server_ == nullptr) GTEST_SKIP() << "no X server for a window";
#if defined(__SANITIZE_ADDRESS__)
  if (c.sig == kOverflow) GTEST_SKIP() << "AddressSanitizer takes the overflow itself";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
  if (c.sig == kOverflow) GTEST_SKIP() << "AddressSanitizer takes the overflow itself";
#endif
#endif
  Folder dir;
  dir.Put("XX-QUOR.APP", files_test::kEarlier);
  const std::string display = server_ ? server_->Display() : "";
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    files_test::NoCoreFiles();
    if (::chdir(dir.root.c_str()) != 0) ::_exit(kNoHost);
    ::_exit(RunOn(c.host, c.sig, display));
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_FALSE(WIFEXITED(status) && WEXITSTATUS(status) == kNoHost) << "the host could not be set up";
  // The window takes INT and TERM as a close of the window: the break key.
  const bool asBreak = c.host == Host::Window && (c.sig == SIGINT || c.sig == SIGTERM);
  const int ender = c.sig == kOverflow ? SIGSEGV : c.sig;
  if (asBreak) {
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 255) << "status " << status;
  } else {
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == ender) << "ended by the signal itself; status " << status;
  }
  EXPECT_EQ(dir.Names(), std::vector<std::string>{"XX-QUOR.APP"}) << "no temporary left";
  EXPECT_EQ(dir.Slurp("XX-QUOR.APP"), files_test::kEarlier);
}

std::vector<EndingCase> AllCases() {
  std::vector<EndingCase> cases;
  for (const Host h : {Host::Headless, Host::Terminal, Host::Window})
    for (const int sig : {SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGUSR1, SIGALRM, kOverflow}) cases.push_back({h, sig});
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Files, SaveCutShort, ::testing::ValuesIn(AllCases()),
                         [](const auto& p) { return CaseName(p.param); });

}  // namespace
