// Pixels off the screen: a canvas, pieces of cells cut from a frame, and a
// piece scaled into a square as the screen would show it (the icons).
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "pc/display.h"

namespace render {

struct Canvas {
  int width, height;
  std::vector<pc::Pixel> px;
  Canvas(int w, int h, pc::Pixel fill) : width(w), height(h), px(static_cast<std::size_t>(w) * h, fill) {}
  pc::Pixel& At(int x, int y) { return px[static_cast<std::size_t>(y) * width + x]; }
  pc::Pixel At(int x, int y) const { return px[static_cast<std::size_t>(y) * width + x]; }
};

// A rectangle of cells, 1-based.
struct Piece {
  int col = 0, row = 0, cols = 0, rows = 0;
};

// "COL,ROW,COLS,ROWS", wholly on the 80x25 screen.
bool ParsePiece(const std::string& text, Piece& piece);

// The pieces of a frame side by side, top-aligned, on black.
Canvas Cut(const pc::FrameBuffer& frame, const std::vector<Piece>& pieces);

// The canvas as the screen shows it, at 4:3 (so each pixel is 1.35 times as
// tall as it is wide), as large as fits into size x size less a margin of a
// sixteenth of the size on each side, centred. The result is 0xAARRGGBB:
// black becomes transparent, and a pixel part covered is part transparent.
Canvas Square(const Canvas& in, int size);

}  // namespace render
