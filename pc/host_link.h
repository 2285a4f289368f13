// What the emulated PC needs of whichever host shows it: a clock, a way to
// sleep until something can change, and a few outputs the host renders its
// own way. The host drives input and frames from inside WaitUntil.
#pragma once

#include <cstdint>
#include <limits>

namespace pc {

inline constexpr std::uint64_t kForever = std::numeric_limits<std::uint64_t>::max();

struct Date {
  int year = 1996, month = 12, day = 21, weekday = 6;  // weekday 0 = Sunday
};

class HostLink {
 public:
  virtual ~HostLink() = default;

  // Microseconds on the host's clock (virtual in tests, monotonic otherwise).
  virtual std::uint64_t NowUs() = 0;

  // Blocks until NowUs() >= deadline, or, with wakeOnInput, until a key, a
  // break or a lock-state change has been handed to the machine. While
  // blocked the host hands over input and, at each retrace, latches and
  // presents the frame when it changed. A deadline in the past only pumps
  // input, without sleeping.
  virtual void WaitUntil(std::uint64_t deadlineUs, bool wakeOnInput) = 0;

  // The bell of character 7 (teletype output).
  virtual void Bell() {}

  // The speaker gate changed; hosts without an audio device may sound it
  // their own way.
  virtual void SpeakerChanged(bool /*on*/, double /*hz*/) {}

  // Today's date as the host's clock has it.
  virtual Date LocalDate() = 0;

  // The time of day by the host's local clock, in microseconds since
  // midnight; by default the computer's own.
  virtual std::uint64_t LocalTimeUs();
};

}  // namespace pc
