#include "tools/render/canvas.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace render {

namespace {

// How much of each source pixel an output pixel covers when n pixels become
// m: the box filter, which keeps thin strokes at small sizes and blurs
// nothing but the edges when growing.
std::vector<std::vector<std::pair<int, double>>> BoxWeights(int n, int m) {
  std::vector<std::vector<std::pair<int, double>>> weights(static_cast<std::size_t>(m));
  const double ratio = static_cast<double>(n) / m;
  for (int i = 0; i < m; ++i) {
    const double from = i * ratio, to = (i + 1) * ratio;
    for (int j = static_cast<int>(from); j < n && j < to; ++j) {
      const double w = std::min(to, j + 1.0) - std::max(from, static_cast<double>(j));
      if (w > 1e-9) weights[static_cast<std::size_t>(i)].emplace_back(j, w / ratio);
    }
  }
  return weights;
}

}  // namespace

bool ParsePiece(const std::string& text, Piece& p) {
  char tail = 0;
  if (std::sscanf(text.c_str(), "%d,%d,%d,%d%c", &p.col, &p.row, &p.cols, &p.rows, &tail) != 4) return false;
  return p.col >= 1 && p.row >= 1 && p.cols >= 1 && p.rows >= 1 && p.col + p.cols - 1 <= pc::kCols &&
         p.row + p.rows - 1 <= pc::kRows;
}

Canvas Cut(const pc::FrameBuffer& frame, const std::vector<Piece>& pieces) {
  constexpr int kCellW = pc::kFrameWidth / pc::kCols, kCellH = pc::kFrameHeight / pc::kRows;
  int width = 0, height = 0;
  for (const Piece& p : pieces) {
    width += p.cols * kCellW;
    height = std::max(height, p.rows * kCellH);
  }
  Canvas out(width, height, 0);
  int x0 = 0;
  for (const Piece& p : pieces) {
    for (int y = 0; y < p.rows * kCellH; ++y)
      for (int x = 0; x < p.cols * kCellW; ++x)
        out.At(x0 + x, y) =
            frame[static_cast<std::size_t>(((p.row - 1) * kCellH + y) * pc::kFrameWidth + (p.col - 1) * kCellW + x)];
    x0 += p.cols * kCellW;
  }
  return out;
}

Canvas Square(const Canvas& in, int size) {
  constexpr double kPixelHeight = (pc::kFrameWidth * 3.0 / 4.0) / pc::kFrameHeight;
  // Desktops draw an icon on their own background and beside others: a
  // margin keeps the glyphs off the edges.
  const int inner = size - 2 * (size / 16);
  const double shownH = in.height * kPixelHeight;
  const double scale = inner / std::max(static_cast<double>(in.width), shownH);
  const int w = std::max(1, static_cast<int>(std::lround(in.width * scale)));
  const int h = std::max(1, static_cast<int>(std::lround(shownH * scale)));
  const auto across = BoxWeights(in.width, w), down = BoxWeights(in.height, h);
  Canvas out(size, size, 0);
  const int x0 = (size - w) / 2, y0 = (size - h) / 2;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // Black is the background: it adds to neither colour nor cover.
      double r = 0, g = 0, b = 0, cover = 0;
      for (const auto& [sy, wy] : down[static_cast<std::size_t>(y)])
        for (const auto& [sx, wx] : across[static_cast<std::size_t>(x)]) {
          const pc::Pixel p = in.px[static_cast<std::size_t>(sy) * in.width + sx] & 0xFFFFFF;
          if (p == 0) continue;
          r += wx * wy * ((p >> 16) & 0xFF);
          g += wx * wy * ((p >> 8) & 0xFF);
          b += wx * wy * (p & 0xFF);
          cover += wx * wy;
        }
      if (cover < 1e-9) continue;
      const auto channel = [](double v) { return static_cast<pc::Pixel>(std::clamp(std::lround(v), 0L, 255L)); };
      out.At(x0 + x, y0 + y) =
          channel(cover * 255) << 24 | channel(r / cover) << 16 | channel(g / cover) << 8 | channel(b / cover);
    }
  return out;
}

}  // namespace render
