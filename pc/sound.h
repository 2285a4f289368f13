// The machine's sound hardware: the PC speaker on timer channel 2, the OPL2
// FM chip at 388h/389h, and a SoundBlaster DSP that answers its reset
// handshake at 220h when the host has an audio device. Audio is pulled by the
// host as 48 kHz stereo frames; the timer interrupt of a tune player runs
// inside that pull, so it stays in step with the sound.
//
// Threads: ports, the clock and SetTimerHandler belong to the system thread;
// Render to whichever thread pulls the audio. The chip is shared between the
// two under ChipLock().
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

class Copl;

namespace pc {

inline constexpr int kSampleRate = 48000;
inline constexpr double kPitClockHz = 1193181.0;

class Sound {
 public:
  Sound();
  ~Sound();
  Sound(const Sound&) = delete;
  Sound& operator=(const Sound&) = delete;

  // The machine's clock in microseconds; the chip's timers and the length of
  // speaker tones are measured against it. Without one, a monotonic clock.
  void SetClock(std::function<std::uint64_t()> nowUs);

  // Port access from the system thread: 42h, 43h, 61h, 388h, 389h and the
  // DSP ports 2x6h, 2xAh, 2xCh, 2xEh. Unknown ports read FFh.
  std::uint8_t In(std::uint16_t port);
  void Out(std::uint16_t port, std::uint8_t value);

  // Whether an audio device plays the machine's sound; the DSP answers only
  // then.
  void SetAudioPresent(bool present) { audioPresent_ = present; }
  bool AudioPresent() const { return audioPresent_; }

  // The speaker sounds when both gate bits of port 61h are set.
  bool SpeakerOn() const;
  double SpeakerHz() const;

  // Mixes count stereo frames (2 * count values) of chip and speaker.
  void Render(std::int16_t* frames, std::size_t count);

  // The timer interrupt: handler runs rateHz times per second of rendered
  // audio, with the chip lock held; the first call comes with the first
  // frame rendered after this. A rate of 0 removes it; once this returns the
  // old handler no longer runs. Not to be called from inside a handler.
  void SetTimerHandler(double rateHz, std::function<void()> handler);

  // The FM chip (an OPL3 emulation, which an OPL2 program drives through
  // its first register bank), for a tune player; use it only with
  // ChipLock() held. The lock is recursive, so a handler may also write
  // the chip through Out().
  Copl& Chip();
  std::recursive_mutex& ChipLock() { return chipLock_; }

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  std::recursive_mutex chipLock_;
  std::atomic<bool> audioPresent_{false};
};

}  // namespace pc
