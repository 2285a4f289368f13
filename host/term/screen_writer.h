// Brings a terminal from what it shows to a new frame: keeps a copy of the
// terminal's cells, writes only those that changed, colour codes only where
// the colour changes along a row. Pure: it appends bytes to a string.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "host/term/term_frame.h"

namespace host::term {

enum class ColourMode {
  Direct24,    // every cell in 24-bit colour computed from the colour table
  Indexed256,  // the nearest entry of the 256-colour palette
  Palette16,   // the terminal's 16-colour table rewritten to the emulated one
  Basic16,     // the nearest of the terminal's 16 colours as they are
  Basic8,      // the nearest of its first 8
};

// How the palette path rewrites the terminal's table.
enum class PaletteSyntax {
  Osc4,          // one OSC 4 per entry (some terminals take only the first of several)
  LinuxConsole,  // the Linux console's ESC ] P n rrggbb
};

struct Charset;

class ScreenWriter {
 public:
  explicit ScreenWriter(ColourMode mode = ColourMode::Direct24) : mode_(mode) {}

  ColourMode Mode() const { return mode_; }
  void SetMode(ColourMode mode);
  void SetPaletteSyntax(PaletteSyntax syntax) { syntax_ = syntax; }
  // The locale's character set when it is not UTF-8 (nullptr: UTF-8). Must
  // outlive the writer.
  void SetCharset(const Charset* charset);
  // Wrap each update in synchronized-output brackets.
  void SetSync(bool on) { sync_ = on; }
  // Where row 1, column 1 goes on the terminal (0-based).
  void SetOrigin(int row, int col);
  // The terminal's contents are unknown (start, resize, resume): the next
  // update clears it and paints every cell.
  void Invalidate();
  // The terminal's colour table went back to the user's.
  void ForgetPalette() { paletteKnown_ = false; }

  // Appends what the terminal needs to show frame.
  void Update(const TermFrame& frame, std::string& out);

 private:
  // A cell as the terminal shows it: its character and the colours that can
  // be seen, each as a key of the colour mode (24-bit value, palette index,
  // or text colour number).
  struct Shown {
    std::uint8_t ch = 0;
    std::uint32_t fg = 0, bg = 0;
    bool operator==(const Shown&) const = default;
  };

  ColourMode mode_;
  PaletteSyntax syntax_ = PaletteSyntax::Osc4;
  const Charset* charset_ = nullptr;
  int acs_ = -1;  // the alternate set: 0 off, 1 on, -1 unknown
  bool sync_ = false;
  int originRow_ = 0, originCol_ = 0;
  bool valid_ = false;
  std::array<Shown, pc::kCols * pc::kRows> shown_{};
  bool paletteKnown_ = false;
  std::array<pc::Pixel, 16> palette_{};
  // The pen: the colours the next character is drawn in.
  bool fgKnown_ = false, bgKnown_ = false;
  std::uint32_t penFg_ = 0, penBg_ = 0;
  // The terminal's cursor.
  int curRow_ = -1, curCol_ = -1;  // -1: unknown
  bool cursorKnown_ = false, cursorShown_ = false, cursorBlock_ = false;

  std::uint32_t KeyOf(std::uint8_t colour, const TermFrame& f) const;
  Shown ShownOf(const TermCell& c, const TermFrame& f) const;
  void MoveTo(int row, int col, std::string& out);
  void SetPen(const Shown& s, std::string& out);
  void AppendColour(std::uint32_t key, bool fg, std::string& out) const;
  void AppendGlyph(std::uint8_t ch, std::string& out);
};

// How a last screen stays: as lines of text (the closing screen), or as the
// picture it is (a break or an error in the middle of one).
enum class KeptAs { Text, Picture };

// The rows of a last screen that hold something to see, each ended by a
// line break: what stays on the normal screen after the program ends. As
// text, light grey on black is the terminal's own foreground on its own
// background, white on black its own foreground in bold, so the lines read
// on a light terminal as on a dark one; other colours come in the colours of
// mode (the palette path as 16). As a picture, every cell of every row is
// said in its own colours, black included, so it looks on a light terminal
// as on a dark one. The characters are in the locale's set when one is
// given (nullptr: UTF-8).
std::string LeaveOnNormalScreen(const TermFrame& frame, ColourMode mode, const Charset* charset = nullptr,
                                KeptAs as = KeptAs::Text);

// The nearest of the standard 16 text colours (of the first 8 with eight).
std::uint8_t NearestBasic(pc::Pixel rgb, bool eight);

// The UTF-8 that shows a code page 437 byte; byte 0 shows as a space, and no
// byte ever gives a control character.
std::string_view GlyphUtf8(std::uint8_t ch);

}  // namespace host::term
