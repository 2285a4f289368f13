// The two embedded fonts, checked for what the screen relies on.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <utility>

#include "assets/assets.h"

namespace {

using Font = std::array<std::uint8_t, 4096>;

std::uint8_t Row(const Font& f, int glyph, int row) { return f[static_cast<std::size_t>(glyph * 16 + row)]; }

bool HasInk(const Font& f, int glyph) {
  for (int r = 0; r < 16; ++r)
    if (Row(f, glyph, r)) return true;
  return false;
}

bool IsLetterOrDigit(int g) { return (g >= '0' && g <= '9') || (g >= 'A' && g <= 'Z') || (g >= 'a' && g <= 'z'); }

std::string Hex(int g) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "0x%02X", g);
  return buf;
}

// The cells that are meant to be empty are empty; every other glyph of code
// page 437 shows something.
void ExpectInkWhereMeant(const Font& f) {
  for (int g = 0; g < 256; ++g) {
    const bool blank = g == 0 || g == 0x20 || g == 0xFF;
    EXPECT_EQ(HasInk(f, g), !blank) << "glyph " << Hex(g);
  }
}

TEST(ScreenFont, BlankOnlyWhereMeant) { ExpectInkWhereMeant(assets::ScreenFont); }
TEST(AdapterFont, BlankOnlyWhereMeant) { ExpectInkWhereMeant(assets::AdapterFont); }

void ExpectBlocksExact(const Font& f) {
  struct Case { int glyph; std::uint8_t top, bottom; };  // rows 0-7, rows 8-15
  const Case cases[] = {
      {0xDB, 0xFF, 0xFF}, {0xDC, 0x00, 0xFF}, {0xDF, 0xFF, 0x00}, {0xDD, 0xF0, 0xF0}, {0xDE, 0x0F, 0x0F},
  };
  for (const auto& c : cases)
    for (int r = 0; r < 16; ++r) EXPECT_EQ(Row(f, c.glyph, r), r < 8 ? c.top : c.bottom) << Hex(c.glyph) << " row " << r;
}

TEST(ScreenFont, BlocksAreExact) { ExpectBlocksExact(assets::ScreenFont); }
TEST(AdapterFont, BlocksAreExact) { ExpectBlocksExact(assets::AdapterFont); }

void ExpectShadesTileAndDeepen(const Font& f) {
  int previous = 0;
  for (int g : {0xB0, 0xB1, 0xB2}) {
    int ink = 0;
    for (int r = 0; r < 16; ++r) {
      const std::uint8_t b = Row(f, g, r);
      // Repeats every two scan lines and every four pixels, so it tiles both ways.
      EXPECT_EQ(b, Row(f, g, r % 2)) << Hex(g) << " row " << r;
      EXPECT_EQ(b, static_cast<std::uint8_t>(b << 4 | b >> 4)) << Hex(g) << " row " << r;
      ink += __builtin_popcount(b);
    }
    EXPECT_GT(ink, previous) << Hex(g) << " is not darker than the shade before it";
    EXPECT_LT(ink, 128) << Hex(g);
    previous = ink;
  }
}

TEST(ScreenFont, ShadesTileAndDeepen) { ExpectShadesTileAndDeepen(assets::ScreenFont); }
TEST(AdapterFont, ShadesTileAndDeepen) { ExpectShadesTileAndDeepen(assets::AdapterFont); }

// Line characters: which way each arm goes, 0 none, 1 single, 2 double.
struct Arms { int glyph, up, down, left, right; };
constexpr Arms kLines[] = {
    {0xB3, 1, 1, 0, 0}, {0xB4, 1, 1, 1, 0}, {0xB5, 1, 1, 2, 0}, {0xB6, 2, 2, 1, 0}, {0xB7, 0, 2, 1, 0},
    {0xB8, 0, 1, 2, 0}, {0xB9, 2, 2, 2, 0}, {0xBA, 2, 2, 0, 0}, {0xBB, 0, 2, 2, 0}, {0xBC, 2, 0, 2, 0},
    {0xBD, 2, 0, 1, 0}, {0xBE, 1, 0, 2, 0}, {0xBF, 0, 1, 1, 0}, {0xC0, 1, 0, 0, 1}, {0xC1, 1, 0, 1, 1},
    {0xC2, 0, 1, 1, 1}, {0xC3, 1, 1, 0, 1}, {0xC4, 0, 0, 1, 1}, {0xC5, 1, 1, 1, 1}, {0xC6, 1, 1, 0, 2},
    {0xC7, 2, 2, 0, 1}, {0xC8, 2, 0, 0, 2}, {0xC9, 0, 2, 0, 2}, {0xCA, 2, 0, 2, 2}, {0xCB, 0, 2, 2, 2},
    {0xCC, 2, 2, 0, 2}, {0xCD, 0, 0, 2, 2}, {0xCE, 2, 2, 2, 2}, {0xCF, 1, 0, 2, 2}, {0xD0, 2, 0, 1, 1},
    {0xD1, 0, 1, 2, 2}, {0xD2, 0, 2, 1, 1}, {0xD3, 2, 0, 0, 1}, {0xD4, 1, 0, 0, 2}, {0xD5, 0, 1, 0, 2},
    {0xD6, 0, 2, 0, 1}, {0xD7, 2, 2, 1, 1}, {0xD8, 1, 1, 2, 2}, {0xD9, 1, 0, 1, 0}, {0xDA, 0, 1, 0, 1},
};

