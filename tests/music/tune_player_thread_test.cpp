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
#include "support/system_fixture.h"

namespace {

using namespace std::chrono_literals;

// Pulls the machine's audio in device-sized chunks, a little faster than
// real time, counting loud frames.
class AudioThread {
 public:
  explicit AudioThread(pc::Sound& sound)
      : thread_([this, &sound] {
          std::vector<std::int16_t> out(2 * kChunk);
          while (!stop_) {
            sound.Render(out.data(), kChunk);
            std::uint64_t loud = 0;
            for (std::size_t i = 0; i < out.size(); i += 2) loud += std::abs(out[i]) > 50;
            loud_ += loud;
            frames_ += kChunk;
            std::this_thread::sleep_for(500us);
          }
        }) {}
  ~AudioThread() {
    stop_ = true;
    thread_.join();
  }
  AudioThread(const AudioThread&) = delete;
  AudioThread& operator=(const AudioThread&) = delete;

  // Loud frames among the next n frames pulled.
  std::uint64_t LoudIn(std::uint64_t n) const {
    const std::uint64_t loudBefore = loud_, until = frames_ + n;
    while (frames_ < until) std::this_thread::sleep_for(200us);
    return loud_ - loudBefore;
  }

 private:
  static constexpr std::size_t kChunk = 256;
  std::atomic<bool> stop_{false};
  std::atomic<std::uint64_t> frames_{0};
  std::atomic<std::uint64_t> loud_{0};
  std::thread thread_;  // last, so it starts with the rest in place
};

class TunePlayerThreads : public testing_support::SystemTest {};

TEST_F(TunePlayerThreads, TunesStartAndStopWhileTheAudioThreadPlays) {
  pc::Sound& sound = M().Audio();
  music::InstallTunePlayer();
  AudioThread audio(sound);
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
