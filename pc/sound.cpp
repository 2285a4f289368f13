#include "pc/sound.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <deque>
#include <mutex>
#include <numbers>
#include <optional>
#include <utility>
#include <vector>

#include "fm/synthesis.h"

namespace pc {

namespace {

constexpr std::uint16_t kOplIndex = 0x388;
constexpr std::uint16_t kOplData = 0x389;
constexpr std::uint16_t kDspBase = 0x220;
constexpr std::uint16_t kChipRegisters = 0x200;

// OPL2 timers: presets in 02h and 03h, control in 04h.
constexpr std::uint16_t kTimer1Preset = 0x02;
constexpr std::uint16_t kTimer2Preset = 0x03;
constexpr std::uint16_t kTimerControl = 0x04;
constexpr std::uint8_t kTimerIrqReset = 0x80;
constexpr std::uint8_t kTimer1Mask = 0x40;
constexpr std::uint8_t kTimer2Mask = 0x20;
constexpr std::uint8_t kTimer1Start = 0x01;
constexpr std::uint8_t kTimer2Start = 0x02;
// Status register flags.
constexpr std::uint8_t kStatusIrq = 0x80;
constexpr std::uint8_t kStatusTimer1 = 0x40;
constexpr std::uint8_t kStatusTimer2 = 0x20;

// An 8-bit ISA read takes about a microsecond; counting it lets a detection
// routine that delays by reading the status port see its timer run out even
// on a virtual clock that only moves when the program waits.
constexpr std::uint64_t kIsaReadUs = 1;

// Quiet enough beside the FM music, as a PC's speaker is.
constexpr std::int16_t kSpeakerLevel = 3000;
constexpr double kHighestAudibleHz = 20000.0;
// A second of silence from a chip nobody writes to lets the emulation rest.
constexpr std::uint64_t kIdleAfterFrames = kSampleRate;
// And the machine rests after a second of plain zeros: far longer than a
// device's buffers, so a device that stops then drops nothing but silence,
// and long enough that a run of beeps keeps it.
constexpr std::uint64_t kRestAfterFrames = kSampleRate;
// A chip reset while the chip is heard lets what it sounded fade out over
// 10 ms (a raised cosine) instead of stopping in one frame: a change of
// tunes, or their stop, never clicks.
constexpr std::size_t kTailFrames = kSampleRate / 100;
// Completed tones kept when nobody pulls the audio.
constexpr std::size_t kMaxQueuedTones = 64;
// A tone that comes within this long of the last one's end keeps its
// distance from it in the sound, wherever the pulls fall.
constexpr std::uint64_t kKeepGapFrames = kSampleRate;

struct OplTimer {
  std::uint8_t preset = 0;
  bool running = false;
  std::uint64_t startUs = 0;
  std::uint64_t unitUs;
  std::uint8_t flag;

