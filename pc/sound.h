// The machine's sound hardware: the PC speaker on timer channel 2, the OPL2
// FM chip at 388h/389h, and a SoundBlaster DSP that answers its reset
// handshake at 220h when the host has an audio device. Audio is pulled by the
// host as 48 kHz stereo frames; the timer interrupt of a tune player runs
// inside that pull, so it stays in step with the sound.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

class Copl;

namespace pc {

inline constexpr int kSampleRate = 48000;

class Sound {
 public:
  Sound();
  ~Sound();
  Sound(const Sound&) = delete;
  Sound& operator=(const Sound&) = delete;

  // Port access from the system thread.
  std::uint8_t In(std::uint16_t port);
  void Out(std::uint16_t port, std::uint8_t value);

  // Whether an audio device plays the machine's sound; the DSP answers only
  // then.
  void SetAudioPresent(bool present) { audioPresent_ = present; }
  bool AudioPresent() const { return audioPresent_; }

  bool SpeakerOn() const;
  double SpeakerHz() const;

  // Mixes count stereo frames (2 * count values) of chip and speaker.
  void Render(std::int16_t* frames, std::size_t count);

  // The timer interrupt: handler runs rateHz times per second of rendered
  // audio, with the chip lock held. A rate of 0 removes it.
  void SetTimerHandler(double rateHz, std::function<void()> handler);

  // The FM chip, for a tune player; use it only with ChipLock() held.
  Copl& Chip();
  std::mutex& ChipLock() { return chipLock_; }

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  std::mutex chipLock_;
  bool audioPresent_ = false;
};

}  // namespace pc