// What a glyph shows along one edge of its cell, as a bit mask: scan lines
// of the left or right column, or pixels of the top or bottom scan line.
// The right edge is the ninth column as the adapter draws it: blank below
// C0h, a copy of the eighth for C0h-DFh.
std::uint16_t LeftEdge(const Font& f, int g) {
  std::uint16_t m = 0;
  for (int r = 0; r < 16; ++r)
    if (Row(f, g, r) & 0x80) m = static_cast<std::uint16_t>(m | 1u << r);
  return m;
}
std::uint16_t RightEdge(const Font& f, int g) {
  if (g < 0xC0) return 0;
  std::uint16_t m = 0;
  for (int r = 0; r < 16; ++r)
    if (Row(f, g, r) & 0x01) m = static_cast<std::uint16_t>(m | 1u << r);
  return m;
}
std::uint16_t TopEdge(const Font& f, int g) { return Row(f, g, 0); }
std::uint16_t BottomEdge(const Font& f, int g) { return Row(f, g, 15); }

void ExpectLinesMeetTheirNeighbours(const Font& f) {
  // The straight lines set what each style looks like where it crosses an edge.
  const std::uint16_t across[3] = {0, LeftEdge(f, 0xC4), LeftEdge(f, 0xCD)};
  const std::uint16_t along[3] = {0, TopEdge(f, 0xB3), TopEdge(f, 0xBA)};
  ASSERT_NE(across[1], 0);
  ASSERT_NE(across[2], 0);
  ASSERT_NE(across[1], across[2]);
  ASSERT_NE(along[1], 0);
  ASSERT_NE(along[2], 0);
  ASSERT_NE(along[1], along[2]);
  for (const auto& a : kLines) {
    EXPECT_EQ(LeftEdge(f, a.glyph), across[a.left]) << Hex(a.glyph) << " left edge";
    EXPECT_EQ(TopEdge(f, a.glyph), along[a.up]) << Hex(a.glyph) << " top scan line";
    EXPECT_EQ(BottomEdge(f, a.glyph), along[a.down]) << Hex(a.glyph) << " bottom scan line";
    // Only C0h-DFh continue into the next cell; the others must not need to,
    // and must not leave a stub against the blank ninth column.
    if (a.glyph >= 0xC0) {
      EXPECT_EQ(RightEdge(f, a.glyph), across[a.right]) << Hex(a.glyph) << " ninth column";
    } else {
      EXPECT_EQ(a.right, 0) << Hex(a.glyph);
      for (int r = 0; r < 16; ++r) EXPECT_EQ(Row(f, a.glyph, r) & 0x01, 0) << Hex(a.glyph) << " row " << r;
    }
  }
}

TEST(ScreenFont, LinesMeetTheirNeighbours) { ExpectLinesMeetTheirNeighbours(assets::ScreenFont); }
TEST(AdapterFont, LinesMeetTheirNeighbours) { ExpectLinesMeetTheirNeighbours(assets::AdapterFont); }

void ExpectLettersKeepAGap(const Font& f) {
  for (int g = 0x21; g < 0x7F; ++g) {
    if (!IsLetterOrDigit(g)) continue;
    for (int r = 0; r < 16; ++r) EXPECT_EQ(Row(f, g, r) & 0x01, 0) << "'" << static_cast<char>(g) << "' row " << r;
  }
}

TEST(ScreenFont, LettersKeepAGapToTheirNeighbours) { ExpectLettersKeepAGap(assets::ScreenFont); }
TEST(AdapterFont, LettersKeepAGapToTheirNeighbours) { ExpectLettersKeepAGap(assets::AdapterFont); }

// No two characters look the same, so none stands in for another.
TEST(AdapterFont, EveryGlyphIsItsOwn) {
  for (int a = 0; a < 256; ++a) {
    if (!HasInk(assets::AdapterFont, a)) continue;
    for (int b = a + 1; b < 256; ++b) {
      bool same = true;
      for (int r = 0; r < 16 && same; ++r) same = Row(assets::AdapterFont, a, r) == Row(assets::AdapterFont, b, r);
      EXPECT_FALSE(same) << Hex(a) << " and " << Hex(b) << " are drawn alike";
    }
  }
}

int TopRow(const Font& f, int g) {
  for (int r = 0; r < 16; ++r)
    if (Row(f, g, r)) return r;
  return -1;
}
int BottomRow(const Font& f, int g) {
  for (int r = 15; r >= 0; --r)
    if (Row(f, g, r)) return r;
  return -1;
}