  std::uint64_t OverflowUs() const { return startUs + (256u - preset) * unitUs; }
};

// A stretch of speaker tone, its edges stamped with the machine's time as
// the frame each falls in; open while the gate is still on.
struct Tone {
  double hz;
  std::uint64_t on;
  std::uint64_t off;
  bool open;
};

std::uint64_t FrameAt(std::uint64_t us) { return us * (kSampleRate / 1000) / 1000; }

}  // namespace

void OutputStage::Process(std::int16_t* frames, std::size_t count) {
  static const double kFollow = 1.0 - std::exp(-2.0 * std::numbers::pi * kCornerHz / kSampleRate);
  std::int16_t* const end = frames + 2 * count;
  if (Settled() && std::all_of(frames, end, [](std::int16_t s) { return s == 0; })) return;
  // Rounded to nearest by hand, and both channels in one pass: this runs for
  // every sample of a tune.
  auto round = [](double v) { return static_cast<std::int16_t>(std::clamp(v < 0 ? v - 0.5 : v + 0.5, -32768.0, 32767.0)); };
  const bool endsInSilence = count > 0 && end[-2] == 0 && end[-1] == 0;
  double left = held_[0], right = held_[1];
  for (std::int16_t* f = frames; f < end; f += 2) {
    left += kFollow * (f[0] - left);
    right += kFollow * (f[1] - right);
    f[0] = round(f[0] - left);
    f[1] = round(f[1] - right);
  }
  // Less than half a step of charge left under silence is no sound at all
  // (it already rounds to zeros): dropped, so the tail ends instead of
  // shrinking for ever.
  if (endsInSilence) {
    if (std::fabs(left) < 0.5) left = 0.0;
    if (std::fabs(right) < 0.5) right = 0.0;
  }
  held_[0] = left;
  held_[1] = right;
}

// The chip's emulation, made at the first write that can sound, so that a
// machine that never plays never holds the emulator. In a program built
// without sound the chip is silent.
class Emulator {
 public:
  Emulator() = default;
  Emulator(const Emulator&) = delete;
  Emulator& operator=(const Emulator&) = delete;
  ~Emulator() {
    if (chip_ != nullptr) fm_->chip_delete(chip_);
  }
  void Write(std::uint16_t reg, std::uint8_t value) {
    if (!made_) Make();
    if (chip_ != nullptr) fm_->chip_write(chip_, reg, value);
  }
  void Reset() {
    if (chip_ != nullptr) fm_->chip_reset(chip_);
  }
  // False when there is nothing to render with.
  bool Render(std::int16_t* out, std::size_t count) {
    if (chip_ == nullptr) return false;
    fm_->chip_render(chip_, out, count);
    return true;
  }
  void Swap(Emulator& other) {
    std::swap(fm_, other.fm_);
    std::swap(chip_, other.chip_);
    std::swap(made_, other.made_);
  }

 private:
  void Make() {
    made_ = true;
    fm_ = fm::Synthesis();
    if (fm_ != nullptr) chip_ = fm_->chip_new(kSampleRate);
  }
  const VorliskFm* fm_ = nullptr;
  VorliskFmChip* chip_ = nullptr;
  bool made_ = false;
};

struct Sound::Impl {
  std::function<std::uint64_t()> clock;
  std::uint64_t ioUs = 0;

  // Timer channel 2 and the gate.
  std::uint8_t port61 = 0;
  std::uint8_t accessMode = 3;  // 1 low byte, 2 high byte, 3 low then high
  bool highNext = false;
  std::uint8_t lowByte = 0;
  std::uint32_t divisor = 0;
  bool counterLoaded = false;
  bool toneOn = false;
  double toneHz = 0;

  // Shared with Render under toneLock.
  std::mutex toneLock;
  std::deque<Tone> tones;
  // Render's own, under toneLock: the frames rendered so far; how far the
  // sound lies behind the stamps (a stamp's frame plus lag is where it
  // sounds); whether the front tone has its place yet; the stamp where the
  // last tone ended.
  std::int64_t speakerFrame = 0;
  std::int64_t lag = 0;
  bool frontPlaced = false;
  std::optional<std::uint64_t> lastOff;
  double phase = 0;

  // The chip's port side, the system thread's own: the index register and
  // the timers the status port reads.
  std::uint8_t oplIndex = 0;
  OplTimer timer1{0, false, 0, 80, kStatusTimer1};
  OplTimer timer2{0, false, 0, 320, kStatusTimer2};
  std::uint8_t timerControl = 0;
  std::uint8_t status = 0;

  // Everything from here to the DSP is under chipLock. It is re-entrant
  // because a handler runs with it held and writes through a bus that takes
  // it again.
  mutable std::recursive_mutex chipLock;
  Emulator chip;
  std::array<std::uint8_t, kChipRegisters> registers{};
  // A chip nobody has written to since it fell quiet is not emulated.
  bool chipActive = false;
  // The card's output, after the chip; the speaker is the PC's own and does
  // not pass through it.
  OutputStage lineOut;
  std::uint64_t quietFrames = 0;
  // The chip has rendered more than its idle hum since its reset.
  bool heard = false;
  // The level the chip's sound leaves the card at (after the line out), and
  // the ramp it is on: frames still to go and the change each frame.
  double level = 1.0;
  double levelTarget = 1.0;
  std::uint64_t levelFrames = 0;
  double levelStep = 0;
  // What a reset took away while it was heard: the chip as it was, with its
  // own line out, rendered on untouched and faded out over kTailFrames from
  // the level it had.
  Emulator fading;
  OutputStage fadingOut;
  std::size_t tailDone = kTailFrames;
  double tailLevel = 0;
  std::vector<std::int16_t> tailFrames;
  std::function<void(ChipBus&)> handler;
  double framesPerTick = 0;
  double framesToTick = 0;
  // Plain zeros rendered last, with nothing left that could sound.
  std::uint64_t silentFrames = 0;

