// The animations inside the shell's screens, one call each: the screens play
// them, and the benchmark times them on the real clock.
#pragma once

#include <cstdint>
#include <string_view>

#include "console/images.h"

namespace shell {

// A text that runs in from the right along part of one row.
struct Marquee {
  std::uint8_t row, firstColumn, lastColumn, attribute;
  std::string_view text;
};

// The slogan that runs in below the closing credit line.
extern const Marquee ClosingMarquee;

// One page change of the information section: `from` slides down and out,
// `to` rises from the bottom; keys typed meanwhile are dropped.
void SlidePicture(const console::ScreenImage& from, const console::ScreenImage& to);

// The split line swings down the screen in 400 steps of 2 ms.
void FallAway();

// The credit line sinks into row 1 over 26 retraces by the row shift.
void SinkCreditLine();

// The marquee's text shifts in from the right, one cell a retrace.
void RunMarquee(const Marquee& marquee);

// The screen scrolls up out of view, the credits page is put behind it and
// scrolls down into view.
void RollCredits();

}  // namespace shell
