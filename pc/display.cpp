#include "pc/display.h"

#include <algorithm>
#include <cstring>

namespace pc {

namespace {
constexpr std::uint64_t kFrameNumerator = 1'000'000;  // frame k starts at k * 1e6 / 70 us
constexpr std::uint64_t kFrameDenominator = 70;
}  // namespace

std::uint64_t RetraceStartUs(std::uint64_t frame) { return frame * kFrameNumerator / kFrameDenominator; }

std::uint64_t FrameAtOrAfter(std::uint64_t t) {
  std::uint64_t k = t * kFrameDenominator / kFrameNumerator;
  while (RetraceStartUs(k) < t) ++k;
  return k;
}

std::uint64_t RetracesEndedBy(std::uint64_t t) {
  if (t < kRetraceUs) return 0;
  return FrameAtOrAfter(t - kRetraceUs + 1);
}

bool InRetraceAt(std::uint64_t t) {
  const std::uint64_t k = t * kFrameDenominator / kFrameNumerator;
  // k is the frame whose retrace started last (or k+1 by rounding).
  for (std::uint64_t f : {k, k + 1}) {
    const std::uint64_t s = RetraceStartUs(f);
    if (t >= s && t < s + kRetraceUs) return true;
  }
  return false;
}

std::uint64_t NextRetraceEdge(std::uint64_t t) {
  for (std::uint64_t f = FrameAtOrAfter(t > kRetraceUs ? t - kRetraceUs : 0);; ++f) {
    const std::uint64_t s = RetraceStartUs(f);
    if (s > t) return s;
    if (s + kRetraceUs > t) return s + kRetraceUs;
  }
}

bool CursorShown(const CrtcRegs& c) {
  const CursorLines lines = CursorLinesOf(c);
  return (c.cursorStart & kCursorOff) == 0 && lines.first <= lines.last && lines.first < kCellHeight;
}

DisplayState DisplayOf(const Vga& vga, const TextMemory& mem, std::uint64_t frame) {
  DisplayState s;
  s.mem = mem;
  s.font = vga.CurrentFont();
  s.dac = vga.Dac();
  s.attrPalette = vga.AttrPalette();
  s.crtc = vga.Crtc();
  s.clockingMode = vga.ClockingMode();
  s.cursorOn = CursorPhaseOn(frame);
  s.blinkOn = AttrBlinkPhaseOn(frame);
  return s;
}

bool SameContent(const DisplayState& shown, const Vga& vga, const TextMemory& mem) {
  return shown.mem == mem && shown.font == vga.CurrentFont() && shown.dac == vga.Dac() &&
         shown.crtc == vga.Crtc() && shown.clockingMode == vga.ClockingMode() &&
         shown.attrPalette == vga.AttrPalette();
}

bool BlinkMatters(const DisplayState& s) {
  if (s.ScreenBlanked()) return false;
  if (CursorShown(s.crtc)) return true;
  int lastCell = -1;
  for (int y = 0; y < kFrameHeight; ++y) {
    const int first = SourceOfScanLine(s.crtc, y).firstCell;
    if (first == lastCell) continue;
    lastCell = first;
    for (int c = 0; c < kCols; ++c)
      if (AttrBlinks(s.mem[static_cast<std::size_t>(2 * WrapCell(first + c) + 1)])) return true;
  }
  return false;
}

ScanSource SourceOfScanLine(const CrtcRegs& crtc, int y) {
  const int compare = crtc.LineCompare();
  if (y <= compare) {
    const int line = (crtc.presetRowScan & 0x1F) + y;
    return {static_cast<std::uint16_t>(crtc.StartAddress() + kCols * (line / kCellHeight)),
            static_cast<std::uint8_t>(line % kCellHeight)};
  }
  const int line = y - compare - 1;
  return {static_cast<std::uint16_t>(kCols * (line / kCellHeight)), static_cast<std::uint8_t>(line % kCellHeight)};
}

Pixel DacToPixel(const std::array<std::uint8_t, 3>& rgb) {
  auto c = [](std::uint8_t v) -> Pixel {
    v &= 63;
    return static_cast<Pixel>((v << 2) | (v >> 4));
  };
  return c(rgb[0]) << 16 | c(rgb[1]) << 8 | c(rgb[2]);
}

std::array<Pixel, 16> TextColours(const DisplayState& s) {
  std::array<Pixel, 16> colour{};
  for (std::size_t i = 0; i < 16; ++i) colour[i] = DacToPixel(s.dac[s.attrPalette[i]]);
  return colour;
}

namespace {

// For each glyph byte, the eight pixels as all-ones where ink is: a pixel is
// then bg ^ ((fg ^ bg) & mask), without a branch.
struct InkMasks {
  alignas(32) std::array<std::array<Pixel, 8>, 256> m{};
  constexpr InkMasks() {
    for (int b = 0; b < 256; ++b)
      for (int x = 0; x < 8; ++x) m[static_cast<std::size_t>(b)][static_cast<std::size_t>(x)] = (b & (0x80 >> x)) ? ~Pixel{0} : 0;
  }
};
constexpr InkMasks kInk;

typedef Pixel Quad __attribute__((vector_size(16)));

}  // namespace

ScanOut::ScanOut(const DisplayState& s)
    : s_(s),
      colour_(TextColours(s)),
      cursorLines_(CursorLinesOf(s.crtc)),
      cursorCell_(CursorCell(s.crtc)),
      drawCursor_(s.cursorOn && CursorShown(s.crtc)),
      blanked_(s.ScreenBlanked()) {}

void ScanOut::Line(int y, Pixel* out) {
  if (blanked_) {
    std::fill_n(out, kFrameWidth, Pixel{0});
    return;
  }
  const ScanSource src = SourceOfScanLine(s_.crtc, y);
  // A text row's cells are decoded once for all the scan lines that show it.
  if (src.firstCell != looksOf_) {
    looksOf_ = src.firstCell;
    for (int c = 0; c < kCols; ++c) {
      const int cell = WrapCell(src.firstCell + c);
      const std::uint8_t ch = s_.mem[static_cast<std::size_t>(2 * cell)];
      const std::uint8_t attr = s_.mem[static_cast<std::size_t>(2 * cell + 1)];
      CellLook& l = looks_[static_cast<std::size_t>(c)];
      l.bg = colour_[AttrBackground(attr)];
      l.fg = AttrBlinks(attr) && !s_.blinkOn ? l.bg : colour_[AttrForeground(attr)];
      l.glyph = &s_.font[static_cast<std::size_t>(ch) * 16];
      l.ninthRepeats = ch >= 0xC0 && ch <= 0xDF;
      l.cursor = drawCursor_ && cell == cursorCell_;
    }
  }
  const int line = src.glyphLine;
  const bool cursorLine = drawCursor_ && line >= cursorLines_.first && line <= cursorLines_.last;
  Pixel* px = out;
  for (const CellLook& l : looks_) {
    const bool solid = cursorLine && l.cursor;
    const std::uint8_t bits = solid ? 0xFF : l.glyph[line];
    // Four pixels at a time.
    const Quad bg = {l.bg, l.bg, l.bg, l.bg};
    const Quad diff = bg ^ Quad{l.fg, l.fg, l.fg, l.fg};
    const auto& ink = kInk.m[bits];
    Quad lo, hi;
    std::memcpy(&lo, ink.data(), sizeof lo);
    std::memcpy(&hi, ink.data() + 4, sizeof hi);
    lo = bg ^ (diff & lo);
    hi = bg ^ (diff & hi);
    std::memcpy(px, &lo, sizeof lo);
    std::memcpy(px + 4, &hi, sizeof hi);
    // The ninth column is blank but for the line-drawing characters, which
    // repeat their eighth.
    px[8] = (solid || l.ninthRepeats) ? px[7] : l.bg;
    px += kCellWidth;
  }
}

void RenderFrame(const DisplayState& s, FrameBuffer& out) {
  if (s.ScreenBlanked()) {
    out.fill(0);
    return;
  }
  ScanOut scan(s);
  for (int y = 0; y < kFrameHeight; ++y) scan.Line(y, out.data() + static_cast<std::ptrdiff_t>(y) * kFrameWidth);
}

}  // namespace pc
