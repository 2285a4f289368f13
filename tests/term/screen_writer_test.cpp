#include "host/term/screen_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>

#include "assets/assets.h"
#include "host/headless/headless.h"
#include "pc/cp437.h"

namespace {

using host::term::ColourMode;
using host::term::FrameFromDisplay;
using host::term::ScreenWriter;
using host::term::TermFrame;

// The state is returned by value, so it outlives the local host and a test's edits touch only its
// own copy.
pc::DisplayState ModeThree() {
  host::HeadlessHost h;
  return h.Machine().CurrentDisplay(0);
}

// The text a terminal would print from bytes: escape sequences taken out.
// Fails on a control byte outside a sequence.
std::string PrintedText(const std::string& out) {
  std::string text;
  for (std::size_t i = 0; i < out.size(); ++i) {
    const auto c = static_cast<unsigned char>(out[i]);
    if (c == 0x1B) {
      EXPECT_LT(i + 1, out.size());
      if (out[i + 1] == '[') {
        // Steps over ESC and the bracket, then stops on the final byte (0x40 to 0x7E); the loop's
        // own increment passes it. In ESC [ 5 C the scan passes 5 and stops at C.
        i += 2;
        while (i < out.size() && (out[i] < 0x40 || out[i] > 0x7E)) ++i;
      } else if (out[i + 1] == ']' && i + 2 < out.size() && out[i + 2] == 'P') {
        // This form has ten bytes and no terminator, so it must be tested before the general ESC ]
        // branch, whose search for an end would swallow the text that follows. Adding 9 lands on
        // the last hex digit.
        i += 9;  // the Linux console's ESC ] P n rrggbb
      } else if (out[i + 1] == ']') {
        const std::size_t end = out.find_first_of("\a\x1b", i + 2);
        EXPECT_NE(end, std::string::npos);
        if (end == std::string::npos) return text;
        // BEL ends the sequence in one byte; an ESC is the first of two, so one more is skipped.
        i = out[end] == '\a' ? end : end + 1;
      } else {
        ADD_FAILURE() << "unexpected escape at " << i;
      }
      continue;
    }
    EXPECT_FALSE(c < 0x20 || c == 0x7F) << "control byte " << int(c) << " at " << i;
    text += static_cast<char>(c);
  }
  return text;
}

std::size_t Count(const std::string& s, const std::string& what) {
  std::size_t n = 0;
  // Resumes one byte after each match, so overlapping matches would count too; the patterns used
  // here cannot overlap themselves.
  for (std::size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + 1)) ++n;
  return n;
}

// The display scaled by a fade level as the fades do it.
pc::DisplayState Faded(pc::DisplayState s, int level) {
  // Works from the full colours given, not from the last step, so rounding errors don't add up.
  // The division truncates: 42 at level 31 is 1302 / 63, which gives 20. Level 63 leaves the
  // colours unchanged.
  for (int i = 0; i < 64; ++i)
    for (auto& c : s.dac[static_cast<std::size_t>(i)]) c = static_cast<std::uint8_t>(level * c / 63);
  return s;
}

// A picture as the program shows: every built-in one, in turn.
pc::DisplayState Picture(std::size_t index) {
  pc::DisplayState s = ModeThree();
  const auto& img = assets::ScreenImages[index];
  // Only the start of text memory is overwritten; registers, font and colours stay those of the
  // fresh machine.
  std::copy(img.begin(), img.end(), s.mem.begin());
  return s;
}

