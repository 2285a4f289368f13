// A PNG to look at a font with: the 16x16 table of glyphs, or some lines of
// text, as the adapter would show them (9-pixel cells, the ninth column
// repeating the eighth for C0h-DFh), scaled up.

#include <cstdio>
#include <vector>

#include "fontc.h"
#include "pc/cp437.h"
#include "util/png_out.h"

namespace fontc {

namespace {

constexpr int kCellW = 9;

bool Ink(const Font& font, int g, int x, int y) {
  if (x == 8) {
    if (g < 0xC0 || g > 0xDF) return false;
    x = 7;
  }
  return (font[static_cast<std::size_t>(g * kRows + y)] & (0x80u >> x)) != 0;
}

struct Canvas {
  int w, h;
  std::vector<std::uint8_t> rgb;
  Canvas(int width, int height) : w(width), h(height), rgb(static_cast<std::size_t>(width * height * 3), 0) {}
  void Put(int x, int y, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    const std::size_t at = static_cast<std::size_t>((y * w + x) * 3);
    rgb[at] = r;
    rgb[at + 1] = g;
    rgb[at + 2] = b;
  }
};

void DrawCell(Canvas& c, const Font& font, int g, int left, int top, int scale) {
  for (int y = 0; y < kRows; ++y)
    for (int x = 0; x < kCellW; ++x)
      if (Ink(font, g, x, y))
        for (int sy = 0; sy < scale; ++sy)
          for (int sx = 0; sx < scale; ++sx) c.Put(left + x * scale + sx, top + y * scale + sy, 0xE0, 0xE0, 0xE0);
}

bool Save(const Canvas& c, const std::string& path, std::string& error) {
  if (util::WritePngRgb(path, c.rgb.data(), c.w, c.h)) return true;
  error = "cannot write " + path;
  return false;
}

}  // namespace

bool WriteSheet(const Font& font, const std::string& text, const std::string& path, std::string& error) {
  if (text.empty()) {
    constexpr int scale = 3, gap = 2;
    constexpr int pitchX = kCellW * scale + gap, pitchY = kRows * scale + gap;
    Canvas c(16 * pitchX + gap, 16 * pitchY + gap);
    for (int y = 0; y < c.h; ++y)
      for (int x = 0; x < c.w; ++x)
        if ((x % pitchX) < gap || (y % pitchY) < gap) c.Put(x, y, 0x20, 0x30, 0x70);
    for (int g = 0; g < kGlyphs; ++g) DrawCell(c, font, g, gap + (g % 16) * pitchX, gap + (g / 16) * pitchY, scale);
    return Save(c, path, error);
  }
  std::vector<std::string> lines(1);
  for (char ch : text) {
    if (ch == '\n') lines.emplace_back();
    else lines.back() += ch;
  }
  if (lines.back().empty()) lines.pop_back();
  std::size_t cols = 1;
  for (auto& l : lines) {
    l = pc::FromUtf8(l);
    cols = std::max(cols, l.size());
  }
  constexpr int scale = 2;
  Canvas c(static_cast<int>(cols) * kCellW * scale, static_cast<int>(lines.size()) * kRows * scale);
  for (std::size_t r = 0; r < lines.size(); ++r)
    for (std::size_t x = 0; x < lines[r].size(); ++x)
      DrawCell(c, font, static_cast<unsigned char>(lines[r][x]), static_cast<int>(x) * kCellW * scale,
               static_cast<int>(r) * kRows * scale, scale);
  return Save(c, path, error);
}

}  // namespace fontc
