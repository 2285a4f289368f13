// Interrupt 15h's interval wait, and the multiplex interrupt 2Fh's answers
// for a machine without Windows.
#include "pc/pc.h"

namespace pc {

void Machine::Wait(Regs& r) {
  if (r.ah() != 0x86) {
    r.cf = true;
    r.set_ah(0x86);
    return;
  }
  const std::uint64_t us = static_cast<std::uint64_t>(r.cx) << 16 | r.dx;
  host_.WaitUntil(host_.NowUs() + us, false);
  r.cf = false;
}

void Machine::Multiplex(Regs& r) {
  // 4680h and 160Ah leave AX as it was (not 0); 1600h answers AL = 0.
  if (r.ax == 0x1600) r.set_al(0);
}

}  // namespace pc
