#include "host/term/term_frame.h"

#include <algorithm>

namespace host::term {

namespace {

constexpr std::uint8_t kFullBlock = 219;

enum class GlyphKind : std::uint8_t { Some, Empty, Solid };

std::array<GlyphKind, 256> ClassifyGlyphs(const pc::Font& font) {
  std::array<GlyphKind, 256> k{};
  for (int c = 0; c < 256; ++c) {
    bool empty = true, solid = true;
    for (int line = 0; line < pc::kCellHeight; ++line) {
      const std::uint8_t bits = font[static_cast<std::size_t>(c * 16 + line)];
      empty = empty && bits == 0;
      solid = solid && bits == 0xFF;
    }
    k[static_cast<std::size_t>(c)] = empty ? GlyphKind::Empty : solid ? GlyphKind::Solid : GlyphKind::Some;
  }
  return k;
}

int Square(int v) { return v * v; }

}  // namespace

int SourceRowCell(const pc::CrtcRegs& crtc, int row) {
  return pc::SourceOfScanLine(crtc, row * pc::kCellHeight + pc::kCellHeight / 2).firstCell;
}

TermFrame FrameFromDisplay(const pc::DisplayState& s) {
  TermFrame f;
  const std::array<pc::Pixel, 16> colours = pc::TextColours(s);
  std::copy(colours.begin(), colours.end(), f.colours.begin());
  f.colours[kTrueBlack] = 0;
  if (s.ScreenBlanked()) return f;  // every cell a blank on true black

  const auto kinds = ClassifyGlyphs(s.font);
  const int cursorCell = pc::CursorCell(s.crtc);
  const pc::CursorLines cursorLines = pc::CursorLinesOf(s.crtc);
  const bool cursorShown = pc::CursorShown(s.crtc);

  for (int r = 0; r < pc::kRows; ++r) {
    const int first = SourceRowCell(s.crtc, r);
    for (int c = 0; c < pc::kCols; ++c) {
      const int cell = pc::WrapCell(first + c);
      const std::uint8_t ch = s.mem[static_cast<std::size_t>(2 * cell)];
      const std::uint8_t attr = s.mem[static_cast<std::size_t>(2 * cell + 1)];
      TermCell t;
      t.bg = pc::AttrBackground(attr);
      t.fg = pc::AttrForeground(attr);
      const GlyphKind kind = kinds[ch];
      const bool visibleFg = kind != GlyphKind::Empty && t.fg != t.bg;
      if (pc::AttrBlinks(attr) && visibleFg) {
        f.blinkingCells = true;
        if (!s.blinkOn) t.fg = t.bg;
      }
      if (kind == GlyphKind::Empty || t.fg == t.bg) {
        t.ch = ' ';
        t.fg = t.bg;
      } else if (kind == GlyphKind::Solid) {
        t.ch = kFullBlock;
        t.bg = t.fg;
      } else {
        t.ch = ch;
      }
      f.cells[static_cast<std::size_t>(r * pc::kCols + c)] = t;
      if (cursorShown && cell == cursorCell && !f.cursorShown) {
        f.cursorShown = true;
        f.cursorRow = r;
        f.cursorCol = c;
        f.cursorBlock = cursorLines.last - cursorLines.first + 1 >= pc::kCellHeight / 2;
      }
    }
  }
  return f;
}

bool RestingColours::Rests(std::uint64_t frame) const {
  return haveCandidate_ && frame >= since_ + 2 &&
         std::any_of(candidate_.begin(), candidate_.begin() + 16, [](pc::Pixel p) { return p != 0; });
}

void RestingColours::Saw(const Colours& colours, std::uint64_t frame) {
  if (haveCandidate_ && colours == candidate_) return;
  if (Rests(frame)) {
    resting_ = candidate_;
    haveResting_ = true;
  }
  candidate_ = colours;
  since_ = frame;
  haveCandidate_ = true;
}

RestingColours::Colours RestingColours::At(const Colours& colours, std::uint64_t frame) {
  Saw(colours, frame);
  if (Rests(frame) || !haveResting_) return candidate_;
  return resting_;
}

std::uint8_t Nearest256(pc::Pixel rgb) {
  const int r = static_cast<int>((rgb >> 16) & 0xFF), g = static_cast<int>((rgb >> 8) & 0xFF),
            b = static_cast<int>(rgb & 0xFF);
  static constexpr int kLevels[6] = {0, 95, 135, 175, 215, 255};
  auto nearestLevel = [](int v) {
    int best = 0;
    for (int i = 1; i < 6; ++i)
      if (Square(kLevels[i] - v) < Square(kLevels[best] - v)) best = i;
    return best;
  };
  const int ri = nearestLevel(r), gi = nearestLevel(g), bi = nearestLevel(b);
  const int cubeDist = Square(kLevels[ri] - r) + Square(kLevels[gi] - g) + Square(kLevels[bi] - b);
  // The grey ramp: 232 + i is 8 + 10 i.
  const int mean = (r + g + b) / 3;
  int gi2 = (mean - 3) / 10;
  if (gi2 < 0) gi2 = 0;
  if (gi2 > 23) gi2 = 23;
  const int grey = 8 + 10 * gi2;
  const int greyDist = Square(grey - r) + Square(grey - g) + Square(grey - b);
  if (greyDist < cubeDist) return static_cast<std::uint8_t>(232 + gi2);
  return static_cast<std::uint8_t>(16 + 36 * ri + 6 * gi + bi);
}

}  // namespace host::term
