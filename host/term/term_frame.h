// What a terminal can show of a latched display: 25 rows of 80 cells, each a
// code page 437 character with a foreground and background colour, and the
// cursor. Scan-line effects are rounded to whole rows.
#pragma once

#include <array>
#include <cstdint>

#include "pc/display.h"

namespace host::term {

// Colours in a cell: the 16 text colours by number, or true black (a blanked
// screen, whatever the colour table holds).
inline constexpr std::uint8_t kTrueBlack = 16;

struct TermCell {
  std::uint8_t ch = ' ';
  std::uint8_t fg = 7;
  std::uint8_t bg = kTrueBlack;
  bool operator==(const TermCell&) const = default;
};

struct TermFrame {
  std::array<TermCell, pc::kCols * pc::kRows> cells{};
  // Colour of each text colour (and of kTrueBlack) as 0x00RRGGBB.
  std::array<pc::Pixel, 17> colours{};
  bool cursorShown = false;
  int cursorRow = 0, cursorCol = 0;  // 0-based
  bool cursorBlock = false;          // a cursor of half the cell or more
  bool blinkingCells = false;        // some cell shown changes with the blink phase

  const TermCell& At(int row, int col) const { return cells[static_cast<std::size_t>(row * pc::kCols + col)]; }
  pc::Pixel Fg(const TermCell& c) const { return colours[c.fg]; }
  pc::Pixel Bg(const TermCell& c) const { return colours[c.bg]; }
  bool operator==(const TermFrame&) const = default;
};

// The first cell of text memory shown on terminal row r: the display model's
// source at the middle scan line of that row, which rounds a split or a fine
// scroll to the nearest whole row.
int SourceRowCell(const pc::CrtcRegs& crtc, int row);

// The grid a terminal shows for a latched display. A cell whose glyph in the
// loaded font is empty becomes a blank, one whose glyph is solid a full
// block, so the diff skips colour changes that cannot be seen.
TermFrame FrameFromDisplay(const pc::DisplayState& s);

// The colours a picture rests in: those of the last frame whose colours
// held for two retraces or more and were not all black. A fade or a flash
// changes them every retrace, so one cut short is not what stays.
class RestingColours {
 public:
  using Colours = std::array<pc::Pixel, 17>;
  // The colours of the frame latched at that retrace.
  void Saw(const Colours& colours, std::uint64_t frame);
  // The colours to keep when the program ends at that retrace, showing these.
  Colours At(const Colours& colours, std::uint64_t frame);

 private:
  Colours candidate_{}, resting_{};
  std::uint64_t since_ = 0;
  bool haveCandidate_ = false, haveResting_ = false;
  bool Rests(std::uint64_t frame) const;
};

// The nearest entry of the 256-colour palette's cube and grey ramp (16-255).
std::uint8_t Nearest256(pc::Pixel rgb);

}  // namespace host::term
