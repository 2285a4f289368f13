// INT and TERM while the window is up. SDL's own handlers turn them into a
// quit event, which only a host that is not stuck in its X connection ever
// reads: a server that stops answering made the window deaf to them. Ours
// hand them to a thread of their own, which closes the window as SDL's quit
// does and, when the process is still there a moment later (or at a second
// signal), ends it by the signal itself, after removing what an unfinished
// save has named.
#pragma once

#include <chrono>
#include <thread>

namespace host::sdl {

class EndingWatch {
 public:
  // How long a closed window has to end the program by itself.
  static constexpr std::chrono::seconds kGrace{5};

  EndingWatch();
  // Gives INT and TERM back to their default actions.
  ~EndingWatch();
  EndingWatch(const EndingWatch&) = delete;
  EndingWatch& operator=(const EndingWatch&) = delete;

 private:
  std::thread watcher_;
};

}  // namespace host::sdl
