// The FM synthesis through its table, as the machine and the tune player
// reach it: a chip that sounds and falls silent on a reset, a tune that
// refuses junk and writes to its bus.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "assets/assets.h"
#include "fm/synthesis.h"

namespace {

struct Writes {
  std::vector<std::pair<std::uint16_t, std::uint8_t>> log;
  int resets = 0;
};

TEST(FmSynthesis, SoundsAChipAndPlaysATune) {
  ASSERT_NE(fm::Synthesis(), nullptr);
  const VorliskFm& fm = *fm::Synthesis();

  // One note on channel 0: both operators full, a fast attack, key on.
  VorliskFmChip* chip = fm.chip_new(49716);
  ASSERT_NE(chip, nullptr);
  for (auto [reg, value] : std::vector<std::pair<std::uint16_t, std::uint8_t>>{
           {0x20, 0x01}, {0x23, 0x01}, {0x40, 0x00}, {0x43, 0x00}, {0x60, 0xF0}, {0x63, 0xF0},
           {0x80, 0x0F}, {0x83, 0x0F}, {0xC0, 0x31}, {0xA0, 0x98}, {0xB0, 0x31}})
    fm.chip_write(chip, reg, value);
  std::vector<std::int16_t> frames(2 * 2048);
  fm.chip_render(chip, frames.data(), 2048);
  EXPECT_GT(*std::max_element(frames.begin(), frames.end()), 1000);
  fm.chip_reset(chip);
  fm.chip_render(chip, frames.data(), 2048);
  EXPECT_LE(*std::max_element(frames.begin(), frames.end()), 2) << "a reset chip is silent";
  fm.chip_delete(chip);

  Writes writes;
  const VorliskFmBus bus{
      [](void* w, std::uint16_t reg, std::uint8_t value) { static_cast<Writes*>(w)->log.emplace_back(reg, value); },
      [](void* w) { ++static_cast<Writes*>(w)->resets; }, &writes};
  const std::uint8_t junk[] = "RAD by nobody at all";
  EXPECT_EQ(fm.tune_new(junk, sizeof junk, &bus), nullptr);

  const assets::Tune& four = assets::Tunes[3];
  VorliskFmTune* tune = fm.tune_new(four.data, four.size, &bus);
  ASSERT_NE(tune, nullptr);
  EXPECT_GT(fm.tune_rate(tune), 0.0);
  for (int i = 0; i < 200; ++i) fm.tune_step(tune);
  EXPECT_GE(writes.resets, 1);
  EXPECT_TRUE(std::any_of(writes.log.begin(), writes.log.end(), [](const auto& w) {
    return (w.first & 0xF0) == 0xB0 && (w.second & 0x20) != 0;
  })) << "a key-on in 200 steps";
  fm.tune_delete(tune);
}

}  // namespace
