// The FM synthesis loaded as the program loads it: found, refused with a
// reason, and once loaded, a chip that sounds and a tune that plays.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "assets/assets.h"
#include "fm/loader.h"

namespace {

std::string TempFolder() {
  char name[] = "/tmp/fm-test-XXXXXX";
  return mkdtemp(name) != nullptr ? name : "";
}

TEST(FmModule, IsRefusedWithAReasonWhereItIsMissingOrBroken) {
  const std::string empty = TempFolder(), broken = TempFolder();
  ASSERT_FALSE(empty.empty());
  ASSERT_FALSE(broken.empty());
  std::FILE* f = std::fopen((broken + "/" + fm::kModuleFile).c_str(), "w");
  ASSERT_NE(f, nullptr);
  std::fputs("not a shared object\n", f);
  std::fclose(f);

  const fm::Loaded missing = fm::LoadFrom({empty, empty + "/../lib/vorlisk2"});
  EXPECT_EQ(missing.table, nullptr);
  EXPECT_EQ(missing.why, "vorlisk2-fm.so is not in " + empty + " or " + empty + "/../lib/vorlisk2");
  const fm::Loaded bad = fm::LoadFrom({broken, VORLISK_FM_MODULE_DIR});
  EXPECT_EQ(bad.table, nullptr) << "the first folder holding the file is the one taken";
  EXPECT_NE(bad.why.find(broken), std::string::npos) << bad.why;

  std::remove((broken + "/" + fm::kModuleFile).c_str());
  rmdir(broken.c_str());
  rmdir(empty.c_str());
}

TEST(FmModule, IsLookedForBesideTheProgramAndInItsLibraryFolder) {
  const std::vector<std::string> folders = fm::ModuleFolders();
  ASSERT_EQ(folders.size(), 2u);
  char exe[4096] = {};
  ASSERT_GT(readlink("/proc/self/exe", exe, sizeof exe - 1), 0);
  const std::string self(exe);
  EXPECT_EQ(folders[0], self.substr(0, self.rfind('/')));
  EXPECT_EQ(folders[1], folders[0] + "/../lib/vorlisk2");
}

struct Writes {
  std::vector<std::pair<std::uint16_t, std::uint8_t>> log;
  int resets = 0;
};

TEST(FmModule, OnceLoadedSoundsAChipAndPlaysATune) {
  const fm::Loaded loaded = fm::LoadFrom({VORLISK_FM_MODULE_DIR});
  ASSERT_NE(loaded.table, nullptr) << loaded.why;
  const VorliskFm& fm = *loaded.table;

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