TEST(ScreenWriter, NeverWritesAControlByteFromTheScreen) {
  // A fixed seed gives the same screens on each run, so a failure can be repeated.
  std::mt19937 rng(7);
  for (ColourMode mode : {ColourMode::Direct24, ColourMode::Indexed256, ColourMode::Palette16}) {
    pc::DisplayState s = ModeThree();
    for (std::size_t i = 0; i < 4000; i += 2) {
      // Half the cells control bytes (0-31, 127), the rest anything.
      const auto r = static_cast<std::uint32_t>(rng());
      // The remainder runs from 0 to 32, and 32 stands in for 127: 65 % 33 is 32 and gives 127, 66
      // % 33 is 0.
      const std::uint8_t ch = (r & 1) ? static_cast<std::uint8_t>((r >> 8) % 33 == 32 ? 127 : (r >> 8) % 33)
                                      : static_cast<std::uint8_t>(r >> 8);
      s.mem[i] = ch;
      s.mem[i + 1] = static_cast<std::uint8_t>(0x07 | ((r >> 16) & 0x70));
    }
    ScreenWriter w(mode);
    std::string out;
    w.Update(FrameFromDisplay(s), out);
    const std::string text = PrintedText(out);
    // Each cell printed as its glyph: what remains is the UTF-8 of the cells.
    std::string want;
    // The expected text comes from the frame and not from s.mem, because FrameFromDisplay blanks
    // characters that can't be seen, such as grey on grey (0x77).
    const TermFrame f = FrameFromDisplay(s);
    for (const auto& cell : f.cells) want += host::term::GlyphUtf8(cell.ch);
    // Must stop the test on unequal sizes: the mismatch below has no end for want and would read
    // past it.
    ASSERT_EQ(text.size(), want.size());
    const auto diff = std::mismatch(text.begin(), text.end(), want.begin());
    EXPECT_TRUE(diff.first == text.end()) << "differs at byte " << (diff.first - text.begin());
  }
  EXPECT_EQ(host::term::GlyphUtf8(0), " ");
  EXPECT_EQ(host::term::GlyphUtf8(1), "\u263A");
  EXPECT_EQ(host::term::GlyphUtf8(127), "\u2302");
}

TEST(ScreenWriter, WritesOnlyWhatChanged) {
  for (ColourMode mode : {ColourMode::Direct24, ColourMode::Indexed256, ColourMode::Palette16}) {
    pc::DisplayState s = Picture(8);
    ScreenWriter w(mode);
    std::string out;
    w.Update(FrameFromDisplay(s), out);
    EXPECT_GT(out.size(), 2000u);

    out.clear();
    w.Update(FrameFromDisplay(s), out);
    EXPECT_EQ(out, "") << "an identical frame writes nothing";

    // Row 10, column 40 counted from 0, at byte 1680. The terminal counts from 1, hence 11;41 in
    // the move expected below.
    s.mem[2 * (80 * 10 + 40)] = 'Q';
    s.mem[2 * (80 * 10 + 40) + 1] = 0x1F;
    out.clear();
    w.Update(FrameFromDisplay(s), out);
    EXPECT_EQ(PrintedText(out), "Q");
    EXPECT_NE(out.find("\x1b[11;41H"), std::string::npos) << out.substr(1);
    EXPECT_LT(out.size(), 80u);

    // Only the cursor changed: only the cursor is written.
    s.crtc.cursorStart = 0x2D;
    out.clear();
    w.Update(FrameFromDisplay(s), out);
    // Bit 5 of the cursor start register turns the cursor off; 0x2D is 13 with that bit set.
    EXPECT_EQ(out, "\x1b[?25l");
    s.crtc.cursorStart = 0x0D;
    s.crtc.cursorLow = 5;
    out.clear();
    w.Update(FrameFromDisplay(s), out);
    // The move is relative, so the writer has to know where its previous update left the
    // terminal's cursor.
    EXPECT_EQ(out, "\x1b[5C\x1b[?25h");
  }
}

TEST(ScreenWriter, TrueColourAndTheNearest256) {
  pc::DisplayState s = ModeThree();
  s.mem[0] = 'x';
  s.mem[1] = 0x1E;  // yellow on blue
  ScreenWriter direct(ColourMode::Direct24);
  std::string out;
  direct.Update(FrameFromDisplay(s), out);
  EXPECT_NE(out.find("38;2;255;255;85;48;2;0;0;170m"), std::string::npos);

  ScreenWriter indexed(ColourMode::Indexed256);
  out.clear();
  indexed.Update(FrameFromDisplay(s), out);
  EXPECT_EQ(out.find("38;2;"), std::string::npos);
  // 227 is 16 + 36*5 + 6*5 + 1, the cube's FFFF5F; 19 is 16 + 3, its 0000AF.
  EXPECT_NE(out.find("38;5;227;48;5;19m"), std::string::npos);
}

