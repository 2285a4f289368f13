/*
 * Checks how FrameFromDisplay reduces an emulated text display to 25 rows of 80 terminal cells.
 * The tests start from a state with known letters, set registers, memory, font or colours as a
 * program would, and read the resulting frame. A terminal can't show part of a row or a blink
 * phase, so scan line offsets must become whole rows and hidden characters blanks. Nearest256, the
 * choice of a colour in the 256-colour table, is tested on its own.
 */
#include "host/term/term_frame.h"

#include <gtest/gtest.h>

#include "host/headless/headless.h"
#include "pc/pc.h"

namespace {

using host::term::FrameFromDisplay;
using host::term::kTrueBlack;
using host::term::TermFrame;

// A display in mode 3 whose text memory holds, in every text row k, the
// character 'A' + k % 26 in each cell, so a terminal row tells which text
// row it shows.
pc::DisplayState Display() {
  host::HeadlessHost h;
  pc::DisplayState s = h.Machine().CurrentDisplay(0);
  // Fills all of text memory and not just the first screen, so that start addresses further on
  // also show known letters.
  for (int cell = 0; cell < pc::kTextMemBytes / 2; ++cell) {
    s.mem[static_cast<std::size_t>(2 * cell)] = static_cast<std::uint8_t>('A' + (cell / 80) % 26);
    s.mem[static_cast<std::size_t>(2 * cell + 1)] = 0x07;
  }
  return s;
}

// Which text row terminal row r shows.
int TextRowOf(const TermFrame& f, int r, int startRowOfLetters = 0) {
  // Letters repeat after 26 rows, so the result is only known modulo 26: text row 37 holds L and
  // reads as 11.
  return f.At(r, 0).ch - 'A' + startRowOfLetters;
}

TEST(TermFrame, ScanLineEffectsRoundToTheNearestRow) {
  struct {
    const char* what;
    std::uint16_t start, compare;
    std::uint8_t preset;
    int rows[4][2];  // {terminal row, text row shown}
  } cases[] = {
      {"plain", 0, 0x3FF, 0, {{0, 0}, {1, 1}, {12, 12}, {24, 24}}},
      {"start address 2000", 2000, 0x3FF, 0, {{0, 25}, {1, 26}, {12, 37}, {24, 49}}},
      {"start address 4000", 4000, 0x3FF, 0, {{0, 50}, {1, 51}, {12, 62}, {24, 74}}},
      {"preset row scan 7 stays", 0, 0x3FF, 7, {{0, 0}, {1, 1}, {12, 12}, {24, 24}}},
      {"preset row scan 8 rounds up", 0, 0x3FF, 8, {{0, 1}, {1, 2}, {12, 13}, {24, 25}}},
      {"scrolled by 24 lines", 80, 0x3FF, 8, {{0, 2}, {1, 3}, {12, 14}, {24, 26}}},
      {"split at line 200", 2000, 199, 0, {{0, 25}, {11, 36}, {12, 0}, {24, 12}}},
      {"split at line 207", 2000, 207, 0, {{0, 25}, {12, 37}, {13, 0}, {24, 11}}},
      {"split at line 208", 2000, 208, 0, {{0, 25}, {12, 37}, {13, 0}, {24, 11}}},
      {"split at line 0", 2000, 0, 0, {{0, 0}, {1, 1}, {12, 12}, {24, 24}}},
      {"split ignores the preset", 2000, 199, 8, {{0, 26}, {11, 37}, {12, 0}, {24, 12}}},
  };
  for (const auto& c : cases) {
    pc::DisplayState s = Display();
    s.crtc.startHigh = static_cast<std::uint8_t>(c.start >> 8);
    s.crtc.startLow = static_cast<std::uint8_t>(c.start & 0xFF);
    s.crtc.presetRowScan = c.preset;
    s.crtc.lineCompare = static_cast<std::uint8_t>(c.compare & 0xFF);
    s.crtc.overflow = static_cast<std::uint8_t>((s.crtc.overflow & ~0x10) | ((c.compare >> 8) & 1) << 4);
    s.crtc.maxScanLine = static_cast<std::uint8_t>((s.crtc.maxScanLine & ~0x40) | ((c.compare >> 9) & 1) << 6);
    const TermFrame f = FrameFromDisplay(s);
    for (const auto& rc : c.rows) EXPECT_EQ(TextRowOf(f, rc[0]) % 26, rc[1] % 26) << c.what << ", row " << rc[0];
  }
}

TEST(TermFrame, BlankedScreenIsAllBlack) {
  pc::DisplayState s = Display();
  s.clockingMode |= 0x20;
  // The cursor is left enabled here (bit 5 clear), so that only the blanking can hide it.
  s.crtc.cursorStart = 0x06;
  const TermFrame f = FrameFromDisplay(s);
  for (const auto& cell : f.cells) {
    EXPECT_EQ(cell.ch, ' ');
    EXPECT_EQ(f.Bg(cell), 0u);
  }
  EXPECT_FALSE(f.cursorShown);
}

TEST(TermFrame, BlinkToggledAndInvisibleColourChangesDropped) {
  pc::DisplayState s = Display();
  auto put = [&](int cell, std::uint8_t ch, std::uint8_t attr) {
    s.mem[static_cast<std::size_t>(2 * cell)] = ch;
    s.mem[static_cast<std::size_t>(2 * cell + 1)] = attr;
  };
  put(0, 'x', 0x8F);  // blinking white on black
  put(1, 'x', 0x11);  // blue on blue
  put(2, 0, 0x1E);    // an empty glyph
  put(3, 219, 0x1E);  // a full block: only its foreground is seen
  s.blinkOn = true;
  TermFrame f = FrameFromDisplay(s);
  EXPECT_TRUE(f.blinkingCells);
  EXPECT_EQ(f.At(0, 0).ch, 'x');
  EXPECT_EQ(f.At(0, 1).ch, ' ');
  EXPECT_EQ(f.At(0, 2).ch, ' ');
  // Giving an empty cell equal colours means a change of its unseen foreground makes no difference
  // between frames.
  EXPECT_EQ(f.At(0, 2).fg, f.At(0, 2).bg);
  EXPECT_EQ(f.At(0, 3).ch, 219);
  // The background under a full block can't be seen, so it takes the foreground's 14 in place of
  // 1.
  EXPECT_EQ(f.At(0, 3).bg, 14);
  s.blinkOn = false;
  f = FrameFromDisplay(s);
  EXPECT_EQ(f.At(0, 0).ch, ' ');

  // A glyph the loaded font leaves empty shows as a blank.
  for (int line = 0; line < 16; ++line) s.font[static_cast<std::size_t>('B' * 16 + line)] = 0;
  f = FrameFromDisplay(s);
  // Text row 1 is filled with B, the character whose sixteen font lines were just cleared.
  EXPECT_EQ(f.At(1, 5).ch, ' ');
  EXPECT_FALSE(FrameFromDisplay(Display()).blinkingCells);
}

TEST(TermFrame, CursorFollowsTheCrtcAndTheScroll) {
  pc::DisplayState s = Display();
  s.crtc.cursorStart = 13;
  s.crtc.cursorEnd = 14;
  s.crtc.cursorHigh = 0;
  // 245, which still fits the low byte.
  s.crtc.cursorLow = 3 * 80 + 5;
  TermFrame f = FrameFromDisplay(s);
  EXPECT_TRUE(f.cursorShown);
  EXPECT_EQ(f.cursorRow, 3);
  EXPECT_EQ(f.cursorCol, 5);
  EXPECT_FALSE(f.cursorBlock);

  s.crtc.cursorStart = 7;  // the lower half: a block
  EXPECT_TRUE(FrameFromDisplay(s).cursorBlock);

  // 245 - 80 is 165, or row 2, column 5.
  s.crtc.startLow = 80;  // one row scrolled: the cursor cell is a row higher
  f = FrameFromDisplay(s);
  EXPECT_EQ(f.cursorRow, 2);

  s.crtc.cursorStart |= 0x20;
  EXPECT_FALSE(FrameFromDisplay(s).cursorShown);
}

TEST(TermFrame, Nearest256PicksCubeOrGrey) {
  EXPECT_EQ(host::term::Nearest256(0x000000), 16);
  EXPECT_EQ(host::term::Nearest256(0xFFFFFF), 231);
  // 244 is in the grey ramp, where entry 232 + n has the level 8 + 10n: n = 12 gives 128, exactly
  // 0x80. The expected values are all 16 or more, clear of the sixteen colours a user can
  // redefine.
  EXPECT_EQ(host::term::Nearest256(0x808080), 244);
  EXPECT_EQ(host::term::Nearest256(0x0000AA), 19);
  EXPECT_EQ(host::term::Nearest256(0xFF5555), 203);
}

TEST(TermFrame, ColoursComeFromTheDacThroughTheAttributePalette) {
  pc::DisplayState s = Display();
  s.dac[20] = {63, 0, 63};  // brown is shown through entry 20
  const TermFrame f = FrameFromDisplay(s);
  // Colour 6 reaches the DAC through the attribute palette, so entry 20 decides it and not entry
  // 6; 63 widens to 0xFF.
  EXPECT_EQ(f.colours[6], 0xFF00FFu);
  EXPECT_EQ(f.colours[kTrueBlack], 0u);
}

}  // namespace
