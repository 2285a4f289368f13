#include <gtest/gtest.h>

#include <random>

#include "console/console.h"
#include "console/fades.h"
#include "support/system_fixture.h"

namespace {

using namespace console;
using testing_support::SystemTest;

class Fades : public SystemTest {
 protected:
  Fades() {
    std::mt19937 rng(7);
    for (int i = 0; i < 256; ++i)
      WriteDacEntry(static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(rng() % 64),
                    static_cast<std::uint8_t>(rng() % 64), static_cast<std::uint8_t>(rng() % 64));
    before = M().Adapter().Dac();
  }
  pc::DacTable before;
};

TEST_F(Fades, RoundTripRestoresTheTableBitForBit) {
  FadeOut();
  for (int i = 0; i < 64; ++i) EXPECT_EQ(M().Adapter().Dac()[i], (std::array<std::uint8_t, 3>{0, 0, 0}));
  // Whatever the table holds in between, the fade in restores the capture.
  WriteDacEntry(5, 63, 63, 63);
  FadeIn();
  EXPECT_EQ(M().Adapter().Dac(), before);
}

TEST_F(Fades, EntriesAbove63AreNeverTouched) {
  FadeOut();
  FlashToWhite();
  FlashToBlack();
  FadeIn();
  for (int i = 64; i < 256; ++i) EXPECT_EQ(M().Adapter().Dac()[i], before[i]);
}

TEST_F(Fades, FadeTakes64StepsOf4Ms) {
  const std::uint64_t t0 = host.NowUs();
  FadeOut();
  EXPECT_EQ(host.NowUs() - t0, 64u * 4000u);
}

TEST_F(Fades, ScalingRule) {
  struct {
    std::uint8_t component, level, want;
  } cases[] = {{42, 31, 20}, {1, 62, 0}, {1, 63, 1}, {63, 17, 17}, {63, 0, 0}, {37, 63, 37}};
  for (auto c : cases) {
    FadePalette[9] = {c.component, c.component, c.component};
    SetFadeLevel(c.level);
    EXPECT_EQ(ReadDacEntry(9).red, c.want) << int(c.component) << " at level " << int(c.level);
  }
}

TEST_F(Fades, SecondFadeOutCapturesBlack) {
  FadeOut();
  FadeOut();
  FadeIn();
  EXPECT_EQ(ReadDacEntry(7), (DacColour{0, 0, 0}));
}

TEST_F(Fades, FlashTouchesEntryZeroOnly) {
  int frames = 0;
  host.onFrame = [&](std::uint64_t, const pc::DisplayState& s) {
    ++frames;
    for (int i = 1; i < 256; ++i) ASSERT_EQ(s.dac[i], before[i]);
  };
  FlashToWhite();
  EXPECT_EQ(ReadDacEntry(0), (DacColour{63, 63, 63}));
  FlashToBlack();
  EXPECT_EQ(ReadDacEntry(0), (DacColour{0, 0, 0}));
  EXPECT_GE(frames, 120) << "each step waits for a retrace";
}

}  // namespace
