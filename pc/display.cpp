#include "pc/display.h"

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

void RenderFrame(const DisplayState& s, FrameBuffer& out) {
  if (s.ScreenBlanked()) {
    out.fill(0);
    return;
  }
  const std::array<Pixel, 16> colour = TextColours(s);
  const CursorLines cursorLines = CursorLinesOf(s.crtc);
  const int cursorCell = CursorCell(s.crtc);
  const bool drawCursor = s.cursorOn && CursorShown(s.crtc);

  Pixel* row = out.data();
  for (int y = 0; y < kFrameHeight; ++y, row += kFrameWidth) {
    const ScanSource src = SourceOfScanLine(s.crtc, y);
    const int line = src.glyphLine;
    const bool cursorLine = drawCursor && line >= cursorLines.first && line <= cursorLines.last;
    Pixel* px = row;
    for (int c = 0; c < kCols; ++c, px += kCellWidth) {
      const int cell = WrapCell(src.firstCell + c);
      const std::uint8_t ch = s.mem[static_cast<std::size_t>(2 * cell)];
      const std::uint8_t attr = s.mem[static_cast<std::size_t>(2 * cell + 1)];
      const Pixel bg = colour[AttrBackground(attr)];
      Pixel fg = colour[AttrForeground(attr)];
      if (AttrBlinks(attr) && !s.blinkOn) fg = bg;
      unsigned bits = s.font[static_cast<std::size_t>(ch * 16 + line)];
      // The ninth column repeats the eighth for the line-drawing characters.
      if (cursorLine && cell == cursorCell) bits = 0x1FF;
      else bits = (bits << 1) | ((ch >= 0xC0 && ch <= 0xDF) ? (bits & 1) : 0);
      for (int x = 0; x < kCellWidth; ++x) px[x] = (bits & (0x100u >> x)) ? fg : bg;
    }
  }
}

}  // namespace pc
