// The window's picture drawn by the CPU: the 720x400 frame enlarged by whole
// numbers (nearest), so the glyphs stay sharp, then filtered linearly only
// for what is left over. Both steps are folded into one map of picture rows
// and one of picture columns onto the frame's, so a picture row is built
// straight from one or two frame rows with no enlarged copy in between.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "pc/display.h"

namespace host::sdl {

// The whole-number enlargement of 720x400 that fits in a picture of w x h
// (at least 1 each way).
struct IntScale {
  int x, y;
};
IntScale WholeScale(int w, int h);

class FrameScaler {
 public:
  // The size of the picture to draw; cheap when it stays the same.
  void Prepare(int w, int h);
  int Width() const { return w_; }
  int Height() const { return static_cast<int>(rows_.size()); }

  // The picture rows that read any of the frame's rows [from, to).
  std::pair<int, int> RowsReading(int from, int to) const;
  // Draws picture rows [yFrom, yTo) into dst, the picture's first pixel, with
  // rows `pitch` pixels apart.
  void Draw(const pc::FrameBuffer& frame, int yFrom, int yTo, pc::Pixel* dst, std::ptrdiff_t pitch);

  // Where one picture row or column reads from: frame row/column i, blended
  // with i + 1 by w/256 (w 0: i alone).
  struct Tap {
    std::uint16_t i, w;
    bool operator==(const Tap&) const = default;
  };

 private:
  void Widen(const pc::Pixel* line, pc::Pixel* out) const;

  int w_ = 0, h_ = 0;
  IntScale k_{1, 1};
  bool exactX_ = true;  // columns are a whole-number enlargement alone
  std::vector<Tap> rows_;
  std::vector<std::uint16_t> colFrom_, colWeights_;
  std::vector<pc::Pixel> blended_ = std::vector<pc::Pixel>(pc::kFrameWidth);
};

}  // namespace host::sdl