TEST(ScreenWriter, PalettePathRewritesTheTableNotTheCells) {
  pc::DisplayState s = Picture(8);
  ScreenWriter w(ColourMode::Palette16);
  std::string out;
  w.Update(FrameFromDisplay(s), out);
  EXPECT_EQ(out.find("38;2;"), std::string::npos);
  // One entry a sequence: st takes only the first pair of several.
  EXPECT_NE(out.find("\x1b]4;0;#000000\a\x1b]4;1;#0000aa\a\x1b]4;2;#00aa00\a"), std::string::npos);
  EXPECT_EQ(Count(out, "\x1b]4;"), 16u);

  for (int level = 62; level >= 0; --level) {
    out.clear();
    w.Update(FrameFromDisplay(Faded(s, level)), out);
    EXPECT_EQ(PrintedText(out), "") << "level " << level;
    // Sixteen entries take at most 230 bytes: ten of 14 and six of 15, for the two-digit numbers.
    // The rest is room for the cursor and the like.
    EXPECT_LE(out.size(), 300u) << "level " << level;
    // xterm repaints the cells of a changed entry only once it reads on
    // past the change: something must follow the last entry.
    const std::size_t last = out.rfind('\a');
    // White's components are 63, so they equal the level and change at each step; there is an
    // entry to find every time.
    ASSERT_NE(last, std::string::npos) << "level " << level;
    EXPECT_EQ(out.substr(last + 1, 5), "\x1b[?25") << "level " << level;
  }
  // A blanked screen is true black, whatever the table holds.
  s.clockingMode |= 0x20;
  out.clear();
  w.Update(FrameFromDisplay(s), out);
  // Colour 16 lies outside the sixteen entries this path rewrites, so it stays black with the
  // picture's colours still in the table.
  EXPECT_NE(out.find("48;5;16m"), std::string::npos);
}

TEST(ScreenWriter, LinuxConsolePaletteByItsOwnEscape) {
  pc::DisplayState s = Picture(8);
  ScreenWriter w(ColourMode::Palette16);
  w.SetPaletteSyntax(host::term::PaletteSyntax::LinuxConsole);
  std::string out;
  w.Update(FrameFromDisplay(s), out);
  EXPECT_NE(out.find("\x1b]P0000000\x1b]P10000aa\x1b]P200aa00"), std::string::npos);
  EXPECT_NE(out.find("\x1b]Pfffffff"), std::string::npos);
  EXPECT_EQ(out.find("\x1b]4"), std::string::npos);
  out.clear();
  w.Update(FrameFromDisplay(Faded(s, 31)), out);
  EXPECT_EQ(PrintedText(out), "");
  // Blue's 42 fades to 20 at level 31, which widens from six bits to eight as 0x51.
  EXPECT_NE(out.find("\x1b]P1000051"), std::string::npos) << out.substr(0, 40);
  // Sixteen entries of ten bytes make 160, leaving 40 for everything else.
  EXPECT_LE(out.size(), 200u);
}

TEST(ScreenWriter, LinuxConsoleBrightByBoldTakenBackForNormal) {
  // The console reads 90-97 as bold, and keeps the bold for a later 30-37.
  pc::DisplayState s = ModeThree();
  const char* text = "AB";
  const std::uint8_t attrs[] = {0x0F, 0x07};
  for (int i = 0; i < 2; ++i) {
    s.mem[static_cast<std::size_t>(2 * i)] = static_cast<std::uint8_t>(text[i]);
    s.mem[static_cast<std::size_t>(2 * i + 1)] = attrs[i];
  }
  ScreenWriter w(ColourMode::Palette16);
  w.SetPaletteSyntax(host::term::PaletteSyntax::LinuxConsole);
  std::string out;
  w.Update(FrameFromDisplay(s), out);
  // Both attributes map to 37, so only the 22 keeps B from showing as bright as A. The background
  // has not changed and is not sent again.
  EXPECT_NE(out.find("\x1b[1;37;40mA\x1b[22;37mB"), std::string::npos);
}

