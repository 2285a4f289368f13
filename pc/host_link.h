// What the emulated PC needs of whichever host shows it: a clock, a way to
// sleep until something can change, and a few outputs the host renders its
// own way. The host drives input and frames from inside WaitUntil.
#pragma once

#include <cstdint>
#include <limits>
#include <string_view>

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

  // For hosts that put the screen into words: the form's field now being
  // edited, by its prompt (code page 437; on a continuation line the prompt
  // of the line it continues) and its cells, from (column, row), 1-based; a
  // length of 0 once no field is.
  virtual void EditingField(std::string_view /*prompt*/, int /*column*/, int /*row*/, int /*length*/) {}

  // For the same hosts: the label of a menu's item now lit (code page 437),
  // whenever a menu draws it.
  virtual void ChoiceLit(std::string_view /*label*/) {}

  // The user has typed what the program has not yet saved, or all of it is
  // saved now: a host that can lose it (a page being closed) may warn.
  virtual void UnsavedInput(bool /*unsaved*/) {}

  // Today's date as the host's clock has it.
  virtual Date LocalDate() = 0;

  // The time of day by the host's local clock, in microseconds since
  // midnight; by default the computer's own.
  virtual std::uint64_t LocalTimeUs();
};

}  // namespace pc
