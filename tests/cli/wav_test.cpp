// vorlisk2-headless --wav: the sound of a run, as a file, from the tool as a
// shell runs it.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "host/headless/wav.h"
#include "util/file_io.h"
#include "tests/support/child_process.h"

namespace {

constexpr std::size_t kFramesPerMs = 48;

class HeadlessWav : public ::testing::Test {
 protected:
  void SetUp() override {
    char folder[] = "/tmp/vorlisk-wav-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    dir_ = folder;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // Runs the tool in the test's folder with --wav and the script words;
  // the exit code.
  int Run(const std::string& name, const std::vector<std::string>& script) {
    std::vector<std::string> argv{VORLISK2_HEADLESS_PATH, "--wav", Path(name)};
    argv.insert(argv.end(), script.begin(), script.end());
    const std::string dir = dir_;
    return testing_child::Run(argv, testing_child::StandardError::Discarded,
                              [dir] { return ::chdir(dir.c_str()) == 0; })
        .code;
  }
  std::string Path(const std::string& name) const { return dir_ + "/" + name; }
  // The left channel of a file the tool wrote.
  std::vector<int> Left(const std::string& name) const {
    const auto frames = host::ReadWav(Path(name));
    EXPECT_TRUE(frames.has_value()) << name << " is no 48 kHz 16-bit stereo WAV file";
    std::vector<int> left;
    if (frames)
      for (std::size_t i = 0; i + 1 < frames->size(); i += 2) left.push_back((*frames)[i]);
    return left;
  }

 private:
  std::string dir_;
};

std::size_t Loud(const std::vector<int>& v, std::size_t from, std::size_t to) {
  to = std::min(to, v.size());
  return from >= to ? 0 : static_cast<std::size_t>(std::count_if(v.begin() + static_cast<long>(from), v.begin() + static_cast<long>(to), [](int s) { return std::abs(s) > 1000; }));
}

// To the menu, Exit, past the farewell picture, to the end.
const std::vector<std::string> kToTheEnd{"wait:3500", "space", "wait:3000", "up", "enter", "wait:3000", "space"};

TEST_F(HeadlessWav, HoldsTheRunsMusicFromTheTuneToTheExit) {
  ASSERT_EQ(Run("run.wav", kToTheEnd), 0);
  const std::vector<int> left = Left("run.wav");
  // 9.5 s of script, then the closing screen; the sound plays out after.
  ASSERT_GT(left.size(), 10'000 * kFramesPerMs);
  ASSERT_LT(left.size(), 14'000 * kFramesPerMs);
  EXPECT_EQ(Loud(left, 0, 500 * kFramesPerMs), 0u) << "silent while the start-up report runs";
  EXPECT_GT(Loud(left, 3'000 * kFramesPerMs, 9'000 * kFramesPerMs), 6'000 * kFramesPerMs / 10) << "the tune plays";
  const std::vector<int> end(left.end() - static_cast<long>(500 * kFramesPerMs), left.end());
  EXPECT_TRUE(std::all_of(end.begin(), end.end(), [](int s) { return s == 0; })) << "silent after the exit";
}

TEST_F(HeadlessWav, TheSameScriptGivesTheSameFile) {
  const std::vector<std::string> script{"wait:3500", "space", "wait:2000", "f1", "wait:1500", "up", "enter", "wait:1000"};
  std::vector<std::string> more = script;
  more.push_back("esc");
  ASSERT_EQ(Run("a.wav", more), 3);
  ASSERT_EQ(Run("b.wav", more), 3);
  const auto a = host::ReadWav(Path("a.wav")), b = host::ReadWav(Path("b.wav"));
  ASSERT_TRUE(a && b);
  EXPECT_EQ(*a, *b);
}

// Stretches where two runs' sound differs, as (first frame, length), apart
// where they agree for more than 10 ms.
std::vector<std::pair<std::size_t, std::size_t>> Differences(const std::vector<int>& a, const std::vector<int>& b) {
  std::vector<std::pair<std::size_t, std::size_t>> out;
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    if (a[i] == b[i]) continue;
    if (!out.empty() && i - (out.back().first + out.back().second) <= 10 * kFramesPerMs) {
      out.back().second = i - out.back().first + 1;
    } else {
      out.emplace_back(i, 1);
    }
  }
  return out;
}

// The form's first answer refuses what lies above code 175: each ░ typed
// there beeps, 2000 Hz for 30 ms. Twelve of them, at times that fall on
// every part of the 1024-frame pulls, against the same run without them
// (the music is the same in both), so what differs is the beeps alone.
TEST_F(HeadlessWav, EveryBeepSoundsFor30Milliseconds) {
  const std::vector<std::string> toTheForm{"wait:3500", "space", "wait:2000", "down", "enter", "wait:2000", "enter", "wait:2000"};
  std::vector<std::string> beeps = toTheForm, none = toTheForm;
  for (int i = 0; i < 12; ++i) {
    const std::string wait = "wait:" + std::to_string(200 + 37 * i);
    beeps.insert(beeps.end(), {"text:░", wait});
    none.push_back(wait);
  }
  beeps.push_back("home");
  none.push_back("home");
  ASSERT_EQ(Run("beeps.wav", beeps), 3);
  ASSERT_EQ(Run("none.wav", none), 3);
  const auto heard = Differences(Left("beeps.wav"), Left("none.wav"));
  ASSERT_EQ(heard.size(), 12u);
  // The speaker's gate opens and closes on a frame each (its times taken to
  // the frame they fall in), so a beep may be a frame longer or shorter
  // than its 1440; the pull it falls in does not count.
  for (std::size_t i = 0; i < heard.size(); ++i)
    EXPECT_NEAR(double(heard[i].second), 30.0 * kFramesPerMs, 1.0) << "beep " << i + 1 << " at frame " << heard[i].first;
}

// The largest step from one frame to the next in [from, to).
int LargestStep(const std::vector<int>& v, std::size_t from, std::size_t to) {
  int most = 0;
  for (std::size_t i = std::max<std::size_t>(from, 1); i < std::min(to, v.size()); ++i) most = std::max(most, std::abs(v[i] - v[i - 1]));
  return most;
}

int Peak(const std::vector<int>& v, std::size_t from, std::size_t to) {
  int most = 0;
  for (std::size_t i = from; i < std::min(to, v.size()); ++i) most = std::max(most, std::abs(v[i]));
  return most;
}

// No step where the music changes is larger than the music's own in the
// 2 s before: from 5 ms before the key to 50 ms after it (the pull it
// falls in, the fading out of the tune cut short, and the start of the next).
void ExpectNoClick(const std::vector<int>& left, std::uint64_t atMs, const char* what) {
  const std::size_t at = atMs * kFramesPerMs, before = at - 5 * kFramesPerMs;
  const int music = LargestStep(left, before - 2000 * kFramesPerMs, before);
  const int there = LargestStep(left, before, at + 50 * kFramesPerMs);
  EXPECT_GT(music, 0) << what << ": music before";
  EXPECT_LE(there, music) << what << " at " << atMs << " ms";
}

// In the music menu from 5.5 s on. The moments are ones where the tune cut
// short was loud in the pull the key falls in.
TEST_F(HeadlessWav, ChangingTunesNeverClicks) {
  ASSERT_EQ(Run("change.wav", {"wait:3500", "space", "wait:2000", "f1", "wait:3120", "up", "enter", "wait:1500", "up",
                               "enter", "wait:1500", "enter", "wait:1500", "esc"}),
            3);
  const std::vector<int> left = Left("change.wav");
  ExpectNoClick(left, 8620, "tune 4 to tune 3");
  ExpectNoClick(left, 10120, "tune 3 to tune 2");
  ExpectNoClick(left, 11620, "tune 2 again");
}

TEST_F(HeadlessWav, EnterOnTheTunePlayingNeverClicks) {
  ASSERT_EQ(Run("again.wav", {"wait:3500", "space", "wait:2000", "f1", "wait:2941", "enter", "wait:1500", "esc"}), 3);
  ExpectNoClick(Left("again.wav"), 8441, "tune 4 again");
}

// Exit: the farewell picture's key at 9.5 s, then the screen fades out over
// 256 ms and the tune stops; the music fades with the screen.
TEST_F(HeadlessWav, AtExitTheMusicFadesOutWithTheScreen) {
  ASSERT_EQ(Run("exit.wav", kToTheEnd), 0);
  const std::vector<int> left = Left("exit.wav");
  std::size_t last = left.size();
  while (last > 0 && left[last - 1] == 0) --last;
  const std::size_t fadeStart = 9500 * kFramesPerMs;
  ASSERT_GT(last, fadeStart + 250 * kFramesPerMs);
  EXPECT_LT(last, fadeStart + 290 * kFramesPerMs) << "silent once the screen is dark";
  const int full = Peak(left, fadeStart - 500 * kFramesPerMs, fadeStart);
  const int end = Peak(left, last - 32 * kFramesPerMs, last);
  EXPECT_LT(end, full / 8) << "the last 32 ms are faded";
  EXPECT_LE(LargestStep(left, last - 32 * kFramesPerMs, last + 1), LargestStep(left, fadeStart - 2000 * kFramesPerMs, fadeStart));
}

// The break key, as a host ends the program on a signal: what the device
// still plays fades out instead of stopping dead.
TEST_F(HeadlessWav, TheBreakKeyEndsTheMusicWithoutAClick) {
  ASSERT_EQ(Run("break.wav", {"wait:3500", "space", "wait:3000", "break"}), 255);
  const std::vector<int> left = Left("break.wav");
  ASSERT_GT(left.size(), 6400 * kFramesPerMs);
  const std::vector<int> end(left.end() - 5 * static_cast<long>(kFramesPerMs), left.end());
  EXPECT_TRUE(std::all_of(end.begin(), end.end(), [](int s) { return s == 0; })) << "the file ends in silence";
  ExpectNoClick(left, 6500, "the break key");
}

// The reader the tests check the tool's files with takes exactly what the
// tool means to write, and nothing else.
TEST_F(HeadlessWav, TheReaderTakesOnly48kHz16BitStereo) {
  const std::vector<std::int16_t> frames{0, -1, 32767, -32768, 1234, -4321};
  ASSERT_TRUE(host::WriteWav(Path("ok.wav"), frames));
  EXPECT_EQ(host::ReadWav(Path("ok.wav")), frames);
  std::string bytes;
  ASSERT_TRUE(util::ReadFile(Path("ok.wav"), bytes));
  ASSERT_EQ(bytes.size(), 44u + 12u);
  struct Change {
    std::size_t at;
    char value;
    const char* what;
  };
  for (const Change c : {Change{0, 'X', "not RIFF"}, Change{20, 3, "floating point"}, Change{22, 1, "mono"},
                         Change{25, 0x44, "another rate"}, Change{34, 8, "8 bits"}, Change{40, 13, "odd data size"}}) {
    std::string changed = bytes;
    changed[c.at] = c.value;
    ASSERT_TRUE(util::WriteFile(Path("bad.wav"), changed));
    EXPECT_FALSE(host::ReadWav(Path("bad.wav"))) << c.what;
  }
  ASSERT_TRUE(util::WriteFile(Path("short.wav"), bytes.substr(0, bytes.size() - 2)));
  EXPECT_FALSE(host::ReadWav(Path("short.wav"))) << "shorter than it says";
}

}  // namespace