  // Set by Render with both locks held; cleared by whatever may sound
  // again, under the lock that guards it. A handler is never installed while
  // it is set, so only the system thread ever clears it.
  std::atomic<bool> atRest{false};
  std::function<void()> onWake;

  // The one way to the chip, for the system thread and the handler alike.
  class Bus final : public ChipBus {
   public:
    explicit Bus(Impl& s) : s_(s) {}
    void Write(std::uint16_t reg, std::uint8_t value) override {
      bool woke = false;
      {
        std::lock_guard lock(s_.chipLock);
        woke = s_.WriteChip(reg, value);
      }
      s_.Woke(woke);
    }
    void Reset() override {
      std::lock_guard lock(s_.chipLock);
      s_.ResetChip();
    }

   private:
    Impl& s_;
  };
  Bus bus{*this};

  // DSP at 220h, and the resets tried at each base port.
  std::array<std::uint32_t, 16> dspResets{};
  std::uint8_t dspReset = 0;
  bool dspDataReady = false;
  std::uint8_t dspData = 0xFF;

  std::uint64_t Now() {
    return (clock ? clock() : 0) + ioUs;
  }

  bool SpeakerOn() const { return (port61 & 3) == 3 && counterLoaded; }
  double SpeakerHz() const { return kPitClockHz / (divisor == 0 ? 65536.0 : divisor); }

  // Runs the wake handler when a change ends the machine's rest; the system
  // thread's, called with none of the locks held.
  void Woke(bool woke) {
    if (woke && onWake) onWake();
  }

  void UpdateTone() {
    const bool on = SpeakerOn();
    const double hz = on ? SpeakerHz() : 0.0;
    if (on == toneOn && hz == toneHz) return;
    const std::uint64_t now = FrameAt(Now());
    bool woke = false;
    {
      std::lock_guard lock(toneLock);
      if (toneOn && !tones.empty() && tones.back().open) {
        tones.back().open = false;
        tones.back().off = now;
      }
      if (on) {
        tones.push_back(Tone{hz, now, 0, true});
        woke = atRest.exchange(false);
      }
      while (tones.size() > kMaxQueuedTones) {
        tones.pop_front();
        frontPlaced = false;
      }
    }
    toneOn = on;
    toneHz = hz;
    Woke(woke);
  }

  void WriteCounter(std::uint8_t v) {
    switch (accessMode) {
      case 1: divisor = v; counterLoaded = true; break;
      case 2: divisor = static_cast<std::uint32_t>(v) << 8; counterLoaded = true; break;
      default:
        if (!highNext) {
          lowByte = v;
          highNext = true;
        } else {
          divisor = static_cast<std::uint32_t>(v) << 8 | lowByte;
          highNext = false;
          counterLoaded = true;
        }
    }
  }

  void UpdateTimerFlags(std::uint64_t now) {
    for (OplTimer* t : {&timer1, &timer2}) {
      const std::uint8_t mask = t == &timer1 ? kTimer1Mask : kTimer2Mask;
      if (t->running && (timerControl & mask) == 0 && now >= t->OverflowUs()) status |= t->flag | kStatusIrq;
    }
  }

  void WriteTimerControl(std::uint8_t v) {
    const std::uint64_t now = Now();
    UpdateTimerFlags(now);
    if (v & kTimerIrqReset) {
      // Resetting the flags ignores the other bits.
      status = 0;
      return;
    }
    timerControl = v;
    for (OplTimer* t : {&timer1, &timer2}) {
      const bool start = (v & (t == &timer1 ? kTimer1Start : kTimer2Start)) != 0;
      if (start && !t->running) t->startUs = now;
      t->running = start;
    }
  }

