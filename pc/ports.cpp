// Port routing, and the retrace status read that sleeps when polled.
#include <algorithm>

#include "pc/pc.h"

namespace pc {

namespace {
bool IsVgaPort(std::uint16_t port) { return port >= 0x3C0 && port <= 0x3DF; }

// The timer channel 2 and speaker gate, the FM chip, and the SoundBlaster's
// ISA range.
bool IsSoundPort(std::uint16_t port) {
  return port == 0x42 || port == 0x43 || port == 0x61 || port == 0x388 || port == 0x389 ||
         (port >= 0x200 && port <= 0x2FF);
}

constexpr std::uint16_t kInputStatus = 0x3DA;
}  // namespace

std::uint8_t Machine::In(std::uint16_t port) {
  if (port == kInputStatus) return RetraceStatus();
  lastPoll_ = PollKind::None;
  if (IsVgaPort(port)) return vga_.In(port, InRetraceAt(host_.NowUs()));
  if (IsSoundPort(port)) return sound_.In(port);
  return 0xFF;
}

void Machine::Out(std::uint16_t port, std::uint8_t value) {
  lastPoll_ = PollKind::None;
  if (IsVgaPort(port)) {
    vga_.Out(port, value);
  } else if (IsSoundPort(port)) {
    const bool before = sound_.SpeakerOn();
    sound_.Out(port, value);
    if (sound_.SpeakerOn() != before) host_.SpeakerChanged(sound_.SpeakerOn(), sound_.SpeakerHz());
  }
}

void Machine::OutW(std::uint16_t port, std::uint16_t value) {
  Out(port, static_cast<std::uint8_t>(value & 0xFF));
  Out(static_cast<std::uint16_t>(port + 1), static_cast<std::uint8_t>(value >> 8));
}

std::uint8_t Machine::RetraceStatus() {
  std::uint64_t t = std::max(observedUs_, host_.NowUs());
  std::uint8_t v = vga_.In(kInputStatus, InRetraceAt(t));
  if (lastPoll_ == PollKind::RetraceStatus && v == lastStatus_) {
    // Polled again with nothing new: sleep to the next edge of the signal.
    t = NextRetraceEdge(t);
    SleepUntil(t, false);
    v = vga_.In(kInputStatus, InRetraceAt(t));
  }
  observedUs_ = t;
  lastPoll_ = PollKind::RetraceStatus;
  lastStatus_ = v;
  return v;
}

}  // namespace pc
