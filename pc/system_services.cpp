// Interrupt 15h's interval wait (and the machine's other sleeps, which break
// its chain of deadlines), and the multiplex interrupt 2Fh's answers for a
// machine without Windows.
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
  // 4680h and 160Ah leave AX as it was (not 0); 1600h answers AL = 0.
  if (r.ax == 0x1600) r.set_al(0);
}

}  // namespace pc