TEST(ScreenWriter, FewerColoursTakeTheNearestStandardOne) {
  EXPECT_EQ(host::term::NearestBasic(0x0000AA, false), 1);
  EXPECT_EQ(host::term::NearestBasic(0xFFFF55, false), 14);
  // With true the answer stays within the first eight. In squared distance AAAAAA is 21675 away
  // and AA5500 is 43350.
  EXPECT_EQ(host::term::NearestBasic(0xFFFF55, true), 7) << "light grey is nearer than brown";
  EXPECT_EQ(host::term::NearestBasic(0x101010, false), 0);
  pc::DisplayState s = ModeThree();
  s.mem[0] = 'x';
  s.mem[1] = 0x1E;  // yellow on blue
  ScreenWriter w(ColourMode::Basic16);
  std::string out;
  w.Update(FrameFromDisplay(s), out);
  // PC colours have blue in bit 0 and red in bit 2, the terminal's the reverse: 14 is bright 6,
  // which becomes 3 and so 93, and blue 1 becomes 4 and so 44.
  EXPECT_NE(out.find("\x1b[93;44m"), std::string::npos);
  EXPECT_EQ(out.find("38;"), std::string::npos);
}

TEST(ScreenWriter, FadeStepOverEveryPictureStaysWithinBudget) {
  for (std::size_t p = 0; p < assets::ScreenImages.size(); ++p) {
    const pc::DisplayState s = Picture(p);
    for (ColourMode mode : {ColourMode::Direct24, ColourMode::Palette16}) {
      ScreenWriter w(mode);
      w.SetSync(true);
      std::string out;
      // The full first paint is left out of the worst figure, which covers the fade steps alone.
      w.Update(FrameFromDisplay(Faded(s, 63)), out);
      std::size_t worst = 0;
      for (int level = 62; level >= 0; --level) {
        out.clear();
        w.Update(FrameFromDisplay(Faded(s, level)), out);
        worst = std::max(worst, out.size());
      }
      // A palette step costs the same whatever the picture, but the direct path has to send the
      // cells again in their new colours, hence the far larger limit.
      EXPECT_LE(worst, mode == ColourMode::Palette16 ? 300u : 24u * 1024u) << "picture " << p;
    }
  }
}

TEST(ScreenWriter, InvalidateRepaintsEverything) {
  const pc::DisplayState s = Picture(8);
  ScreenWriter w(ColourMode::Direct24);
  std::string first, again;
  w.Update(FrameFromDisplay(s), first);
  w.Invalidate();
  // Without the Invalidate this update would write nothing, the frame being identical.
  w.Update(FrameFromDisplay(s), again);
  EXPECT_EQ(PrintedText(first), PrintedText(again));
  EXPECT_EQ(Count(again, "\x1b[2J"), 1u);
}

TEST(ScreenWriter, LastScreenStaysAsText) {
  pc::DisplayState s = ModeThree();
  const std::string line = pc::FromUtf8("Thanks \u263A");
  for (std::size_t i = 0; i < line.size(); ++i) s.mem[2 * (80 * 2 + i)] = static_cast<std::uint8_t>(line[i]);
  const std::string out = host::term::LeaveOnNormalScreen(FrameFromDisplay(s), ColourMode::Direct24);
  EXPECT_EQ(Count(out, "\r\n"), 3u) << "rows 1-3, nothing after the last text";
  EXPECT_NE(out.find("Thanks \u263A\r\n"), std::string::npos);
}

