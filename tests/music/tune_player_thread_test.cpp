// The tune player with the audio pulled on a real second thread, as the
// audio device pulls it: tunes started, restarted, switched and stopped by
// the system thread while the handler plays. Run under ThreadSanitizer too.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

#include "music/music.h"
#include "support/audio_thread.h"
#include "support/system_fixture.h"

namespace {

using namespace std::chrono_literals;

// Device-sized chunks, a little faster than real time.
constexpr testing_support::AudioThread::Pace kDevicePace{256, 500us, 50};

class TunePlayerThreads : public testing_support::SystemTest {};

TEST_F(TunePlayerThreads, TunesStartAndStopWhileTheAudioThreadPlays) {
  pc::Sound& sound = M().Audio();
  music::InstallTunePlayer();
  testing_support::AudioThread audio(sound, kDevicePace);
  EXPECT_EQ(audio.LoudIn(4800), 0u) << "installed, silent";

  for (int round = 0; round < 8; ++round) {
    const auto tune = static_cast<std::uint8_t>(1 + round % 4);
    ASSERT_EQ(music::PlayTune(music::TuneModule(tune)), 0) << "tune " << int{tune};
    EXPECT_GT(audio.LoudIn(24'000), 2'400u) << "tune " << int{tune} << " sounds";
    if (round % 2 == 1) {
      // Switched straight to the next one, or stopped.
      music::StopTune();
      for (std::uint16_t bank : {std::uint16_t{0x000}, std::uint16_t{0x100}})
        for (std::uint16_t ch = 0; ch < 9; ++ch)
          EXPECT_EQ(sound.ChipRegister(static_cast<std::uint16_t>(bank | (0xB0 + ch))) & 0x20, 0);
      audio.LoudIn(960);  // a pull that had begun before the stop
      EXPECT_EQ(audio.LoudIn(9'600), 0u) << "silent after StopTune";
    }
  }
  music::PlayTune(music::TuneModule(4));
  EXPECT_GT(audio.LoudIn(9'600), 0u);
  // What the end of the program does by itself.
  M().RunExitHooks(0);
  EXPECT_EQ(music::TunePlayerActivity().uninstall, 1);
  audio.LoudIn(960);
  EXPECT_EQ(audio.LoudIn(9'600), 0u) << "silent after the end";
}

}  // namespace
