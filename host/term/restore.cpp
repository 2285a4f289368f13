#include "host/term/restore.h"

#include <fcntl.h>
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
// The output's file status flags as they were at the arming; -1: unknown.
std::atomic<int> gOutFlags{-1};
termios gSaved{};

int gWakeFd = -1;
std::atomic<bool> gResize{false}, gContinue{false}, gStop{false};
std::atomic<int> gEnding{0};
static_assert(std::atomic<int>::is_always_lock_free);

constexpr auto& kEndings = host::kEndingSignals;
constexpr int kNotify[] = {SIGWINCH, SIGCONT, SIGTSTP};
struct sigaction gOld[2][std::size(kEndings)];
bool gCaught[std::size(kEndings)] = {};
bool gInstalled = false, gOwnStack = false;

void Wake() {
  if (gWakeFd >= 0) {
    const char b = 1;
    [[maybe_unused]] const ssize_t w = ::write(gWakeFd, &b, 1);
  }
}

void NonBlockingOutput() {
  const int flags = gOutFlags.load();
  if (gOutFd >= 0 && flags >= 0) ::fcntl(gOutFd, F_SETFL, flags | O_NONBLOCK);
}

void PutBackOutputFlags() {
  const int flags = gOutFlags.load();
  if (gOutFd >= 0 && flags >= 0) ::fcntl(gOutFd, F_SETFL, flags);
}

// A fault of the program's own: nothing can wait for the loop.
void OnFault(int sig) {
  pc::AbandonUnfinishedSaves();
  Restore({}, 0);
  ::signal(sig, SIG_DFL);
  ::raise(sig);
}

void OnEnding(int sig) {
  const int savedErrno = errno;
  int none = 0;
  gEnding.compare_exchange_strong(none, sig);
  // A write already waiting on a terminal that reads nothing returns, and
  // the next one does not wait: the loop sees the ending at once.
  NonBlockingOutput();
  Wake();
  errno = savedErrno;
}

void OnNotify(int sig) {
  const int savedErrno = errno;
  if (sig == SIGWINCH) gResize = true;
  if (sig == SIGCONT) gContinue = true;
  if (sig == SIGTSTP) gStop = true;
  Wake();
  errno = savedErrno;
}

}  // namespace

void Arm(int inFd, int outFd, const termios& saved) {
  gInFd = inFd;
  gOutFd = outFd;
  gSaved = saved;
  gTermiosArmed = true;
  const int flags = ::fcntl(outFd, F_GETFL);
  // Armed again after a handler made it non-blocking: that is not the user's.
  gOutFlags = flags < 0 ? -1 : (gEnding != 0 ? flags & ~O_NONBLOCK : flags);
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

void Restore(std::string_view then, int waitMs) {
  if (gArmed.exchange(false)) {
    const int cur = gCurrent.load();
    NonBlockingOutput();
    host::WriteAll(gOutFd, gSequence[cur], gLength[cur].load(), waitMs);
    host::WriteAll(gOutFd, then.data(), then.size(), waitMs);
    // Left non-blocking after an ending, until EndBy: a handler may have come
    // in between.
    if (gEnding == 0) PutBackOutputFlags();
    console_font::Restore();
  }
  // At once: the bytes are in the terminal's queue already, and a terminal
  // that reads nothing would never let a drain end.
  if (gTermiosArmed.exchange(false)) ::tcsetattr(gInFd, TCSANOW, &gSaved);
}

void InstallHandlers(int wakeFd) {
  if (gInstalled) return;
  gWakeFd = wakeFd;
  gOwnStack = host::UseSignalStack();
  for (std::size_t i = 0; i < std::size(kEndings); ++i) {
    const int sig = kEndings[i];
    struct sigaction sa{};
    sigemptyset(&sa.sa_mask);
    if (pc::IsFault(sig)) {
      sa.sa_handler = OnFault;
      sa.sa_flags = SA_ONSTACK | SA_RESETHAND;
    } else {
      // No SA_RESTART: a write that waits on the terminal returns.
      sa.sa_handler = OnEnding;
      sa.sa_flags = SA_ONSTACK;
      struct sigaction now{};
      // Ignored by whoever started the program (nohup, a job in the
      // background of a shell without job control): it stays so.
      if (::sigaction(sig, nullptr, &now) == 0 && now.sa_handler == SIG_IGN && (now.sa_flags & SA_SIGINFO) == 0) {
        gCaught[i] = false;
        continue;
      }
    }
    gCaught[i] = ::sigaction(sig, &sa, &gOld[0][i]) == 0;
  }
  for (std::size_t i = 0; i < std::size(kNotify); ++i) {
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
  for (std::size_t i = 0; i < std::size(kEndings); ++i)
    if (gCaught[i]) ::sigaction(kEndings[i], &gOld[0][i], nullptr);
  for (std::size_t i = 0; i < std::size(kNotify); ++i) ::sigaction(kNotify[i], &gOld[1][i], nullptr);
  if (gOwnStack) host::PutBackSignalStack();
  gOwnStack = false;
  gWakeFd = -1;
  gInstalled = false;
}

bool TakeResize() { return gResize.exchange(false); }
bool TakeContinue() { return gContinue.exchange(false); }
bool TakeStop() { return gStop.exchange(false); }
int Ending() { return gEnding.load(); }
bool EndingCame() { return gEnding.load() != 0; }

void EndBy(int sig) {
  pc::AbandonUnfinishedSaves();
  Restore();
  PutBackOutputFlags();
  ::signal(sig, SIG_DFL);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, sig);
  ::pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
  ::raise(sig);
  ::_exit(128 + sig);
}

}  // namespace host::term::restore