TEST(ScreenWriter, LastScreenStaysOnTheTerminalsOwnColoursInTheColoursTermGives) {
  // Light grey on black is the terminal's own foreground and background,
  // white its own foreground in bold, so the lines read on a light
  // terminal as on a dark one; other colours are said in the colours the
  // terminal has. Black on black is nothing to see.
  pc::DisplayState s = ModeThree();
  const struct {
    int col;
    const char* text;
    std::uint8_t attr;
  } cells[] = {{0, "grey", 0x07}, {5, "W", 0x0F}, {7, "#", 0x1C}, {8, "x", 0x00}, {9, ".", 0x08}};
  for (const auto& c : cells)
    for (int i = 0; c.text[i]; ++i) {
      s.mem[2 * static_cast<std::size_t>(c.col + i)] = static_cast<std::uint8_t>(c.text[i]);
      s.mem[2 * static_cast<std::size_t>(c.col + i) + 1] = c.attr;
    }
  s.mem[2 * 80] = 219;  // a full block, red on black, on row 2
  s.mem[2 * 80 + 1] = 0x04;
  const struct {
    ColourMode mode;
    const char* rows;
  } cases[] = {
      {ColourMode::Direct24,
       "grey \x1b[1mW \x1b[22;38;2;255;85;85;48;2;0;0;170m#\x1b[49m \x1b[38;2;85;85;85m.\x1b[0m\r\n"
       "\x1b[38;2;170;0;0m\u2588\x1b[0m\r\n"},
      {ColourMode::Indexed256,
       "grey \x1b[1mW \x1b[22;38;5;203;48;5;19m#\x1b[49m \x1b[38;5;240m.\x1b[0m\r\n\x1b[38;5;124m\u2588\x1b[0m\r\n"},
      {ColourMode::Basic16, "grey \x1b[1mW \x1b[22;91;44m#\x1b[49m \x1b[90m.\x1b[0m\r\n\x1b[31m\u2588\x1b[0m\r\n"},
      {ColourMode::Basic8, "grey \x1b[1mW \x1b[22;33;44m#\x1b[49m .\x1b[0m\r\n\x1b[31m\u2588\x1b[0m\r\n"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(host::term::LeaveOnNormalScreen(FrameFromDisplay(s), c.mode), c.rows) << static_cast<int>(c.mode);
}

}  // namespace

TEST(ScreenWriter, APictureKeptStaysInItsOwnColoursEveryCellOfEveryRow) {
  // After a break the picture stays as it is: black is said as black and
  // white as white (a light terminal's own colours would swap them), every
  // row all 80 cells wide, and nothing left in the terminal's own colours.
  pc::DisplayState s = ModeThree();
  const std::string text = "grey W";
  for (std::size_t i = 0; i < text.size(); ++i) {
    s.mem[2 * i] = static_cast<std::uint8_t>(text[i]);
    s.mem[2 * i + 1] = i == 5 ? 0x0F : 0x07;
  }
  s.mem[2 * 80 * 2] = 219;  // a full block, red, on row 3
  s.mem[2 * 80 * 2 + 1] = 0x04;
  const struct {
    ColourMode mode;
    const char* start;  // of row 1
  } cases[] = {
      {ColourMode::Direct24, "\x1b[38;2;170;170;170;48;2;0;0;0mgrey \x1b[38;2;255;255;255mW "},
      {ColourMode::Indexed256, "\x1b[38;5;248;48;5;16mgrey \x1b[38;5;231mW "},
      {ColourMode::Basic16, "\x1b[37;40mgrey \x1b[97mW "},
      {ColourMode::Palette16, "\x1b[37;40mgrey \x1b[97mW "},
  };
  for (const auto& c : cases) {
    const std::string out =
        host::term::LeaveOnNormalScreen(FrameFromDisplay(s), c.mode, nullptr, host::term::KeptAs::Picture);
    EXPECT_EQ(out.substr(0, std::strlen(c.start)), c.start) << static_cast<int>(c.mode);
    EXPECT_EQ(Count(out, "\r\n"), 3u) << "rows 1-3, nothing after the last thing to see";
    for (const char* own : {"[39", ";39", "[49", ";49", "[1m", "[1;", "22"})
      EXPECT_EQ(out.find(own), std::string::npos) << static_cast<int>(c.mode) << ": " << own;
    // Every row all 80 cells, each ended with the colours reset.
    std::string plain;
    for (std::size_t i = 0; i < out.size(); ++i) {
      if (out[i] == '\x1b') i = out.find('m', i);
      else plain += out[i];
    }
    EXPECT_EQ(plain, "grey W" + std::string(74, ' ') + "\r\n" + std::string(80, ' ') + "\r\n\u2588" +
                         std::string(79, ' ') + "\r\n")
        << static_cast<int>(c.mode);
    EXPECT_EQ(Count(out, "\x1b[0m\r\n"), 3u) << static_cast<int>(c.mode);
  }
}