  // Adds the speaker to count frames already holding the chip's sound. With
  // toneLock held.
  //
  // The gate's edges sound as far apart as their stamps, whatever the pulls:
  // a tone goes where its stamp, held back by the lag, points. A device
  // renders ahead of the machine's time, so a stamp may point at sound
  // already rendered; then the lag grows so that the tone starts two pulls
  // on from here, and as long as pulls come no faster than that, every edge
  // after it is known before its frame is rendered. On a host that renders
  // up to the present, nothing is ever behind and the lag stays 0. A tone
  // long after the last (the device may have rested meanwhile) is placed
  // afresh as well.
  void MixSpeaker(std::int16_t* out, std::size_t count) {
    const auto pull = static_cast<std::int64_t>(count);
    const std::int64_t first = speakerFrame;
    speakerFrame += pull;
    std::size_t pos = 0;
    while (pos < count && !tones.empty()) {
      Tone& tone = tones.front();
      const std::int64_t at = first + static_cast<std::int64_t>(pos);
      const auto on = static_cast<std::int64_t>(tone.on);
      if (!frontPlaced) {
        const bool follows = lastOff && tone.on - *lastOff < kKeepGapFrames;
        const std::int64_t slack = follows ? static_cast<std::int64_t>(kKeepGapFrames) : 2 * pull;
        if (on + lag < at || on + lag > at + slack) lag = at + 2 * pull - on;
        frontPlaced = true;
      }
      const std::int64_t start = on + lag;
      if (start > at) {
        pos += static_cast<std::size_t>(std::min<std::int64_t>(pull - static_cast<std::int64_t>(pos), start - at));
        continue;
      }
      std::size_t n = count - pos;
      if (!tone.open) {
        const std::int64_t end = static_cast<std::int64_t>(tone.off) + lag;
        if (end <= at) {
          lastOff = tone.off;
          tones.pop_front();
          frontPlaced = false;
          continue;
        }
        n = static_cast<std::size_t>(std::min<std::int64_t>(static_cast<std::int64_t>(n), end - at));
      }
      if (tone.hz <= kHighestAudibleHz) {
        const double step = tone.hz / kSampleRate;
        for (std::size_t i = 0; i < n; ++i) {
          const int s = phase < 0.5 ? kSpeakerLevel : -kSpeakerLevel;
          phase += step;
          if (phase >= 1.0) phase -= 1.0;
          std::int16_t* f = out + 2 * (pos + i);
          f[0] = static_cast<std::int16_t>(std::clamp(f[0] + s, -32768, 32767));
          f[1] = static_cast<std::int16_t>(std::clamp(f[1] + s, -32768, 32767));
        }
      }
      pos += n;
    }
  }

  // With chipLock held. True when the write ended the machine's rest.
  bool WriteChip(std::uint16_t reg, std::uint8_t value) {
    reg &= kChipRegisters - 1;
    const bool changes = registers[reg] != value;
    registers[reg] = value;
    // The timers live on the port side, not in the emulation: a detection
    // routine's writes to them neither wake the chip nor sound.
    if (reg == kTimerControl) return false;
    chip.Write(reg, value);
    // Nor does a write that changes nothing (the key-offs of a stop on a
    // chip already reset): a quiet chip stays at rest.
    if (!changes || reg == kTimer1Preset || reg == kTimer2Preset) return false;
    chipActive = true;
    quietFrames = 0;
    return atRest.exchange(false);
  }

  bool Tailing() const { return tailDone < kTailFrames; }

  // With chipLock held.
  void ResetChip() {
    // What is heard fades out on the chip it was made on, and the tune to
    // come starts on the other one, reset as here: the same as on a chip of
    // its own from the start. A tail already fading is kept (a player's
    // load resets the chip more than once); so is nothing, when nothing was
    // heard since the last reset, or the sound was faded to silence.
    if ((heard || !lineOut.Settled()) && level > 0 && !Tailing()) {
      chip.Swap(fading);
      std::swap(lineOut, fadingOut);
      tailLevel = level;
      tailDone = 0;
    }
    chip.Reset();
    // As at power-on, the line out discharged too.
    lineOut = OutputStage{};
    registers.fill(0);
    chipActive = false;
    quietFrames = 0;
    heard = false;
    level = levelTarget = 1.0;
    levelFrames = 0;
  }

