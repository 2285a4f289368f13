#include "host/term/restore.h"

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "host/common/host_common.h"
#include "host/term/console_font.h"
#include "pc/dos_files.h"

namespace host::term::restore {

namespace {

// Two buffers: a new sequence is written into the one not in use, then made
// current, so a handler never sees half of one.
char gSequence[2][kMaxSequence];
std::atomic<std::size_t> gLength[2];
std::atomic<int> gCurrent{0};

std::atomic<bool> gArmed{false}, gTermiosArmed{false};
int gInFd = -1, gOutFd = -1;
termios gSaved{};

int gWakeFd = -1;
std::atomic<bool> gResize{false}, gContinue{false}, gStop{false};

// Whatever ends the process gives the terminal back first.
constexpr auto& kFatal = host::kEndingSignals;
constexpr int kNotify[] = {SIGWINCH, SIGCONT, SIGTSTP};
struct sigaction gOld[2][sizeof kFatal / sizeof kFatal[0]];
bool gInstalled = false;
stack_t gOldStack{};
// The alternate stack for the faults: a stack overflow must still restore.
alignas(16) char gAltStack[64 * 1024];

void WriteAll(int fd, const char* p, std::size_t n) {
  int waits = 0;
  while (n > 0) {
    const ssize_t w = ::write(fd, p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      // A descriptor left non-blocking: wait for room, a while at most.
      if (errno == EAGAIN && waits++ < 50) {
        pollfd pf{fd, POLLOUT, 0};
        ::poll(&pf, 1, 100);
        continue;
      }
      return;  // the terminal is gone or stuck; termios still go back
    }
    p += w;
    n -= static_cast<std::size_t>(w);
  }
}

void OnFatal(int sig) {
  pc::AbandonUnfinishedSaves();
  Restore();
  ::signal(sig, SIG_DFL);
  ::raise(sig);
}

void OnNotify(int sig) {
  const int savedErrno = errno;
  if (sig == SIGWINCH) gResize = true;
  if (sig == SIGCONT) gContinue = true;
  if (sig == SIGTSTP) gStop = true;
  if (gWakeFd >= 0) {
    const char b = 1;
    [[maybe_unused]] const ssize_t w = ::write(gWakeFd, &b, 1);
  }
  errno = savedErrno;
}

}  // namespace

void Arm(int inFd, int outFd, const termios& saved) {
  gInFd = inFd;
  gOutFd = outFd;
  gSaved = saved;
  gTermiosArmed = true;
  gArmed = true;
}

bool Armed() { return gArmed; }

void SetSequence(std::string_view bytes) {
  const int next = 1 - gCurrent.load();
  char* to = gSequence[next];
  std::memcpy(to, kEndAnySequence.data(), kEndAnySequence.size());
  const std::size_t room = kMaxSequence - kEndAnySequence.size();
  const std::size_t n = bytes.size() < room ? bytes.size() : room;
  std::memcpy(to + kEndAnySequence.size(), bytes.data(), n);
  gLength[next] = kEndAnySequence.size() + n;
  gCurrent = next;
}

void Restore(std::string_view then) {
  if (gArmed.exchange(false)) {
    const int cur = gCurrent.load();
    WriteAll(gOutFd, gSequence[cur], gLength[cur].load());
    WriteAll(gOutFd, then.data(), then.size());
    console_font::Restore();
  }
  if (gTermiosArmed.exchange(false)) ::tcsetattr(gInFd, TCSADRAIN, &gSaved);
}

void InstallHandlers(int wakeFd) {
  if (gInstalled) return;
  gWakeFd = wakeFd;
  stack_t ss{};
  ss.ss_sp = gAltStack;
  ss.ss_size = sizeof gAltStack;
  ::sigaltstack(&ss, &gOldStack);
  for (std::size_t i = 0; i < sizeof kFatal / sizeof kFatal[0]; ++i) {
    struct sigaction sa{};
    sa.sa_handler = OnFatal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_ONSTACK | SA_RESETHAND;
    ::sigaction(kFatal[i], &sa, &gOld[0][i]);
  }
  for (std::size_t i = 0; i < sizeof kNotify / sizeof kNotify[0]; ++i) {
    struct sigaction sa{};
    sa.sa_handler = OnNotify;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    ::sigaction(kNotify[i], &sa, &gOld[1][i]);
  }
  gInstalled = true;
}

void RemoveHandlers() {
  if (!gInstalled) return;
  for (std::size_t i = 0; i < sizeof kFatal / sizeof kFatal[0]; ++i) ::sigaction(kFatal[i], &gOld[0][i], nullptr);
  for (std::size_t i = 0; i < sizeof kNotify / sizeof kNotify[0]; ++i) ::sigaction(kNotify[i], &gOld[1][i], nullptr);
  ::sigaltstack(&gOldStack, nullptr);
  gWakeFd = -1;
  gInstalled = false;
}

bool TakeResize() { return gResize.exchange(false); }
bool TakeContinue() { return gContinue.exchange(false); }
bool TakeStop() { return gStop.exchange(false); }

}  // namespace host::term::restore
