// Where the terminal host takes its time from and how it sleeps: the
// monotonic clock and ppoll() in the program, a virtual clock in tests, so
// the host's own tests run on virtual time as the headless host's do.
#pragma once

#include <poll.h>

#include <cstdint>

namespace host::term {

class TtyClock {
 public:
  virtual ~TtyClock() = default;
  // Microseconds; only differences count.
  virtual std::uint64_t NowUs() = 0;
  // Sleeps until one of fds is readable or us microseconds have passed
  // (pc::kForever: no end; 0: returns at once).
  virtual void Sleep(pollfd* fds, int count, std::uint64_t us) = 0;

  // The monotonic clock and ppoll().
  static TtyClock& Real();
};

}  // namespace host::term
