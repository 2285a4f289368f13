// Interrupt 15h's interval wait (and the machine's other sleeps, which break
// its chain of deadlines), and the multiplex interrupt 2Fh's answers about
// Windows (none is running unless a host or a test says so).
#include "pc/pc.h"

namespace pc {

void Machine::Wait(Regs& r) {
  if (r.ah() != 0x86) {
    r.cf = true;
    r.set_ah(0x86);
    return;
  }
  const std::uint64_t us = static_cast<std::uint64_t>(r.cx) << 16 | r.dx;
  // A host wakes from every sleep a little late. A wait asked for straight
  // after the previous one counts from that one's deadline, not from the late
  // wake, so an animation of many short waits keeps its pace on the real
  // clock. A longer gap (the program busy, the host stalled) starts afresh,
  // so a stall is never made up in a burst. On virtual time a wait ends on its
  // deadline and nothing changes.
  constexpr std::uint64_t kMaxLatenessUs = 5000;
  const std::uint64_t now = host_.NowUs();
  const bool goesOn = waitDeadlineUs_ != kForever && now >= waitDeadlineUs_ && now - waitDeadlineUs_ <= kMaxLatenessUs;
  waitDeadlineUs_ = (goesOn ? waitDeadlineUs_ : now) + us;
  host_.WaitUntil(waitDeadlineUs_, false);
  r.cf = false;
}

void Machine::SleepUntil(std::uint64_t deadlineUs, bool wakeOnInput) {
  waitDeadlineUs_ = kForever;
  host_.WaitUntil(deadlineUs, wakeOnInput);
}

void Machine::Multiplex(Regs& r) {
  // Without Windows, 4680h and 160Ah leave AX as it was (not 0) and 1600h
  // answers AL = 0. A Windows in real or standard mode answers 4680h; one in
  // enhanced mode answers 1600h with its version; version 3.1 and later
  // answer 160Ah with the version and the mode.
  const WindowsAnswer& w = windows_;
  const bool running = w.major != 0;
  switch (r.ax) {
    case 0x4680:
      if (running && w.mode != 3) r.ax = 0;
      break;
    case 0x1600:
      if (running && w.mode == 3) {
        r.set_al(w.major);
        r.set_ah(w.minor);
      } else {
        r.set_al(0);
      }
      break;
    case 0x160A:
      if (running && (w.major > 3 || w.minor >= 10)) {
        r.ax = 0;
        r.bx = static_cast<std::uint16_t>(w.major << 8 | w.minor);
        r.cx = w.mode;
      }
      break;
    default: break;
  }
}

}  // namespace pc