  // With chipLock held.
  void FadeTo(double target, std::uint64_t frames) {
    levelTarget = std::clamp(target, 0.0, 1.0);
    levelFrames = frames;
    if (frames == 0) level = levelTarget;
    else levelStep = (levelTarget - level) / static_cast<double>(frames);
  }

  // The level and its ramp over count frames. With chipLock held.
  void ApplyLevel(std::int16_t* out, std::size_t count) {
    if (level == 1.0 && levelFrames == 0) return;
    for (std::int16_t* f = out; f < out + 2 * count; f += 2) {
      if (levelFrames > 0) {
        --levelFrames;
        level = levelFrames == 0 ? levelTarget : level + levelStep;
      }
      f[0] = static_cast<std::int16_t>(std::lround(f[0] * level));
      f[1] = static_cast<std::int16_t>(std::lround(f[1] * level));
    }
  }

  // Adds the next count frames of the tail. With chipLock held.
  void MixTail(std::int16_t* out, std::size_t count) {
    const std::size_t n = std::min(count, kTailFrames - tailDone);
    tailFrames.resize(2 * n);
    if (!fading.Render(tailFrames.data(), n)) std::fill(tailFrames.begin(), tailFrames.end(), std::int16_t{0});
    fadingOut.Process(tailFrames.data(), n);
    for (std::size_t i = 0; i < n; ++i) {
      const double x = std::numbers::pi * static_cast<double>(tailDone + i) / kTailFrames;
      const double gain = tailLevel * 0.5 * (1.0 + std::cos(x));
      for (std::size_t c = 0; c < 2; ++c) {
        const long mixed = out[2 * i + c] + std::lround(tailFrames[2 * i + c] * gain);
        out[2 * i + c] = static_cast<std::int16_t>(std::clamp(mixed, -32768L, 32767L));
      }
    }
    tailDone += n;
  }

