// The signals that end the process, in one list for every part that must
// know them (the hosts' endings, the sound's threads, a save's steps), and a
// hold on those that come from outside.
#pragma once

#include <pthread.h>
#include <signal.h>

#include <initializer_list>

namespace pc {

// Whose default action ends the process and that a handler can catch; the
// last five are the faults, which come from the program itself at once.
// (A file grown past the size limit is not one: while the program runs that
// signal is ignored, so the write fails and the program reports it.)
inline constexpr int kEndingSignals[] = {SIGHUP,  SIGINT,  SIGQUIT, SIGTERM, SIGALRM, SIGUSR1,
                                         SIGUSR2, SIGPIPE, SIGXCPU, SIGVTALRM, SIGPROF, SIGILL,
                                         SIGABRT, SIGBUS,  SIGFPE,  SIGSEGV};

constexpr bool IsFault(int sig) {
  return sig == SIGILL || sig == SIGABRT || sig == SIGBUS || sig == SIGFPE || sig == SIGSEGV;
}

// Holds off every ending but the faults (blocking those is undefined), and
// the more signals given, on this thread while it lives. A thread starts
// with the mask of the one that starts it.
class EndingsHeld {
 public:
  explicit EndingsHeld(std::initializer_list<int> more = {}) {
    sigset_t set;
    sigemptyset(&set);
    for (const int sig : kEndingSignals)
      if (!IsFault(sig)) sigaddset(&set, sig);
    for (const int sig : more) sigaddset(&set, sig);
    pthread_sigmask(SIG_BLOCK, &set, &before_);
  }
  ~EndingsHeld() { pthread_sigmask(SIG_SETMASK, &before_, nullptr); }
  EndingsHeld(const EndingsHeld&) = delete;
  EndingsHeld& operator=(const EndingsHeld&) = delete;

 private:
  sigset_t before_;
};

}  // namespace pc
