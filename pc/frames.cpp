// The frame latch: what a host shows is taken at the end of each retrace.
#include "pc/pc.h"

namespace pc {

DisplayState Machine::CurrentDisplay(std::uint64_t frame) const { return DisplayOf(vga_, colourText_, frame); }

bool Machine::LatchFrame(std::uint64_t frame) {
  const bool samePhase = latched_.cursorOn == CursorPhaseOn(frame) && latched_.blinkOn == AttrBlinkPhaseOn(frame);
  latchedFrame_ = frame;
  if (SameContent(latched_, vga_, colourText_) && (samePhase || !BlinkMatters(latched_))) {
    latched_.cursorOn = CursorPhaseOn(frame);
    latched_.blinkOn = AttrBlinkPhaseOn(frame);
    return false;
  }
  latched_ = CurrentDisplay(frame);
  return true;
}

std::uint64_t Machine::NextFrameThatMayChange(std::uint64_t frame) const {
  if (!SameContent(latched_, vga_, colourText_)) return frame;
  if (!BlinkMatters(latched_)) return kForever;
  // Both blinks change phase on multiples of 8 frames.
  std::uint64_t f = (frame + 7) / 8 * 8;
  if (f <= latchedFrame_) f = NextBlinkPhaseFrame(latchedFrame_);
  return f;
}

}  // namespace pc
