// The machine's sound hardware: the PC speaker on timer channel 2, the OPL2
// FM chip at 388h/389h, and a SoundBlaster DSP that answers its reset
// handshake at 220h when the host has an audio device. Audio is pulled by the
// host as 48 kHz stereo frames; the timer interrupt of a tune player runs
// inside that pull, so it stays in step with the sound.
//
// Threads: the ports, the clock, the speaker's state, SetTimerHandler and
// SetWakeHandler belong to the system thread, and so does everything the
// ports hold (the chip's index register and timers, the speaker's counter and
// gate, the DSP). Render belongs to whichever thread pulls the audio, and the
// timer handler runs inside it. The two share only the FM chip and the queue
// of speaker tones, each behind its own lock, and the rest (AtRest), which
// Render decides holding both. Nothing reaches the chip but a ChipBus, whose
// every call is one whole register write taken under the chip's lock, so no
// write of one thread can fall between the index and the data of another;
// its buses and ChipRegister are safe from any thread.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

namespace pc {

inline constexpr int kSampleRate = 48000;
inline constexpr double kPitClockHz = 1193181.0;

// The card's line out: a first-order high-pass of a few hertz, as the
// coupling capacitor of a real card, so a tune whose waves sit off centre
// does not push the speakers' cones. In silence its charge runs down to
// exact zero, so a machine at rest still renders plain zeros.
class OutputStage {
 public:
  static constexpr double kCornerHz = 3.0;

  // Filters count stereo frames in place.
  void Process(std::int16_t* frames, std::size_t count);
  // No charge left: zeros in give zeros out.
  bool Settled() const { return held_[0] == 0.0 && held_[1] == 0.0; }

 private:
  double held_[2] = {0.0, 0.0};  // the level each channel's capacitor holds
};

// The FM chip as a program that drives it sees it: register writes, each one
// whole. The chip is an OPL3 emulation; an OPL2 program uses its first bank.
class ChipBus {
 public:
  virtual ~ChipBus() = default;

  // reg 000h-0FFh is the first register bank, 100h-1FFh the second (higher
  // bits are ignored). The timer registers 02h-04h reach no timer: the
  // timers run from the port writes alone, as the status port reads them.
  virtual void Write(std::uint16_t reg, std::uint8_t value) = 0;
  // The chip as after power-on: every register 0, every channel silent, the
  // line out discharged. What the chip sounded until then fades out over the
  // next 10 ms instead of stopping in one frame (without clicking), while
  // whatever is written from now on sounds as on a chip just switched on.
  virtual void Reset() = 0;
};

class Sound {
 public:
  Sound();
  ~Sound();
  Sound(const Sound&) = delete;
  Sound& operator=(const Sound&) = delete;

  // The machine's clock in microseconds; the chip's timers and the length of
  // speaker tones are measured against it (the machine gives its host's).
  // Without one, time stands still.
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

  // At rest: no timer handler, no speaker tone left to play, the chip idle,
  // and the last second rendered all zeros. Render then gives zeros until
  // the system thread makes something that may sound: installs a handler,
  // switches the speaker on, or changes a chip register other than the
  // timers'. So a device may stop pulling meanwhile, and starting again
  // continues from silence. Safe from any thread.
  bool AtRest() const;
  // Nothing left that can sound: no timer handler, no speaker tone still to
  // play, the chip idle and the line out discharged, so Render gives zeros
  // until the system thread makes something that may sound (a drain can end
  // here). Safe from any thread.
  bool Quiet() const;
  // What ends a rest runs wake, on the system thread, once a rest, with none
  // of Sound's locks held (it may wait for a pull to end). Empty for none.
  void SetWakeHandler(std::function<void()> wake);

  // The timer interrupt: handler runs rateHz times per second of rendered
  // audio, on the thread that renders, and writes the chip through the bus
  // it is given (use it only during the call). The first call comes with the
  // first frame rendered after this. A rate of 0 removes it; once this
  // returns, the old handler no longer runs. Not to be called from inside a
  // handler.
  using TimerHandler = std::function<void(ChipBus& chip)>;
  void SetTimerHandler(double rateHz, TimerHandler handler);

  // The chip for the system thread: for a tune player to load or rewind
  // while no handler plays it, and for silencing the chip.
  ChipBus& SystemChip();

  // Fades the chip's sound as it leaves the card to level (0 silent, 1
  // full) in a straight line over overUs of rendered audio, for a player
  // that lets its music fade out with the screen. A chip reset puts the
  // level back at full.
  void FadeChip(double level, std::uint64_t overUs);

  // How many reset handshakes were begun (a 1 written to base + 6) at the
  // SoundBlaster base port base (200h-2F0h), answered or not. For tests.
  std::uint32_t DspResets(std::uint16_t base) const;

  // The last value written to chip register reg (000h-1FFh, as ChipBus
  // numbers them), through the ports or a bus; 0 after a Reset. For tests.
  std::uint8_t ChipRegister(std::uint16_t reg) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  std::atomic<bool> audioPresent_{false};
};

}  // namespace pc
