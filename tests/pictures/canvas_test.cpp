// What render cuts the icons with: pieces of cells off a frame, and a piece
// scaled into a square at the screen's shape.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tools/render/canvas.h"

namespace {

using render::Canvas;
using render::Piece;

TEST(Pieces, AreReadWhollyOnTheScreen) {
  struct {
    const char* text;
    bool ok;
  } cases[] = {
      {"1,1,9,9", true},    {"57,1,17,9", true}, {"72,25,9,1", true}, {"73,1,9,1", false}, {"1,25,1,2", false},
      {"0,1,1,1", false},   {"1,1,0,1", false},  {"1,1,9", false},    {"1,1,9,9x", false}, {"", false},
  };
  for (const auto& c : cases) {
    Piece p;
    EXPECT_EQ(render::ParsePiece(c.text, p), c.ok) << c.text;
  }
  Piece p;
  ASSERT_TRUE(render::ParsePiece("57,2,17,9", p));
  EXPECT_EQ((std::vector<int>{p.col, p.row, p.cols, p.rows}), (std::vector<int>{57, 2, 17, 9}));
}

TEST(Pieces, AreCutSideBySideTopAligned) {
  // Every pixel of a cell says which cell it is in.
  auto frame = std::make_unique<pc::FrameBuffer>();
  for (int y = 0; y < pc::kFrameHeight; ++y)
    for (int x = 0; x < pc::kFrameWidth; ++x)
      (*frame)[static_cast<std::size_t>(y * pc::kFrameWidth + x)] =
          static_cast<pc::Pixel>((x / 9 + 1) << 8 | (y / 16 + 1));
  const Canvas c = render::Cut(*frame, {Piece{2, 3, 1, 2}, Piece{10, 1, 2, 1}});
  EXPECT_EQ(c.width, 27);
  EXPECT_EQ(c.height, 32);
  EXPECT_EQ(c.At(0, 0), 0x0203u);
  EXPECT_EQ(c.At(8, 31), 0x0204u);
  EXPECT_EQ(c.At(9, 0), 0x0A01u) << "the second piece beside the first";
  EXPECT_EQ(c.At(26, 15), 0x0B01u);
  EXPECT_EQ(c.At(9, 16), 0u) << "below a shorter piece: black";
}

TEST(Square, KeepsTheScreensShapeCentredWithAMargin) {
  constexpr pc::Pixel kWhite = 0xFFFFFFFF;  // opaque
  // A margin of 90/16 = 5 leaves 80; 72x48 pixels show as 72x64.8: 80
  // across and 72 down, from (5, 9).
  const Canvas wide = render::Square(Canvas(72, 48, 0xFFFFFF), 90);
  ASSERT_EQ(wide.width, 90);
  ASSERT_EQ(wide.height, 90);
  EXPECT_EQ(wide.At(4, 45), 0u) << "the margin is transparent";
  EXPECT_EQ(wide.At(5, 9), kWhite);
  EXPECT_EQ(wide.At(84, 80), kWhite);
  EXPECT_EQ(wide.At(85, 45), 0u);
  EXPECT_EQ(wide.At(45, 8), 0u);
  EXPECT_EQ(wide.At(45, 81), 0u);
  // 10x100 shows as 10x135: 2 across and 25 down within a margin of 1.
  const Canvas tall = render::Square(Canvas(10, 100, 0xFFFFFF), 27);
  EXPECT_EQ(tall.At(12, 0), 0u);
  EXPECT_EQ(tall.At(11, 13), 0u);
  EXPECT_EQ(tall.At(12, 1), kWhite);
  EXPECT_EQ(tall.At(13, 25), kWhite);
  EXPECT_EQ(tall.At(13, 26), 0u);
  EXPECT_EQ(tall.At(14, 13), 0u);
}

TEST(Square, BlackIsTheBackgroundAndColoursAverageApart) {
  // Four pixels in a row become two (one row: 1.35 rounds to one); at size
  // 2 there is no margin.
  struct {
    const char* name;
    std::vector<pc::Pixel> in;
    std::vector<pc::Pixel> out;
  } cases[] = {
      {"halves apart", {0xFFFFFF, 0xFFFFFF, 0, 0}, {0xFFFFFFFF, 0}},
      {"stripes half covered, not grey", {0xFFFFFF, 0, 0xFFFFFF, 0}, {0x80FFFFFF, 0x80FFFFFF}},
      {"red and blue", {0xFF0000, 0x0000FF, 0x00FF00, 0x00FF00}, {0xFF800080, 0xFF00FF00}},
      {"a dark colour is no background", {0x000001, 0x000001, 0, 0x010000}, {0xFF000001, 0x80010000}},
  };
  for (const auto& c : cases) {
    Canvas in(4, 1, 0);
    in.px = c.in;
    const Canvas out = render::Square(in, 2);
    EXPECT_EQ((std::vector<pc::Pixel>{out.At(0, 0), out.At(1, 0)}), c.out) << c.name;
    EXPECT_EQ((std::vector<pc::Pixel>{out.At(0, 1), out.At(1, 1)}), (std::vector<pc::Pixel>{0, 0})) << c.name;
  }
}

}  // namespace
