// Pulls a machine's audio on a thread of its own, as the audio device does,
// from construction to destruction, counting the loud frames: small pulls
// with short rests, so the chip's lock stays free most of the time.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <thread>
#include <vector>

#include "pc/sound.h"

namespace testing_support {

class AudioThread {
 public:
  struct Pace {
    std::size_t chunkFrames = 64;
    std::chrono::microseconds rest{50};
    int loudAbove = 1000;  // a frame louder than this counts
  };

  explicit AudioThread(pc::Sound& sound) : AudioThread(sound, Pace{}) {}
  AudioThread(pc::Sound& sound, Pace pace)
      : thread_([this, &sound, pace] {
          std::vector<std::int16_t> out(2 * pace.chunkFrames);
          while (!stop_) {
            sound.Render(out.data(), pace.chunkFrames);
            std::uint64_t loud = 0;
            for (std::size_t i = 0; i < out.size(); i += 2) loud += std::abs(out[i]) > pace.loudAbove;
            loud_ += loud;
            frames_ += pace.chunkFrames;
            std::this_thread::sleep_for(pace.rest);
          }
        }) {}
  ~AudioThread() {
    stop_ = true;
    thread_.join();
  }
  AudioThread(const AudioThread&) = delete;
  AudioThread& operator=(const AudioThread&) = delete;

  void WaitFrames(std::uint64_t n) const {
    const std::uint64_t until = frames_ + n;
    while (frames_ < until) std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  std::uint64_t Loud() const { return loud_; }
  // Loud frames among the next n frames pulled.
  std::uint64_t LoudIn(std::uint64_t n) const {
    const std::uint64_t before = loud_;
    WaitFrames(n);
    return loud_ - before;
  }

 private:
  std::atomic<bool> stop_{false};
  std::atomic<std::uint64_t> frames_{0};
  std::atomic<std::uint64_t> loud_{0};
  std::thread thread_;  // last, so it starts with the rest in place
};

}  // namespace testing_support
