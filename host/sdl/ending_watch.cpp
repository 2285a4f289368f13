#include "host/sdl/ending_watch.h"

#include <SDL.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

#include "pc/dos_files.h"
#include "host/common/host_common.h"

namespace host::sdl {

namespace {

// The pipe from the handlers to the watcher; one byte per signal, 0 to stop.
int gPipe[2] = {-1, -1};
constexpr int kWatched[] = {SIGINT, SIGTERM};

void OnSignal(int sig) {
  const int saved = errno;
  const char b = static_cast<char>(sig);
  [[maybe_unused]] const ssize_t w = ::write(gPipe[1], &b, 1);
  errno = saved;
}

// The next byte within ms (-1: for ever), or -1 when none came.
int NextByte(int ms) {
  pollfd p{gPipe[0], POLLIN, 0};
  for (;;) {
    const int r = ::poll(&p, 1, ms);
    if (r < 0 && errno == EINTR) continue;
    if (r != 1) return -1;
    char b = 0;
    if (::read(gPipe[0], &b, 1) == 1) return static_cast<unsigned char>(b);
  }
}

[[noreturn]] void EndBy(int sig) {
  pc::AbandonUnfinishedSaves();
  ::signal(sig, SIG_DFL);
  ::kill(::getpid(), sig);
  for (;;) ::pause();  // the signal goes to a thread that takes it
}

void Watch() {
  for (;;) {
    const int sig = NextByte(-1);
    if (sig <= 0) return;
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    SDL_PushEvent(&quit);
    const int next = NextByte(static_cast<int>(std::chrono::milliseconds(EndingWatch::kGrace).count()));
    if (next == 0) return;
    EndBy(next > 0 ? next : sig);
  }
}

}  // namespace

EndingWatch::EndingWatch() {
  if (::pipe2(gPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
  // The reading end waits in poll; only the handlers' end must never block.
  ::fcntl(gPipe[0], F_SETFL, 0);
  {
    // The signals are the handlers' on the program's threads, not the watcher's.
    const host::HostSignalsHeld held;
    watcher_ = std::thread(Watch);
  }
  struct sigaction ours {};
  ours.sa_handler = OnSignal;
  sigemptyset(&ours.sa_mask);
  ours.sa_flags = SA_RESTART;
  for (const int s : kWatched) ::sigaction(s, &ours, nullptr);
}

EndingWatch::~EndingWatch() {
  for (const int s : kWatched) ::signal(s, SIG_DFL);
  if (gPipe[1] >= 0) {
    const char stop = 0;
    [[maybe_unused]] const ssize_t w = ::write(gPipe[1], &stop, 1);
  }
  if (watcher_.joinable()) watcher_.join();
  for (int& fd : gPipe) {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
}

}  // namespace host::sdl
