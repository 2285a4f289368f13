// render: shows a picture exactly as the emulated VGA scans it out (9-pixel
// cells, the ninth column of C0h-DFh, the mode 3 colours) and writes it as a
// PNG; or all ten pictures on one contact sheet.
#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "assets/pictures.h"
#include "pc/display.h"
#include "tools/imgc/pic.h"
#include "tools/render/canvas.h"

#ifndef VORLISK_ASSET_BIN_DIR
#define VORLISK_ASSET_BIN_DIR "assets/bin"
#endif

#include "util/file_io.h"
#include "util/png_out.h"

namespace {

using util::ReadFile;
using util::WritePng;

using assets::kPictureNames;
using render::Canvas;
using render::Piece;

int Usage() {
  std::cerr << "usage: render [options] <in.pic|in.bin> <out.png>   one picture, 720x400\n"
               "       render [options] --sheet <out.png> [<bin folder>]   all ten pictures\n"
               "options:\n"
               "  --font screen|adapter|<file.f16>   the font (default: screen, the program's own)\n"
               "  --bin <folder>                     where the built fonts and pictures are\n"
               "                                     (default " VORLISK_ASSET_BIN_DIR ")\n"
               "  --full                             sheet at full size (default: half size)\n"
               "  --piece COL,ROW,COLS,ROWS          only these cells (1-based); several are set\n"
               "                                     side by side\n"
               "  --square N                         the pieces at the screen's 4:3, scaled into\n"
               "                                     an N x N square with a margin, black made\n"
               "                                     transparent (icons); an out file ending in\n"
               "                                     .argb gets the pixels raw, 0xAARRGGBB in\n"
               "                                     the machine's byte order, row by row\n";
  return 2;
}

int Fail(const std::string& message) {
  std::cerr << "render: " << message << "\n";
  return 1;
}

bool LoadFont(const std::string& which, const std::string& binDir, pc::Font& font, std::string& error) {
  const std::string path = which == "screen"    ? binDir + "/ScreenFont.f16"
                           : which == "adapter" ? binDir + "/AdapterFont.f16"
                                                : which;
  if (util::ReadExactly(path, font.data(), font.size(), error)) return true;
  if (which == "screen" || which == "adapter") error += " (build the target asset-fonts first)";
  return false;
}

bool LoadImage(const std::string& path, pic::Image& image, std::string& error) {
  std::string data;
  if (!ReadFile(path, data)) {
    error = "cannot read " + path;
    return false;
  }
  if (std::filesystem::path(path).extension() == ".pic") {
    pic::Picture picture;
    if (!pic::Parse(data, path, picture, error)) return false;
    image = picture.image;
    return true;
  }
  if (data.size() != image.size()) {
    error = path + ": " + std::to_string(data.size()) + " bytes, a screen image has 4000";
    return false;
  }
  std::copy(data.begin(), data.end(), image.begin());
  return true;
}

// The adapter right after mode 3 and the font load, with the picture in the
// page: what the program shows once it has copied the picture there.
struct Screen {
  pc::DisplayState state;
  explicit Screen(const pc::Font& font) {
    pc::Vga vga;
    vga.SetMode3(font);
    state = pc::DisplayOf(vga, state.mem, 0);
    state.crtc.cursorStart |= pc::kCursorOff;  // the program hides the cursor on every picture
  }
  std::unique_ptr<pc::FrameBuffer> Render(const pic::Image& image) {
    std::copy(image.begin(), image.end(), state.mem.begin());
    auto frame = std::make_unique<pc::FrameBuffer>();
    pc::RenderFrame(state, *frame);
    return frame;
  }
};

// Text in the given font, one pixel a font pixel, 8 pixels a character.
void DrawText(Canvas& c, int x, int y, std::string_view text, const pc::Font& font, pc::Pixel ink) {
  for (const char ch : text) {
    const auto g = static_cast<std::uint8_t>(ch);
    for (int k = 0; k < 16; ++k)
      for (int b = 0; b < 8; ++b)
        if ((font[g * 16 + k] & (0x80 >> b)) && x + b < c.width && y + k < c.height) c.At(x + b, y + k) = ink;
    x += 8;
  }
}

int Sheet(const std::string& out, const std::string& binDir, const pc::Font& font, bool full) {
  // Captions in the adapter's font, so they stay legible whatever font the
  // pictures are shown in (even one half drawn).
  pc::Font captionFont = font;
  std::string ignored;
  if (!LoadFont("adapter", binDir, captionFont, ignored)) captionFont = font;
  const int scale = full ? 1 : 2;
  const int tileW = pc::kFrameWidth / scale, tileH = pc::kFrameHeight / scale;
  constexpr int kGap = 8, kLabel = 18, kCols = 2;
  constexpr int kRows = (static_cast<int>(assets::kPictureCount) + kCols - 1) / kCols;
  const pc::Pixel kPaper = 0x303030, kInk = 0xC0C0C0;
  Canvas sheet(kGap + kCols * (tileW + kGap), kGap + kRows * (kLabel + tileH + kGap), kPaper);
  Screen screen(font);
  int missing = 0;
  for (int i = 0; i < static_cast<int>(assets::kPictureCount); ++i) {
    const int x0 = kGap + (i % kCols) * (tileW + kGap);
    const int y0 = kGap + (i / kCols) * (kLabel + tileH + kGap);
    const std::string name(kPictureNames[static_cast<std::size_t>(i)]);
    const std::string path = binDir + "/" + name + ".bin";
    pic::Image image{};
    std::string error;
    std::string label = std::to_string(i) + " " + name;
    if (!LoadImage(path, image, error)) {
      std::cerr << "render: " << error << "\n";
      label += " (missing)";
      ++missing;
    }
    DrawText(sheet, x0, y0, label, captionFont, kInk);
    const auto frame = screen.Render(image);
    for (int y = 0; y < tileH; ++y)
      for (int x = 0; x < tileW; ++x) {
        // Half size: the mean of each 2x2 block, so thin strokes stay visible.
        unsigned r = 0, g = 0, b = 0;
        for (int dy = 0; dy < scale; ++dy)
          for (int dx = 0; dx < scale; ++dx) {
            const pc::Pixel p = (*frame)[static_cast<std::size_t>((y * scale + dy) * pc::kFrameWidth + x * scale + dx)];
            r += (p >> 16) & 0xFF;
            g += (p >> 8) & 0xFF;
            b += p & 0xFF;
          }
        const unsigned n = static_cast<unsigned>(scale * scale);
        sheet.At(x0 + x, y0 + kLabel + y) = (r / n) << 16 | (g / n) << 8 | (b / n);
      }
  }
  if (!WritePng(out, sheet.px.data(), sheet.width, sheet.height)) return Fail("cannot write " + out);
  return missing == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  std::string fontName = "screen", binDir = VORLISK_ASSET_BIN_DIR;
  bool sheet = false, full = false;
  std::vector<Piece> pieces;
  int square = 0;
  std::vector<std::string> rest;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--font" && i + 1 < argc) {
      fontName = argv[++i];
    } else if (a == "--bin" && i + 1 < argc) {
      binDir = argv[++i];
    } else if (a == "--sheet") {
      sheet = true;
    } else if (a == "--full") {
      full = true;
    } else if (a == "--piece" && i + 1 < argc) {
      Piece p;
      if (!render::ParsePiece(argv[++i], p))
        return Fail(std::string("--piece ") + argv[i] + ": not COL,ROW,COLS,ROWS within 80x25");
      pieces.push_back(p);
    } else if (a == "--square" && i + 1 < argc) {
      square = std::atoi(argv[++i]);
      if (square < 1 || square > 4096) return Fail(std::string("--square ") + argv[i] + ": not a size from 1 to 4096");
    } else if (a.size() > 1 && a[0] == '-') {
      return Usage();
    } else {
      rest.push_back(a);
    }
  }
  if (sheet ? (rest.empty() || rest.size() > 2) : rest.size() != 2) return Usage();
  if (sheet && (!pieces.empty() || square)) return Usage();
  if (sheet && rest.size() == 2) binDir = rest[1];

  pc::Font font{};
  std::string error;
  if (!LoadFont(fontName, binDir, font, error)) return Fail(error);
  if (sheet) return Sheet(rest[0], binDir, font, full);

  pic::Image image{};
  if (!LoadImage(rest[0], image, error)) {
    std::cerr << error << "\n";  // names the file, and line and column for a .pic
    return 1;
  }
  Screen screen(font);
  const auto frame = screen.Render(image);
  if (pieces.empty() && !square) {
    if (!WritePng(rest[1], frame->data(), pc::kFrameWidth, pc::kFrameHeight)) return Fail("cannot write " + rest[1]);
    return 0;
  }
  if (pieces.empty()) pieces.push_back(Piece{1, 1, pc::kCols, pc::kRows});
  Canvas out = render::Cut(*frame, pieces);
  if (!square) {
    if (!WritePng(rest[1], out.px.data(), out.width, out.height)) return Fail("cannot write " + rest[1]);
    return 0;
  }
  out = render::Square(out, square);
  const std::string& target = rest[1];
  if (target.size() > 5 && target.compare(target.size() - 5, 5, ".argb") == 0) {
    std::ofstream raw(target, std::ios::binary);
    raw.write(reinterpret_cast<const char*>(out.px.data()),
              static_cast<std::streamsize>(out.px.size() * sizeof(out.px[0])));
    if (!raw.flush()) return Fail("cannot write " + target);
    return 0;
  }
  if (!util::WritePngArgb(target, out.px.data(), out.width, out.height)) return Fail("cannot write " + target);
  return 0;
}