  // With chipLock held.
  void RenderChip(std::int16_t* out, std::size_t count) {
    if (!chipActive) {
      std::fill_n(out, 2 * count, std::int16_t{0});
    } else {
      if (!chip.Render(out, count)) std::fill_n(out, 2 * count, std::int16_t{0});
      // A chip whose envelopes have all died out still hums at the last bit.
      const bool silent = std::all_of(out, out + 2 * count, [](std::int16_t s) { return s >= -2 && s <= 2; });
      quietFrames = silent ? quietFrames + count : 0;
      heard = heard || !silent;
      if (quietFrames >= kIdleAfterFrames) chipActive = false;
    }
    if (chipActive || !lineOut.Settled()) lineOut.Process(out, count);
    ApplyLevel(out, count);
    if (Tailing()) MixTail(out, count);
  }
};

Sound::Sound() : impl_(std::make_unique<Impl>()) {}
Sound::~Sound() = default;

void Sound::SetClock(std::function<std::uint64_t()> nowUs) { impl_->clock = std::move(nowUs); }

std::uint8_t Sound::In(std::uint16_t port) {
  Impl& s = *impl_;
  switch (port) {
    case 0x61: return s.port61;
    case 0x42: return static_cast<std::uint8_t>(s.divisor);
    case kOplIndex:
      s.ioUs += kIsaReadUs;
      s.UpdateTimerFlags(s.Now());
      return s.status;
    default: break;
  }
  if (!audioPresent_ || (port & 0xFFF0) != kDspBase) return 0xFF;
  switch (port & 0x0F) {
    case 0x0A:
      s.dspDataReady = false;
      return s.dspData;
    case 0x0C: return 0x7F;  // ready for a command
    case 0x0E: return s.dspDataReady ? 0xFF : 0x7F;
    default: return 0xFF;
  }
}

void Sound::Out(std::uint16_t port, std::uint8_t value) {
  Impl& s = *impl_;
  switch (port) {
    case 0x43:
      if ((value >> 6) == 2 && ((value >> 4) & 3) != 0) {
        s.accessMode = (value >> 4) & 3;
        s.highNext = false;
      }
      return;
    case 0x42:
      s.WriteCounter(value);
      s.UpdateTone();
      return;
    case 0x61:
      s.port61 = value;
      s.UpdateTone();
      return;
    case kOplIndex:
      s.oplIndex = value;
      return;
    case kOplData:
      switch (s.oplIndex) {
        case kTimer1Preset: s.timer1.preset = value; break;
        case kTimer2Preset: s.timer2.preset = value; break;
        case kTimerControl: s.WriteTimerControl(value); break;
        default: break;
      }
      s.bus.Write(s.oplIndex, value);
      return;
    default: break;
  }
  if ((port & 0xFF0F) == 0x0206 && value == 1) ++s.dspResets[(port >> 4) & 0x0F];
  if (!audioPresent_ || (port & 0xFFF0) != kDspBase) return;
  if ((port & 0x0F) == 0x06) {
    // Reset: a 1 then a 0; the DSP then offers AAh.
    if (s.dspReset == 1 && value == 0) {
      s.dspData = 0xAA;
      s.dspDataReady = true;
    }
    s.dspReset = value;
  }
}

bool Sound::SpeakerOn() const { return impl_->SpeakerOn(); }
double Sound::SpeakerHz() const { return impl_->SpeakerHz(); }

void Sound::Render(std::int16_t* frames, std::size_t count) {
  Impl& s = *impl_;
  std::lock_guard lock(s.chipLock);
  std::size_t pos = 0;
  while (pos < count) {
    std::size_t n = count - pos;
    if (s.handler) {
      if (s.framesToTick <= 0) {
        s.handler(s.bus);
        s.framesToTick += s.framesPerTick;
      }
      n = std::min(n, static_cast<std::size_t>(std::ceil(s.framesToTick)));
    }
    s.RenderChip(frames + 2 * pos, n);
    if (s.handler) s.framesToTick -= static_cast<double>(n);
    pos += n;
  }
  // The speaker under both locks, so that the rest is decided on what every
  // source holds now: a change that comes after finds it set and wakes.
  std::lock_guard toneGuard(s.toneLock);
  s.MixSpeaker(frames, count);
  if (s.handler || s.chipActive || !s.lineOut.Settled() || s.Tailing() || !s.tones.empty()) {
    s.silentFrames = 0;
    return;
  }
  // Nothing more can sound; count the zeros at the end of what was rendered.
  std::size_t zeros = 0;
  while (zeros < count && frames[2 * (count - 1 - zeros)] == 0 && frames[2 * (count - 1 - zeros) + 1] == 0) ++zeros;
  s.silentFrames = zeros == count ? s.silentFrames + count : zeros;
  if (s.silentFrames >= kRestAfterFrames) s.atRest.store(true);
}

void Sound::SetTimerHandler(double rateHz, TimerHandler handler) {
  bool woke = false;
  {
    std::lock_guard lock(impl_->chipLock);
    if (rateHz <= 0 || !handler) {
      impl_->handler = nullptr;
      return;
    }
    impl_->handler = std::move(handler);
    impl_->framesPerTick = kSampleRate / rateHz;
    impl_->framesToTick = 0;
    woke = impl_->atRest.exchange(false);
  }
  impl_->Woke(woke);
}

bool Sound::AtRest() const { return impl_->atRest; }

bool Sound::Quiet() const {
  Impl& s = *impl_;
  std::lock_guard lock(s.chipLock);
  std::lock_guard toneGuard(s.toneLock);
  return !s.handler && !s.chipActive && s.lineOut.Settled() && !s.Tailing() && s.tones.empty();
}

void Sound::SetWakeHandler(std::function<void()> wake) { impl_->onWake = std::move(wake); }

ChipBus& Sound::SystemChip() { return impl_->bus; }

void Sound::FadeChip(double level, std::uint64_t overUs) {
  std::lock_guard lock(impl_->chipLock);
  impl_->FadeTo(level, FrameAt(overUs));
}

std::uint32_t Sound::DspResets(std::uint16_t base) const {
  return (base & 0xFF0F) == 0x0200 ? impl_->dspResets[(base >> 4) & 0x0F] : 0;
}

std::uint8_t Sound::ChipRegister(std::uint16_t reg) const {
  std::lock_guard lock(impl_->chipLock);
  return impl_->registers[reg & (kChipRegisters - 1)];
}

}  // namespace pc
