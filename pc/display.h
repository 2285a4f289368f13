// The display model: how the adapter's registers and text memory turn into
// what the screen shows. One place for every decoder (the cursor, the blink,
// the 14-bit cell address, the split and the fine scroll), used by the frame
// latch, the scan-out, the terminal's cell grid and the picture renderer, and
// the timing of the 70 Hz text mode that all hosts pace their frames by.
#pragma once

#include <array>
#include <cstdint>

#include "pc/vga.h"

namespace pc {

// --- Timing --------------------------------------------------------------

inline constexpr double kFrameUs = 1e6 / 70.0;
inline constexpr std::uint64_t kRetraceUs = 64;  // the vertical sync pulse

// Frame k's retrace starts at k * 1e6 / 70 microseconds.
std::uint64_t RetraceStartUs(std::uint64_t frame);
inline std::uint64_t RetraceEndUs(std::uint64_t frame) { return RetraceStartUs(frame) + kRetraceUs; }
// The first frame whose retrace starts at or after t.
std::uint64_t FrameAtOrAfter(std::uint64_t t);
// How many retraces have ended by t: frames 0 .. n-1.
std::uint64_t RetracesEndedBy(std::uint64_t t);
bool InRetraceAt(std::uint64_t t);
// The next time after t at which the retrace signal rises or falls.
std::uint64_t NextRetraceEdge(std::uint64_t t);

// Blink phases: the cursor blinks every 8 frames, attribute bit 7 every 16.
inline bool CursorPhaseOn(std::uint64_t frame) { return ((frame / 8) & 1) == 0; }
inline bool AttrBlinkPhaseOn(std::uint64_t frame) { return ((frame / 16) & 1) == 0; }
// The first frame after `frame` at which a blink phase changes.
inline std::uint64_t NextBlinkPhaseFrame(std::uint64_t frame) { return (frame / 8 + 1) * 8; }

// --- Decoders ------------------------------------------------------------

// Text memory addresses wrap at 16384 cells (14 bits).
inline constexpr int kCellMask = 0x3FFF;
inline int WrapCell(int cell) { return cell & kCellMask; }

// Attribute byte: foreground 0-15, background 0-7, bit 7 blink.
inline std::uint8_t AttrForeground(std::uint8_t attr) { return attr & 0x0F; }
inline std::uint8_t AttrBackground(std::uint8_t attr) { return (attr >> 4) & 0x07; }
inline bool AttrBlinks(std::uint8_t attr) { return (attr & 0x80) != 0; }

// Cursor start register bit 5 turns the cursor off.
inline constexpr std::uint8_t kCursorOff = 0x20;
struct CursorLines {
  int first, last;  // scan lines of the cell, inclusive
};
inline CursorLines CursorLinesOf(const CrtcRegs& c) { return {c.cursorStart & 0x1F, c.cursorEnd & 0x1F}; }
// The cursor draws at all: not turned off, and a shape with lines in the cell.
bool CursorShown(const CrtcRegs& c);
inline int CursorCell(const CrtcRegs& c) { return WrapCell(c.CursorLocation()); }

// Sequencer clocking mode bit 5 blanks the display.
inline constexpr std::uint8_t kScreenDisable = 0x20;

// --- What a frame is drawn from -----------------------------------------

// Everything a frame is drawn from, as latched at the end of a retrace.
struct DisplayState {
  TextMemory mem{};
  Font font{};
  DacTable dac{};
  std::array<std::uint8_t, 16> attrPalette{};  // text colour -> DAC entry
  CrtcRegs crtc{};
  std::uint8_t clockingMode = 0;  // sequencer 01h
  bool blinkOn = false;           // phase of attribute bit 7 blink (true: shown)
  bool cursorOn = false;          // phase of the cursor blink (true: drawn)

  bool ScreenBlanked() const { return (clockingMode & kScreenDisable) != 0; }
  bool operator==(const DisplayState&) const = default;
};

// What the adapter shows from memory at a frame.
DisplayState DisplayOf(const Vga& vga, const TextMemory& mem, std::uint64_t frame);
// The same picture apart from the blink phases.
bool SameContent(const DisplayState& shown, const Vga& vga, const TextMemory& mem);
// Whether a blink phase can change what the frame shows (a cursor that
// draws, or a blinking cell on screen).
bool BlinkMatters(const DisplayState& s);

// One scan line of the picture as the display model maps it: which text row,
// which scan line of it (start address, preset row scan and line compare).
struct ScanSource {
  std::uint16_t firstCell;  // cell of column 1 of the row shown
  std::uint8_t glyphLine;   // scan line 0-15 of that row
};
ScanSource SourceOfScanLine(const CrtcRegs& crtc, int y);

using Pixel = std::uint32_t;  // 0x00RRGGBB
using FrameBuffer = std::array<Pixel, kFrameWidth * kFrameHeight>;

// 6-bit DAC components turned into 8-bit colour.
Pixel DacToPixel(const std::array<std::uint8_t, 3>& rgb);
// The 16 text colours through the attribute palette and the DAC.
std::array<Pixel, 16> TextColours(const DisplayState& s);

// Scans out the 720x400 frame.
void RenderFrame(const DisplayState& s, FrameBuffer& out);

// Scans out a frame a line at a time, for a host that keeps no frame of its
// own. Lines are cheapest in order: a text row's cells are decoded once for
// the lines in a row that show it. The state must outlive it.
class ScanOut {
 public:
  explicit ScanOut(const DisplayState& s);
  // Scan line y (0-399): kFrameWidth pixels into out.
  void Line(int y, Pixel* out);

 private:
  // One cell as the scan lines of its row show it.
  struct CellLook {
    Pixel fg, bg;
    const std::uint8_t* glyph;
    bool ninthRepeats;  // the line-drawing characters C0h-DFh
    bool cursor;
  };
  const DisplayState& s_;
  std::array<Pixel, 16> colour_;
  CursorLines cursorLines_;
  int cursorCell_;
  bool drawCursor_, blanked_;
  std::array<CellLook, kCols> looks_{};
  int looksOf_ = -1;
};

}  // namespace pc
