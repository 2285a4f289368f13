#include <gtest/gtest.h>

#include "assets/assets.h"
#include "console/console.h"
#include "console/display.h"
#include "support/system_fixture.h"

namespace {

using namespace console;
using testing_support::SystemTest;

using Display = SystemTest;

TEST_F(Display, LineCompareHighBitsLeaveOtherBitsAlone) {
  struct {
    std::uint16_t value;
    std::uint8_t overflowBefore, maxScanBefore, overflowAfter, maxScanAfter;
  } cases[] = {
      {0x000, 0xFF, 0xFF, 0xEF, 0xBF},
      {0x100, 0x00, 0x00, 0x10, 0x00},
      {0x200, 0x00, 0x00, 0x00, 0x40},
      {0x3FF, 0x0F, 0x0F, 0x1F, 0x4F},
      {0x190, 0xEF, 0xBF, 0xFF, 0xBF},  // 400
  };
  for (auto c : cases) {
    M().Adapter().Crtc().overflow = c.overflowBefore;
    M().Adapter().Crtc().maxScanLine = c.maxScanBefore;
    SetLineCompare(c.value);
    EXPECT_EQ(M().Adapter().Crtc().overflow, c.overflowAfter) << c.value;
    EXPECT_EQ(M().Adapter().Crtc().maxScanLine, c.maxScanAfter) << c.value;
    EXPECT_EQ(M().Adapter().Crtc().LineCompare(), c.value);
  }
}

TEST_F(Display, ScreenOnRestoresTheRegisterExactly) {
  M().Out(0x3C4, 1);
  M().Out(0x3C5, 0x09);
  const std::uint8_t saved = ScreenOff();
  EXPECT_EQ(saved, 0x09);
  EXPECT_EQ(M().Adapter().ClockingMode(), 0x29);
  ScreenOn(saved);
  EXPECT_EQ(M().Adapter().ClockingMode(), 0x09);
}

TEST_F(Display, StartAddressShowsLaterPages) {
  SetStartAddress(2000);
  EXPECT_EQ(pc::SourceOfScanLine(M().Adapter().Crtc(), 0).firstCell, 2000);
  SetStartAddress(4000);
  EXPECT_EQ(pc::SourceOfScanLine(M().Adapter().Crtc(), 399).firstCell, 4000 + 24 * 80);
}

TEST_F(Display, ScrollToScanLineShowsBothRegistersInTheSameFrame) {
  struct {
    std::uint16_t n;
    std::uint16_t topCell;
    std::uint8_t topLine;
  } cases[] = {{15, 0, 15}, {16, 80, 0}, {37, 160, 5}, {400, 2000, 0}, {0, 0, 0}};
  std::vector<pc::CrtcRegs> latched;
  host.onFrame = [&](std::uint64_t, const pc::DisplayState& s) { latched.push_back(s.crtc); };
  for (auto c : cases) {
    latched.clear();
    ScrollToScanLine(c.n);
    ASSERT_FALSE(latched.empty());
    const pc::ScanSource top = pc::SourceOfScanLine(latched.back(), 0);
    EXPECT_EQ(top.firstCell, c.topCell) << c.n;
    EXPECT_EQ(top.glyphLine, c.topLine) << c.n;
    for (const auto& crtc : latched)  // never a frame with one register new and one old
      EXPECT_EQ(pc::SourceOfScanLine(crtc, 0).firstCell, c.topCell) << c.n;
  }
}

TEST_F(Display, ScrollToScanLineAdvancesOneFramePerCall) {
  const std::uint64_t frames = host.FramesLatched();
  for (std::uint16_t p = 4; p <= 400; p += 4) ScrollToScanLine(p);
  EXPECT_EQ(host.FramesLatched() - frames, 100u);
}

TEST_F(Display, UserFontKeepsGlyph255AndModeResetBringsTheAdapterFontBack) {
  LoadUserFont();
  const auto& font = M().Adapter().CurrentFont();
  EXPECT_TRUE(std::equal(font.begin(), font.begin() + 255 * 16, assets::ScreenFont.begin()));
  EXPECT_TRUE(std::equal(font.begin() + 255 * 16, font.end(), assets::AdapterFont.begin() + 255 * 16));
  SetStartAddress(2000);
  SetLineCompare(100);
  SetPresetRowScan(3);
  ResetTextMode();
  EXPECT_EQ(M().Adapter().CurrentFont(), assets::AdapterFont);
  EXPECT_EQ(M().Adapter().Crtc().StartAddress(), 0);
  EXPECT_EQ(M().Adapter().Crtc().LineCompare(), 0x3FF);
  EXPECT_EQ(M().Adapter().Crtc().presetRowScan, 0);
}

// Whether the pixels of cell (1,1) follow glyph g of a font.
bool CellShows(const pc::FrameBuffer& f, const std::array<std::uint8_t, 4096>& font, int g) {
  for (int k = 0; k < 16; ++k)
    for (int x = 0; x < 8; ++x)
      if ((f[static_cast<std::size_t>(k * 720 + x)] != 0) != ((font[static_cast<std::size_t>(g * 16 + k)] & (0x80 >> x)) != 0))
        return false;
  return true;
}

TEST_F(Display, RenderedFrameFollowsFontLoadAndModeReset) {
  PokeText(1, 1, "A", 0x0F);
  HideCursor();
  EXPECT_TRUE(CellShows(Frame(), assets::AdapterFont, 'A'));
  LoadUserFont();
  EXPECT_TRUE(CellShows(Frame(), assets::ScreenFont, 'A'));
  const std::uint8_t saved = ScreenOff();
  ResetTextMode();
  ScreenOn(saved);
  PokeText(1, 1, "A", 0x0F);
  HideCursor();
  EXPECT_TRUE(CellShows(Frame(), assets::AdapterFont, 'A')) << "the mode reset brings the adapter's font back";
}

TEST_F(Display, GlyphLoadOf255LeavesTheLastGlyphShowingTheAdaptersOwn) {
  std::array<std::uint8_t, 4096> solid{};
  solid.fill(0xFF);
  LoadFontThroughBios(solid, 255);
  HideCursor();
  PokeText(1, 1, "\xFE", 0x0F);
  EXPECT_TRUE(CellShows(Frame(), solid, 0xFE));
  PokeText(1, 1, "\xFF", 0x0F);
  EXPECT_TRUE(CellShows(Frame(), assets::AdapterFont, 0xFF));
}

}  // namespace
