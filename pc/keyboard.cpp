// Interrupt 16h (read, test, shift state, store a key) and the keyboard side
// the hosts feed: the 15-key buffer, the shift-state byte with the locks, and
// the break key.
#include "pc/pc.h"

namespace pc {

void Machine::Keyboard(Regs& r) {
  switch (r.ah()) {
    // The old functions (00h, 01h) hand out the enhanced keyboard's keys
    // (F11, Ctrl-Up, ...) as the extended ones (10h, 11h) do, with 0 for
    // the character of every grey key: the system reads with the old ones
    // and answers those keys too.
    case 0x00:
    case 0x10:
      lastPoll_ = PollKind::None;
      while (keyBuffer_.empty()) SleepUntil(kForever, true);
      r.set_al(keyBuffer_.front().ch);
      r.set_ah(keyBuffer_.front().scan);
      keyBuffer_.pop_front();
      break;
    case 0x01:
    case 0x11:
      host_.WaitUntil(0, true);  // take what the host has
      if (lastPoll_ != PollKind::KeyTest) emptyKeyTests_ = 0;
      if (keyBuffer_.empty() && ++emptyKeyTests_ > 2) {
        // A loop asking again and again: nothing can change until input.
        const std::uint64_t seen = inputEvents_;
        while (inputEvents_ == seen) SleepUntil(kForever, true);
      }
      lastPoll_ = PollKind::KeyTest;
      r.zf = keyBuffer_.empty();
      if (!r.zf) {
        r.set_al(keyBuffer_.front().ch);
        r.set_ah(keyBuffer_.front().scan);
      }
      break;
    case 0x05:
      // Stores a (character, scan code) pair as if typed: any pair, also one
      // no key gives on this keyboard.
      if (KeyBufferFull()) {
        r.set_al(1);
      } else {
        keyBuffer_.push_back(BiosKey{r.cl(), r.ch()});
        ++inputEvents_;
        r.set_al(0);
      }
      break;
    case 0x02:
    case 0x12:
      r.set_al(bdaBytes_[bda::kShiftState]);
      break;
    default:
      break;
  }
}

void Machine::KeyPress(const KeyEvent& ev) {
  ++inputEvents_;
  if (IsBreakKey(ev)) {
    breakPending_ = true;
    bdaBytes_[bda::kBreakFlag] |= 0x80;
    if (!KeyBufferFull()) keyBuffer_.push_back(BiosKey{0, 0});
    return;
  }
  if (const auto k = TranslateKey(ev); k && !KeyBufferFull()) keyBuffer_.push_back(*k);
}

void Machine::SetLocks(bool capsLock, bool numLock) {
  std::uint8_t s = bdaBytes_[bda::kShiftState] & static_cast<std::uint8_t>(~(kShiftCapsLock | kShiftNumLock));
  if (capsLock) s |= kShiftCapsLock;
  if (numLock) s |= kShiftNumLock;
  if (s != bdaBytes_[bda::kShiftState]) {
    bdaBytes_[bda::kShiftState] = s;
    ++inputEvents_;
  }
}

bool Machine::TakeBreak() {
  if (!breakPending_) return false;
  breakPending_ = false;
  bdaBytes_[bda::kBreakFlag] &= 0x7F;
  return true;
}

}  // namespace pc
