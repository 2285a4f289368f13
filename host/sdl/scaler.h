// The window's picture drawn by the CPU: the 720x400 frame enlarged by whole
// numbers (nearest), so the glyphs stay sharp, then filtered linearly only
// for what is left over. Both steps are folded into one map of picture rows
// and one of picture columns onto the frame's, so a picture row is built
// straight from one or two frame rows with no enlarged copy in between.
#pragma once

#include <array>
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

// Where the scaler and the row hashes read frame rows from: a whole frame,
// or lines scanned out as they are asked for, so that no frame is kept.
class FrameRows {
 public:
  virtual ~FrameRows() = default;
  // Frame row i (0-399), kFrameWidth pixels; it stays valid while at most
  // two other rows are asked for.
  virtual const pc::Pixel* Row(int i) = 0;
};

class WholeFrame final : public FrameRows {
 public:
  explicit WholeFrame(const pc::FrameBuffer& frame) : frame_(frame) {}
  const pc::Pixel* Row(int i) override { return frame_.data() + static_cast<std::ptrdiff_t>(i) * pc::kFrameWidth; }

 private:
  const pc::FrameBuffer& frame_;
};

// The rows of a display state, scanned out on demand into three lines.
class ScannedRows final : public FrameRows {
 public:
  explicit ScannedRows(const pc::DisplayState& s) : scan_(s) {}
  const pc::Pixel* Row(int i) override;

 private:
  struct Line {
    int row = -1;
    std::array<pc::Pixel, pc::kFrameWidth> px;
  };
  pc::ScanOut scan_;
  std::array<Line, 3> lines_{};
  std::size_t next_ = 0;
};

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
  void Draw(FrameRows& frame, int yFrom, int yTo, pc::Pixel* dst, std::ptrdiff_t pitch);
  void Draw(const pc::FrameBuffer& frame, int yFrom, int yTo, pc::Pixel* dst, std::ptrdiff_t pitch) {
    WholeFrame rows(frame);
    Draw(rows, yFrom, yTo, dst, pitch);
  }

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