// Letters and digits share a cap line, an x-height line, a baseline and a
// descender line, so a line of text reads level.
TEST(AdapterFont, LettersSitOnCommonLines) {
  constexpr int kCap = 2, kX = 5, kBase = 11, kDescent = 14;
  struct Case { const char* glyphs; int top, bottom; };
  const Case cases[] = {
      {"ABCDEFGHIJKLMNOPRSTUVWXYZ0123456789", kCap, kBase},
      {"bdfhkl", kCap, kBase},
      {"acemnorsuvwxz", kX, kBase},
      {"gpqy", kX, kDescent},
      {"i", kCap, kBase},
      {"j", kCap, kDescent},
      {"Q", kCap, kBase + 2},   // its tail
      {"t", kCap + 1, kBase},   // shorter than the ascenders
  };
  std::string seen;
  for (const auto& c : cases)
    for (const char* p = c.glyphs; *p; ++p) {
      const int g = static_cast<unsigned char>(*p);
      EXPECT_EQ(TopRow(assets::AdapterFont, g), c.top) << "'" << *p << "' top";
      EXPECT_EQ(BottomRow(assets::AdapterFont, g), c.bottom) << "'" << *p << "' bottom";
      seen += *p;
    }
  for (int g = 0; g < 256; ++g) {
    if (!IsLetterOrDigit(g)) continue;
    EXPECT_NE(seen.find(static_cast<char>(g)), std::string::npos) << "'" << static_cast<char>(g) << "' has no case";
  }
}

// An accented small letter is its plain letter with the accent above the
// x-height (a dotless i for the i's); a cedilla hangs below the baseline. A
// capital makes room for its accent but keeps the baseline.
TEST(AdapterFont, AccentsSitOnTheirLetters) {
  const Font& f = assets::AdapterFont;
  struct Case { int glyph; char base; };
  const Case over[] = {
      {0x81, 'u'}, {0x82, 'e'}, {0x83, 'a'}, {0x84, 'a'}, {0x85, 'a'}, {0x86, 'a'}, {0x88, 'e'}, {0x89, 'e'},
      {0x8A, 'e'}, {0x8B, 'i'}, {0x8C, 'i'}, {0x8D, 'i'}, {0x93, 'o'}, {0x94, 'o'}, {0x95, 'o'}, {0x96, 'u'},
      {0x97, 'u'}, {0x98, 'y'}, {0xA0, 'a'}, {0xA1, 'i'}, {0xA2, 'o'}, {0xA3, 'u'}, {0xA4, 'n'},
  };
  for (const auto& c : over) {
    for (int r = 5; r < 16; ++r) EXPECT_EQ(Row(f, c.glyph, r), Row(f, c.base, r)) << Hex(c.glyph) << " row " << r;
    EXPECT_EQ(Row(f, c.glyph, 4), 0) << Hex(c.glyph) << ": the accent touches the letter";
    EXPECT_GE(TopRow(f, c.glyph), 1) << Hex(c.glyph);
    EXPECT_LT(TopRow(f, c.glyph), 4) << Hex(c.glyph);
    if (c.base != 'i') {
      EXPECT_NE(Row(f, c.glyph, 3), Row(f, c.base, 3)) << Hex(c.glyph);
    }
  }
  for (const Case c : {Case{0x80, 'C'}, Case{0x87, 'c'}}) {
    for (int r = 0; r < 12; ++r) EXPECT_EQ(Row(f, c.glyph, r), Row(f, c.base, r)) << Hex(c.glyph) << " row " << r;
    EXPECT_GT(BottomRow(f, c.glyph), 11) << Hex(c.glyph) << " has no cedilla";
  }
  for (int g : {0x8E, 0x8F, 0x90, 0x99, 0x9A, 0xA5}) {
    EXPECT_LE(TopRow(f, g), 1) << Hex(g);
    EXPECT_EQ(BottomRow(f, g), 11) << Hex(g);
    int gap = 0;
    for (int r = 1; r < 5; ++r) gap += Row(f, g, r) == 0;
    EXPECT_GE(gap, 1) << Hex(g) << ": the accent touches the letter";
  }
}

// The inverse bullet and inverse circle are their glyphs turned negative
// over the whole cell.
TEST(AdapterFont, InverseSignsAreNegatives) {
  for (const auto& [inverse, plain] : {std::pair{0x08, 0x07}, std::pair{0x0A, 0x09}})
    for (int r = 0; r < 16; ++r)
      EXPECT_EQ(Row(assets::AdapterFont, inverse, r), static_cast<std::uint8_t>(~Row(assets::AdapterFont, plain, r))) << Hex(inverse) << " row " << r;
}

TEST(AdapterFont, LettersAreNotTheProgramsOwn) {
  ASSERT_TRUE(HasInk(assets::AdapterFont, 'A'));
  int same = 0;
  std::string which;
  for (int g = 0x21; g < 0x7F; ++g) {
    bool equal = IsLetterOrDigit(g);
    for (int r = 0; r < 16 && equal; ++r) equal = Row(assets::AdapterFont, g, r) == Row(assets::ScreenFont, g, r);
    if (equal) {
      ++same;
      which += static_cast<char>(g);
    }
  }
  EXPECT_EQ(same, 0) << "drawn alike in both fonts: " << which;
}

}  // namespace
