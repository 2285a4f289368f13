#include <gtest/gtest.h>

#include <adplug/opl.h>

#include <algorithm>
#include <cstdlib>
#include <cmath>
#include <cstdint>
#include <thread>
#include <vector>

#include "host/audio/audio_out.h"
#include "host/headless/headless.h"
#include "pc/pc.h"

namespace {

using host::HeadlessHost;

HeadlessHost::Options WithSound(bool sound) {
  HeadlessHost::Options o;
  o.sound = sound;
  return o;
}

// Left-channel frames of the samples from frame `from` on.
std::vector<int> Left(const std::vector<std::int16_t>& s, std::size_t from = 0) {
  std::vector<int> out;
  for (std::size_t i = 2 * from; i + 1 < s.size(); i += 2) out.push_back(s[i]);
  return out;
}

std::size_t NonZero(const std::vector<int>& v) {
  return static_cast<std::size_t>(std::count_if(v.begin(), v.end(), [](int x) { return x != 0; }));
}

// Frames louder than the chip's idle hum.
std::size_t Audible(const std::vector<int>& v) {
  return static_cast<std::size_t>(std::count_if(v.begin(), v.end(), [](int x) { return std::abs(x) > 50; }));
}

// Channel 0: a sustained sine on both operators, carrier loud, A4 in block 4.
constexpr std::pair<int, int> kNoteOn[] = {{0x20, 0x21}, {0x23, 0x21}, {0x40, 0x3F}, {0x43, 0x00},
                                           {0x60, 0xF0}, {0x63, 0xF0}, {0x80, 0x0F}, {0x83, 0x0F},
                                           {0xC0, 0x30}, {0xA0, 0x41}, {0xB0, 0x32}};

void ProgramSpeaker(pc::Machine& m, std::uint16_t divisor) {
  m.Out(0x43, 0xB6);  // channel 2, low then high byte, square wave
  m.Out(0x42, static_cast<std::uint8_t>(divisor & 0xFF));
  m.Out(0x42, static_cast<std::uint8_t>(divisor >> 8));
}

// ---------------------------------------------------------------- speaker

TEST(Speaker, SoundsOnlyWithBothGateBits) {
  struct Case {
    std::uint8_t gate;
    bool on;
  };
  for (const Case c : {Case{0, false}, Case{1, false}, Case{2, false}, Case{3, true}}) {
    HeadlessHost host(WithSound(true));
    pc::Machine& m = host.Machine();
    ProgramSpeaker(m, 596);
    m.Out(0x61, static_cast<std::uint8_t>((m.In(0x61) & 0xFC) | c.gate));
    EXPECT_EQ(m.Audio().SpeakerOn(), c.on) << "gate " << int(c.gate);
    host.Advance(20'000);
    EXPECT_EQ(NonZero(Left(host.Samples())) > 0, c.on) << "gate " << int(c.gate);
  }
}

TEST(Speaker, Divisor596IsA2000HzSquareWave) {
  HeadlessHost host(WithSound(true));
  pc::Machine& m = host.Machine();
  ProgramSpeaker(m, 596);
  m.Out(0x61, 0x03);
  EXPECT_NEAR(m.Audio().SpeakerHz(), 2000.0, 2.0);
  ASSERT_EQ(host.SpeakerLog().size(), 1u);
  EXPECT_NEAR(host.SpeakerLog()[0].second, 2000.0, 2.0);

  host.Advance(500'000);
  const auto left = Left(host.Samples());
  std::vector<std::size_t> rises;
  for (std::size_t i = 1; i < left.size(); ++i)
    if (left[i - 1] < 0 && left[i] > 0) rises.push_back(i);
  ASSERT_GT(rises.size(), 100u);
  const double period = double(rises.back() - rises.front()) / double(rises.size() - 1);
  EXPECT_NEAR(period, 48000.0 / 2002.0, 0.05);
  EXPECT_LT(*std::max_element(left.begin(), left.end()), 8000) << "the speaker stays modest";

  m.Out(0x61, 0x00);
  EXPECT_FALSE(m.Audio().SpeakerOn());
  EXPECT_EQ(host.SpeakerLog().back().second, 0.0);
  const std::size_t before = host.Samples().size() / 2;
  host.Advance(50'000);
  EXPECT_EQ(NonZero(Left(host.Samples(), before)), 0u);
}

TEST(Speaker, ABeepLastsAsLongAsTheGateWasOpen) {
  // Whether the audio is pulled during the tone or only after it, the tone
  // keeps its length.
  for (bool pullDuring : {true, false}) {
    pc::Sound sound;
    std::uint64_t now = 0;
    sound.SetClock([&] { return now; });
    std::vector<std::int16_t> out;
    auto pull = [&](std::size_t frames) {
      const std::size_t at = out.size();
      out.resize(at + 2 * frames);
      sound.Render(out.data() + at, frames);
    };
    sound.Out(0x43, 0xB6);
    sound.Out(0x42, 0x54);
    sound.Out(0x42, 0x02);
    sound.Out(0x61, 0x03);
    if (pullDuring) pull(480);
    now += 30'000;
    sound.Out(0x61, 0x00);
    pull(4800);
    const auto left = Left(out);
    std::size_t last = 0;
    for (std::size_t i = 0; i < left.size(); ++i)
      if (left[i] != 0) last = i;
    EXPECT_NEAR(double(last), 1440.0, 24.0) << (pullDuring ? "pulled during" : "pulled after");
  }
}

// ---------------------------------------------------------------- FM chip

void OplWrite(pc::Machine& m, std::uint8_t reg, std::uint8_t value) {
  m.Out(0x388, reg);
  m.Out(0x389, value);
}

TEST(OplTimers, AdlibDetectionSequenceSeesTimer1Expire) {
  HeadlessHost host;
  pc::Machine& m = host.Machine();
  OplWrite(m, 4, 0x60);
  OplWrite(m, 4, 0x80);
  EXPECT_EQ(m.In(0x388) & 0xE0, 0x00);
  OplWrite(m, 2, 0xFF);
  OplWrite(m, 4, 0x21);
  EXPECT_EQ(m.In(0x388) & 0xE0, 0x00) << "not yet expired";
  host.Advance(80);
  EXPECT_EQ(m.In(0x388) & 0xE0, 0xC0);
  OplWrite(m, 4, 0x60);
  OplWrite(m, 4, 0x80);
  EXPECT_EQ(m.In(0x388) & 0xE0, 0x00) << "reset clears the flags";
}

TEST(OplTimers, FlagsFollowUnitsPresetsAndMasks) {
  struct Case {
    const char* what;
    std::uint8_t reg, preset, control;
    std::uint64_t waitUs;
    std::uint8_t status;
  };
  const Case cases[] = {
      {"timer 1, 4 units not over", 2, 0xFC, 0x01, 300, 0x00},
      {"timer 1, 4 units over", 2, 0xFC, 0x01, 320, 0xC0},
      {"timer 2, one 320 us unit not over", 3, 0xFF, 0x02, 300, 0x00},
      {"timer 2, one unit over", 3, 0xFF, 0x02, 320, 0xA0},
      {"timer 1 masked", 2, 0xFF, 0x41, 1000, 0x00},
      {"timer 1 not started", 2, 0xFF, 0x00, 1000, 0x00},
  };
  for (const Case& c : cases) {
    HeadlessHost host;
    pc::Machine& m = host.Machine();
    OplWrite(m, 4, 0x80);
    OplWrite(m, c.reg, c.preset);
    OplWrite(m, 4, c.control);
    host.Advance(c.waitUs);
    EXPECT_EQ(m.In(0x388) & 0xE0, c.status) << c.what;
  }
}

TEST(OplTimers, PollingTheStatusPortLetsTheTimerRunOut) {
  // Detection code of the period delays by reading the status port; on a
  // virtual clock those reads must still take time.
  HeadlessHost host;
  pc::Machine& m = host.Machine();
  OplWrite(m, 4, 0x80);
  OplWrite(m, 2, 0xFF);
  OplWrite(m, 4, 0x21);
  std::uint8_t status = 0;
  for (int i = 0; i < 100; ++i) status = m.In(0x388);
  EXPECT_EQ(status & 0xE0, 0xC0);
}

TEST(OplChip, AKeyedNoteSoundsAndAnUntouchedChipIsSilent) {
  HeadlessHost host(WithSound(true));
  pc::Machine& m = host.Machine();
  host.Advance(20'000);
  EXPECT_EQ(NonZero(Left(host.Samples())), 0u);

  for (auto [reg, val] : kNoteOn) OplWrite(m, static_cast<std::uint8_t>(reg), static_cast<std::uint8_t>(val));
  const std::size_t from = host.Samples().size() / 2;
  host.Advance(100'000);
  const auto left = Left(host.Samples(), from);
  EXPECT_GT(Audible(left), left.size() / 2) << "sounds all along, sustained";
  EXPECT_GT(*std::max_element(left.begin(), left.end()), 500);
}

TEST(OplChip, TheTunePlayersChipIsTheOneThePortsWrite) {
  pc::Sound sound;
  {
    std::lock_guard lock(sound.ChipLock());
    Copl& chip = sound.Chip();
    for (auto [reg, val] : kNoteOn) chip.write(reg, val);
  }
  std::vector<std::int16_t> out(2 * 4800);
  sound.Render(out.data(), 4800);
  EXPECT_GT(Audible(Left(out)), 2400u);
  // A key off through the ports ends it.
  sound.Out(0x388, 0xB0);
  sound.Out(0x389, 0x12);
  sound.Render(out.data(), 4800);
  sound.Render(out.data(), 4800);
  EXPECT_EQ(Audible(Left(out)), 0u);
}

// ---------------------------------------------------------------- DSP

// The reset handshake as a detection routine runs it at one base port.
bool DspAnswers(pc::Machine& m, std::uint16_t base) {
  m.Out(static_cast<std::uint16_t>(base + 6), 1);
  m.Out(static_cast<std::uint16_t>(base + 6), 0);
  for (int i = 0; i < 50; ++i)
    if (m.In(static_cast<std::uint16_t>(base + 0x0E)) & 0x80)
      return m.In(static_cast<std::uint16_t>(base + 0x0A)) == 0xAA;
  return false;
}

TEST(SoundBlaster, AnswersTheResetHandshakeAt220hOnlyWithAudio) {
  struct Case {
    std::uint16_t base;
    bool audio, answers;
  };
  const Case cases[] = {{0x210, true, false}, {0x220, true, true},   {0x230, true, false},
                        {0x260, true, false}, {0x220, false, false}, {0x210, false, false}};
  for (const Case& c : cases) {
    HeadlessHost host(WithSound(c.audio));
    EXPECT_EQ(DspAnswers(host.Machine(), c.base), c.answers)
        << std::hex << c.base << (c.audio ? " with audio" : " without audio");
  }
}

TEST(SoundBlaster, DataIsOfferedOnceAResetEnds) {
  HeadlessHost host(WithSound(true));
  pc::Machine& m = host.Machine();
  EXPECT_EQ(m.In(0x22E) & 0x80, 0) << "nothing before a reset";
  m.Out(0x226, 1);
  EXPECT_EQ(m.In(0x22E) & 0x80, 0) << "still in reset";
  m.Out(0x226, 0);
  EXPECT_EQ(m.In(0x22A), 0xAA);
  EXPECT_EQ(m.In(0x22E) & 0x80, 0) << "the byte was taken";
}

// ---------------------------------------------------------------- timer interrupt

TEST(TimerInterrupt, RunsAtItsRateOfRenderedAudio) {
  struct Case {
    double hz;
    std::size_t chunk;
    int seconds;
    int calls;
  };
  const Case cases[] = {{50, 960, 1, 50}, {50, 1024, 2, 100}, {50, 37, 1, 50}, {18.2, 1024, 10, 182},
                        {18.2, 4096, 10, 182}};
  for (const Case& c : cases) {
    pc::Sound sound;
    int calls = 0;
    bool lockHeld = true;
    sound.SetTimerHandler(c.hz, [&] {
      ++calls;
      // The handler runs under the chip lock: another thread can't take it.
      std::thread probe([&] {
        if (sound.ChipLock().try_lock()) {
          lockHeld = false;
          sound.ChipLock().unlock();
        }
      });
      probe.join();
    });
    std::vector<std::int16_t> out(2 * c.chunk);
    const std::size_t total = static_cast<std::size_t>(c.seconds) * 48000;
    // Stop just short of the tick that would start the next second.
    for (std::size_t done = 0; done < total - 1;) {
      const std::size_t n = std::min(c.chunk, total - 1 - done);
      sound.Render(out.data(), n);
      done += n;
    }
    EXPECT_EQ(calls, c.calls) << c.hz << " Hz in chunks of " << c.chunk;
    EXPECT_TRUE(lockHeld);
  }
}

TEST(TimerInterrupt, FiftyHertzTicksEvery960Frames) {
  pc::Sound sound;
  std::vector<std::size_t> at;
  std::size_t rendered = 0;
  sound.SetTimerHandler(50, [&] { at.push_back(rendered); });
  std::vector<std::int16_t> out(2 * 16);
  for (int i = 0; i < 48000 / 16; ++i) {
    sound.Render(out.data(), 16);
    rendered += 16;
  }
  ASSERT_EQ(at.size(), 50u);
  for (std::size_t i = 0; i < at.size(); ++i) EXPECT_EQ(at[i], 960 * i);
  sound.SetTimerHandler(0, nullptr);
  out.resize(2 * 1600);
  sound.Render(out.data(), 1600);
  EXPECT_EQ(at.size(), 50u) << "removed";
}

}  // namespace

// ---------------------------------------------------------------- audio device

TEST(AudioOut, ADriverThatPlaysNothingIsNoDevice) {
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  pc::Sound sound;
  host::audio::AudioOut out;
  EXPECT_FALSE(out.Open(sound));
  EXPECT_FALSE(out.IsOpen());
  EXPECT_FALSE(sound.AudioPresent()) << "no SoundBlaster without a device";
  unsetenv("SDL_AUDIODRIVER");
}
