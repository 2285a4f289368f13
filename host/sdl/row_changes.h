// Which of the frame's rows differ from the ones on screen. A hash of each
// row is kept instead of a copy of the frame: a blinking cursor then costs
// one text row of drawing, not the window, and the frame is not held twice.
#pragma once

#include <array>
#include <cstdint>
#include <utility>

#include "host/sdl/scaler.h"
#include "pc/display.h"

namespace host::sdl {

class RowChanges {
 public:
  // The band of rows [from, to) that differs from what Shown() last took;
  // every row after Forget() or before anything was shown.
  std::pair<int, int> Find(FrameRows& frame);
  std::pair<int, int> Find(const pc::FrameBuffer& frame) {
    WholeFrame rows(frame);
    return Find(rows);
  }
  // The frame Find() last saw is on screen now.
  void Shown() {
    shown_ = next_;
    known_ = true;
  }
  void Forget() { known_ = false; }

 private:
  std::array<std::uint64_t, pc::kFrameHeight> shown_{}, next_{};
  bool known_ = false;
};

}  // namespace host::sdl
