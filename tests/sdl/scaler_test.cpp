// The window's own scaler against the look it keeps, written out the long
// way: the frame enlarged by whole numbers into a picture of its own, then
// resized linearly, rows first, then columns (pixel centres aligned, weights
// in 256ths, truncated). Every pixel of the frame differs from its
// neighbours, so each blend shows.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "host/sdl/scaler.h"

namespace {

using pc::kFrameHeight;
using pc::kFrameWidth;
using pc::Pixel;

Pixel Mix(Pixel a, Pixel b, std::uint32_t w) {
  Pixel out = 0;
  for (int shift = 0; shift < 24; shift += 8) {
    const std::uint32_t ca = (a >> shift) & 0xFF, cb = (b >> shift) & 0xFF;
    out |= ((ca * (256 - w) + cb * w) >> 8) << shift;
  }
  return out;
}

struct Tap {
  int i0, i1;
  std::uint32_t w;
};

Tap TapOf(int j, int n, int m) {
  const double pos = std::clamp((j + 0.5) * n / m - 0.5, 0.0, double(n - 1));
  const int i0 = static_cast<int>(pos);
  return Tap{i0, std::min(i0 + 1, n - 1), static_cast<std::uint32_t>(std::lround((pos - i0) * 256))};
}

std::vector<Pixel> Expected(const pc::FrameBuffer& frame, int w, int h) {
  const host::sdl::IntScale k = host::sdl::WholeScale(w, h);
  const int sw = kFrameWidth * k.x, sh = kFrameHeight * k.y;
  auto enlarged = [&](int x, int y) { return frame[static_cast<std::size_t>(y / k.y * kFrameWidth + x / k.x)]; };
  std::vector<Pixel> out(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
  std::vector<Pixel> line(static_cast<std::size_t>(sw));
  std::vector<Tap> cols;
  for (int x = 0; x < w; ++x) cols.push_back(TapOf(x, sw, w));
  for (int y = 0; y < h; ++y) {
    const Tap r = TapOf(y, sh, h);
    for (int x = 0; x < sw; ++x) line[static_cast<std::size_t>(x)] = Mix(enlarged(x, r.i0), enlarged(x, r.i1), r.w);
    for (int x = 0; x < w; ++x) {
      const Tap& c = cols[static_cast<std::size_t>(x)];
      out[static_cast<std::size_t>(y * w + x)] =
          Mix(line[static_cast<std::size_t>(c.i0)], line[static_cast<std::size_t>(c.i1)], c.w);
    }
  }
  return out;
}

void Fill(pc::FrameBuffer& frame, int fromRow, int toRow, std::uint32_t seed) {
  for (std::size_t i = static_cast<std::size_t>(fromRow) * kFrameWidth; i < static_cast<std::size_t>(toRow) * kFrameWidth;
       ++i)
    frame[i] = static_cast<Pixel>(((i + seed) * 2654435761u) >> 8) & 0xFFFFFF;
}

// The first pixel that differs, for the message.
std::string FirstDifference(const std::vector<Pixel>& got, const std::vector<Pixel>& want, int w) {
  for (std::size_t i = 0; i < want.size(); ++i)
    if (got[i] != want[i])
      return "pixel " + std::to_string(i % static_cast<std::size_t>(w)) + "," +
             std::to_string(i / static_cast<std::size_t>(w)) + " is " + std::to_string(got[i]) + ", not " +
             std::to_string(want[i]);
  return "";
}

struct Size {
  int w, h;
  const char* what;
};
const Size kSizes[] = {
    {720, 400, "the frame itself"},
    {1440, 800, "a whole 2x2"},
    {720, 540, "linear down the rows only"},
    {1440, 1080, "2x2, then linear down the rows"},
    {1600, 1200, "2x3, then linear across"},
    {2160, 1620, "3x4, then linear down"},
    {1001, 751, "1x1, then linear both ways, odd sizes"},
    {640, 480, "made smaller"},
};

TEST(FrameScaler, DrawsTheLookPixelForPixel) {
  auto frame = std::make_unique<pc::FrameBuffer>();
  Fill(*frame, 0, kFrameHeight, 1);
  for (const Size& s : kSizes) {
    host::sdl::FrameScaler scaler;
    scaler.Prepare(s.w, s.h);
    ASSERT_EQ(scaler.Width(), s.w);
    ASSERT_EQ(scaler.Height(), s.h);
    // Drawn into a wider buffer, so that a row running past its width shows.
    const int pitch = s.w + 3;
    std::vector<Pixel> canvas(static_cast<std::size_t>(pitch) * static_cast<std::size_t>(s.h), 0xABCDEF);
    scaler.Draw(*frame, 0, s.h, canvas.data(), pitch);
    std::vector<Pixel> got;
    for (int y = 0; y < s.h; ++y) {
      const auto row = canvas.begin() + static_cast<std::ptrdiff_t>(y) * pitch;
      got.insert(got.end(), row, row + s.w);
      EXPECT_EQ(row[s.w], 0xABCDEFu) << s.what << ": row " << y << " runs past the picture";
    }
    EXPECT_EQ(FirstDifference(got, Expected(*frame, s.w, s.h), s.w), "") << s.what;
  }
}

// Only the picture rows that read changed frame rows are drawn again; the
// picture must then be what a whole redraw gives.
TEST(FrameScaler, RedrawingTheRowsThatReadABandGivesTheWholePicture) {
  const struct {
    int from, to;
  } bands[] = {{0, 1}, {399, 400}, {200, 201}, {13, 97}, {0, 400}};
  for (const Size& s : kSizes) {
    for (const auto& band : bands) {
      auto frame = std::make_unique<pc::FrameBuffer>();
      Fill(*frame, 0, kFrameHeight, 1);
      host::sdl::FrameScaler scaler;
      scaler.Prepare(s.w, s.h);
      std::vector<Pixel> picture(static_cast<std::size_t>(s.w) * static_cast<std::size_t>(s.h));
      scaler.Draw(*frame, 0, s.h, picture.data(), s.w);
      Fill(*frame, band.from, band.to, 7);
      const auto [yFrom, yTo] = scaler.RowsReading(band.from, band.to);
      scaler.Draw(*frame, yFrom, yTo, picture.data(), s.w);
      EXPECT_EQ(FirstDifference(picture, Expected(*frame, s.w, s.h), s.w), "")
          << s.what << ", rows " << band.from << " to " << band.to;
    }
  }
}

// The window keeps no frame: it scans the lines out as the scaler asks for
// them. A screen whose rows all differ (every colour, a split, a fine scroll,
// the cursor) must come out as from the whole frame, and bands of it too.
TEST(FrameScaler, LinesScannedOnDemandDrawAsTheWholeFrame) {
  auto state = std::make_unique<pc::DisplayState>();
  for (std::size_t i = 0; i < state->mem.size() / 2; ++i) {
    state->mem[2 * i] = static_cast<std::uint8_t>(i * 7 + 1);
    state->mem[2 * i + 1] = static_cast<std::uint8_t>(i * 13 + 2);
  }
  for (std::size_t g = 0; g < state->font.size(); ++g) state->font[g] = static_cast<std::uint8_t>(g * 37 + 5);
  for (std::size_t c = 0; c < 16; ++c) {
    state->attrPalette[c] = static_cast<std::uint8_t>(c * 3 + 1);
    state->dac[state->attrPalette[c]] = {static_cast<std::uint8_t>(c * 4), static_cast<std::uint8_t>(63 - c),
                                        static_cast<std::uint8_t>(c * 2 + 7)};
  }
  state->crtc.overflow = 0x0F;  // line compare bit 8 clear: the split at 211
  state->crtc.lineCompare = 211;
  state->crtc.startLow = 40;
  state->crtc.presetRowScan = 5;
  state->crtc.cursorStart = 2;
  state->crtc.cursorEnd = 12;
  state->crtc.cursorLow = 100;
  state->cursorOn = true;
  auto frame = std::make_unique<pc::FrameBuffer>();
  pc::RenderFrame(*state, *frame);
  for (const Size& s : kSizes) {
    host::sdl::FrameScaler scaler;
    scaler.Prepare(s.w, s.h);
    std::vector<Pixel> want(static_cast<std::size_t>(s.w) * static_cast<std::size_t>(s.h));
    scaler.Draw(*frame, 0, s.h, want.data(), s.w);
    std::vector<Pixel> got(want.size());
    host::sdl::ScannedRows lines(*state);
    scaler.Draw(lines, 0, s.h, got.data(), s.w);
    EXPECT_EQ(FirstDifference(got, want, s.w), "") << s.what;
    const auto [yFrom, yTo] = scaler.RowsReading(13, 97);
    std::fill(got.begin(), got.end(), 0);
    host::sdl::ScannedRows band(*state);
    scaler.Draw(band, yFrom, yTo, got.data(), s.w);
    for (int y = yFrom; y < yTo; ++y)
      for (int x = 0; x < s.w; ++x)
        ASSERT_EQ(got[static_cast<std::size_t>(y * s.w + x)], want[static_cast<std::size_t>(y * s.w + x)])
            << s.what << ": the band, pixel " << x << "," << y;
  }
}

}  // namespace
