#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "host/audio/audio_out.h"
#include "host/headless/headless.h"
#include "pc/pc.h"
#include "support/audio_thread.h"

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
  // Samples alternate left and right, so frame n begins at index 2n: starting from frame 2 means
  // index 4. The i + 1 test ignores half a frame at the end and makes a start beyond the data give
  // an empty result.
  for (std::size_t i = 2 * from; i + 1 < s.size(); i += 2) out.push_back(s[i]);
  return out;
}

constexpr std::size_t kSecond = 48000;  // frames

std::size_t NonZero(const std::vector<int>& v) {
  return static_cast<std::size_t>(std::count_if(v.begin(), v.end(), [](int x) { return x != 0; }));
}

// Frames louder than the chip's idle hum.
std::size_t Audible(const std::vector<int>& v) {
  // An FM chip that has been used may leave tiny non-zero samples, so tests of notes use this
  // threshold, while tests of true silence use NonZero.
  return static_cast<std::size_t>(std::count_if(v.begin(), v.end(), [](int x) { return std::abs(x) > 50; }));
}

// Channel 0: a sustained sine on both operators, carrier loud, A4 in block 4.
constexpr std::pair<int, int> kNoteOn[] = {{0x20, 0x21}, {0x23, 0x21}, {0x40, 0x3F}, {0x43, 0x00},
                                           {0x60, 0xF0}, {0x63, 0xF0}, {0x80, 0x0F}, {0x83, 0x0F},
                                           {0xC0, 0x30}, {0xA0, 0x41}, {0xB0, 0x32}};

// Renders frames on this thread; their left channel.
std::vector<int> Pull(pc::Sound& sound, std::size_t frames) {
  // Render fills both channels, hence two samples for each frame.
  std::vector<std::int16_t> out(2 * frames);
  sound.Render(out.data(), frames);
  return Left(out);
}

// Writes the registers in table order, which matters: 0xB0 comes last because its bit 0x20 keys
// the note on, and the operators and pitch must be set by then. The bank is 0x000 or 0x100 and is
// merged into the register number.
void KeyOn(pc::ChipBus& chip, std::uint16_t bank) {
  for (auto [reg, val] : kNoteOn) chip.Write(static_cast<std::uint16_t>(bank | reg), static_cast<std::uint8_t>(val));
}

// On the machine or on a sound of its own.
template <class Ports>
void ProgramSpeaker(Ports& m, std::uint16_t divisor) {
  // Loads the count without touching the gate, so nothing sounds until port 0x61 is written. A
  // divisor of 596 is 0x0254 and goes out as 0x54, then 0x02; the timer runs at 1,193,182 Hz,
  // which makes about 2002 Hz.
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
  // Bit 0 lets the timer channel count and bit 1 connects it to the speaker, so of the four
  // combinations 3 is the one that sounds.
  for (const Case c : {Case{0, false}, Case{1, false}, Case{2, false}, Case{3, true}}) {
    HeadlessHost host(WithSound(true));
    pc::Machine& m = host.Machine();
    ProgramSpeaker(m, 596);
    // Replaces the two low bits and writes the other bits of the port back as they were read.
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
  // Loading the count with the gate shut leaves no entry; the one entry comes from opening it.
  ASSERT_EQ(host.SpeakerLog().size(), 1u);
  EXPECT_NEAR(host.SpeakerLog()[0].second, 2000.0, 2.0);

  host.Advance(500'000);
  const auto left = Left(host.Samples());
  // A period is measured from one step from below zero to above it to the next. Averaging over all
  // of them in half a second, about 1000, makes the tolerance of 0.05 frames reachable although
  // each rise falls on a whole frame.
  std::vector<std::size_t> rises;
  for (std::size_t i = 1; i < left.size(); ++i)
    if (left[i - 1] < 0 && left[i] > 0) rises.push_back(i);
  ASSERT_GT(rises.size(), 100u);
  // n rises enclose n - 1 periods. The expected value is 48000 / 2002, about 23.98 frames.
  const double period = double(rises.back() - rises.front()) / double(rises.size() - 1);
  EXPECT_NEAR(period, 48000.0 / 2002.0, 0.05);
  EXPECT_LT(*std::max_element(left.begin(), left.end()), 8000) << "the speaker stays modest";

  m.Out(0x61, 0x00);
  EXPECT_FALSE(m.Audio().SpeakerOn());
  EXPECT_EQ(host.SpeakerLog().back().second, 0.0);
  // Sample count halved gives frames, the unit that Left takes, so the check covers just what was
  // produced after the gate closed.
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
    // The sound dates port writes with this clock, so a tone's length comes from the program's
    // time and not from when frames happen to be pulled.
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
    // Takes 10 ms of frames while the clock still stands at the start of the tone; the rest must
    // join on without lengthening or shortening it.
    if (pullDuring) pull(480);
    now += 30'000;
    sound.Out(0x61, 0x00);
    pull(4800);
    const auto left = Left(out);
    std::size_t last = 0;
    for (std::size_t i = 0; i < left.size(); ++i)
      if (left[i] != 0) last = i;
    // 30 ms at 48 frames a millisecond are 1440 frames. The margin of 24 is about one period of
    // the wave.
    EXPECT_NEAR(double(last), 1440.0, 24.0) << (pullDuring ? "pulled during" : "pulled after");
  }
}

// Runs of frames that are not zero, as (first, length), apart where the
// sound is zero for more than gap frames.
std::vector<std::pair<std::size_t, std::size_t>> Sounding(const std::vector<int>& v, std::size_t gap = 100) {
  std::vector<std::pair<std::size_t, std::size_t>> out;
  for (std::size_t i = 0; i < v.size(); ++i) {
    if (v[i] == 0) continue;
    if (!out.empty() && i - (out.back().first + out.back().second) <= gap) out.back().second = i - out.back().first + 1;
    else out.emplace_back(i, 1);
  }
  return out;
}

TEST(Speaker, BeepsKeepTheirLengthAndSpacingWhateverThePullsOfTheDevice) {
  // Rendered as time passes (0), or in pulls of a small, the hosts' and a
  // large device buffer, each pull made as soon as its first frame is due.
  for (const std::size_t pull : {std::size_t{0}, std::size_t{256}, std::size_t{1024}, std::size_t{4096}}) {
    HeadlessHost::Options o = WithSound(true);
    o.audioPull = pull;
    HeadlessHost host(o);
    pc::Machine& m = host.Machine();
    ProgramSpeaker(m, 596);
    // Twelve beeps of 30 ms, their gates opening at every part of a pull.
    std::vector<std::uint64_t> opened;
    for (int i = 0; i < 12; ++i) {
      host.Advance(40'000 + 3'700 * static_cast<std::uint64_t>(i));
      opened.push_back(host.NowUs() * 48 / 1000);
      m.Out(0x61, 0x03);
      host.Advance(30'000);
      m.Out(0x61, 0x00);
    }
    host.Advance(300'000);
    const auto beeps = Sounding(Left(host.Samples()));
    ASSERT_EQ(beeps.size(), 12u) << "pull " << pull;
    for (std::size_t i = 0; i < beeps.size(); ++i) {
      EXPECT_NEAR(double(beeps[i].second), 1440.0, 1.0) << "pull " << pull << ", beep " << i;
      // Each as far after the one before as its gate opened after the
      // other's, and only a couple of pulls after its gate opened.
      if (i > 0) {
        EXPECT_NEAR(double(beeps[i].first - beeps[i - 1].first), double(opened[i] - opened[i - 1]), 1.0)
            << "pull " << pull << ", beep " << i;
      }
      EXPECT_GE(beeps[i].first, opened[i]) << "pull " << pull << ", beep " << i;
      EXPECT_LE(beeps[i].first, opened[i] + 3 * pull) << "pull " << pull << ", beep " << i;
    }
  }
}

// ---------------------------------------------------------------- FM chip

void OplWrite(pc::Machine& m, std::uint8_t reg, std::uint8_t value) {
  // The first port selects a register and the second writes its value, so the order cannot be
  // swapped.
  m.Out(0x388, reg);
  m.Out(0x389, value);
}

TEST(OplTimers, AdlibDetectionSequenceSeesTimer1Expire) {
  HeadlessHost host;
  pc::Machine& m = host.Machine();
  // 0x60 masks both timers and 0x80 clears their flags, giving a known status before the count
  // starts.
  OplWrite(m, 4, 0x60);
  OplWrite(m, 4, 0x80);
  EXPECT_EQ(m.In(0x388) & 0xE0, 0x00);
  // A timer counts up from its preset and expires on overflow: 0xFF leaves one unit of 80
  // microseconds. 0x21 then starts timer 1 and keeps timer 2 masked.
  OplWrite(m, 2, 0xFF);
  OplWrite(m, 4, 0x21);
  EXPECT_EQ(m.In(0x388) & 0xE0, 0x00) << "not yet expired";
  host.Advance(80);
  // 0xC0 is the common flag 0x80 with timer 1's flag 0x40. The low five bits are masked off
  // because they are no timer flags.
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
  // The number of units is 256 minus the preset. Timer 1 with 0xFC counts 4 units of 80
  // microseconds, so its flag is absent at 300 and present at 320. Timer 2 has units of 320
  // microseconds and reports 0xA0, the common flag with 0x20. Control 0x41 starts timer 1 and
  // masks it at once, so no flag may appear.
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
  // The clock is not advanced here, so the reads themselves must add up to at least 80
  // microseconds within the 100 rounds.
  for (int i = 0; i < 100; ++i) status = m.In(0x388);
  EXPECT_EQ(status & 0xE0, 0xC0);
}

TEST(OplChip, AKeyedNoteSoundsAndAnUntouchedChipIsSilent) {
  HeadlessHost host(WithSound(true));
  pc::Machine& m = host.Machine();
  host.Advance(20'000);
  // Compared with exact zero and not with the hum threshold: a chip that was never written to must
  // add nothing at all.
  EXPECT_EQ(NonZero(Left(host.Samples())), 0u);

  for (auto [reg, val] : kNoteOn) OplWrite(m, static_cast<std::uint8_t>(reg), static_cast<std::uint8_t>(val));
  // Marks where the note starts, so the silent 20 ms before it do not enter the share of audible
  // frames.
  const std::size_t from = host.Samples().size() / 2;
  host.Advance(100'000);
  const auto left = Left(host.Samples(), from);
  EXPECT_GT(Audible(left), left.size() / 2) << "sounds all along, sustained";
  EXPECT_GT(*std::max_element(left.begin(), left.end()), 500);
}

TEST(OplChip, TheBusAndThePortsWriteOneChip) {
  pc::Sound sound;
  KeyOn(sound.SystemChip(), 0x000);
  EXPECT_GT(Audible(Pull(sound, 4800)), 2400u);
  // A key off through the ports ends it.
  sound.Out(0x388, 0xB0);
  // 0x12 is the note's 0x32 without the key bit 0x20; block and pitch stay as they are, so the
  // note is released and not retuned.
  sound.Out(0x389, 0x12);
  // These frames are thrown away because they hold the release; the silence is judged on the next
  // 4800.
  Pull(sound, 4800);
  EXPECT_EQ(Audible(Pull(sound, 4800)), 0u);
}

TEST(OplChip, TheSecondBankHasChannelsOfItsOwn) {
  // A tune player drives a tune's channels 3-8 through the second bank, with
  // the chip in its OPL3 mode as the player sets it.
  pc::Sound sound;
  // Register 0x105 switches on the OPL3 mode and is written before the second bank is used.
  sound.SystemChip().Write(0x105, 0x01);
  KeyOn(sound.SystemChip(), 0x100);
  EXPECT_GT(Audible(Pull(sound, 4800)), 2400u);
  sound.Out(0x388, 0xB0);
  sound.Out(0x389, 0x12);
  EXPECT_GT(Audible(Pull(sound, 4800)), 2400u) << "a key off in the first bank is another channel";
  // The same key-off value as above, now in the bank where the note was started, so this one has
  // to end it.
  sound.SystemChip().Write(0x1B0, 0x12);
  Pull(sound, 4800);
  EXPECT_EQ(Audible(Pull(sound, 4800)), 0u);
}

TEST(OplChip, RegistersReadBackTheLastWriteUntilAReset) {
  pc::Sound sound;
  pc::ChipBus& chip = sound.SystemChip();
  KeyOn(chip, 0x000);
  chip.Write(0x140, 0x12);
  sound.Out(0x388, 0x04);  // timer control, kept as a register too
  sound.Out(0x389, 0x21);
  sound.Out(0x388, 0x40);
  sound.Out(0x389, 0x2A);
  EXPECT_EQ(sound.ChipRegister(0x040), 0x2A) << "the port write after the bus write";
  EXPECT_EQ(sound.ChipRegister(0x140), 0x12) << "the second bank apart from the first";
  EXPECT_EQ(sound.ChipRegister(0x0B0), 0x32);
  EXPECT_EQ(sound.ChipRegister(0x004), 0x21);
  EXPECT_GT(Audible(Pull(sound, 4800)), 2400u);

  chip.Reset();
  int set = 0;
  for (std::uint16_t reg = 0; reg < 0x200; ++reg) set += sound.ChipRegister(reg) != 0;
  EXPECT_EQ(set, 0);
  Pull(sound, 480);
  EXPECT_EQ(NonZero(Pull(sound, 4800)), 0u) << "silent once what was heard has faded out over 10 ms";
}

int LargestStep(const std::vector<int>& v, std::size_t from, std::size_t to) {
  int most = 0;
  for (std::size_t i = std::max<std::size_t>(from, 1); i < std::min(to, v.size()); ++i) most = std::max(most, std::abs(v[i] - v[i - 1]));
  return most;
}

// A tune player's stop and switch: the chip reset while a note sounds, and
// either nothing more or a new note keyed on the reset chip at once.
TEST(OplChip, AResetFadesOutWhatWasHeardAndTheNextNoteSoundsAsOnAFreshChip) {
  std::vector<int> fresh;
  {
    pc::Sound sound;
    KeyOn(sound.SystemChip(), 0x000);
    fresh = Pull(sound, 4800);
  }
  const int freshOwn = LargestStep(fresh, 0, fresh.size());
  // At moments all over the note's period (a 440 Hz sine, 109 frames); the
  // second reset of each pair meets the chip the first one faded out.
  for (const bool next : {false, true})
    for (const std::size_t at : {std::size_t{4800}, std::size_t{4827}, std::size_t{4855}, std::size_t{4881}}) {
      pc::Sound sound;
      KeyOn(sound.SystemChip(), 0x000);
      std::vector<int> heard = Pull(sound, at);
      for (int round = 0; round < (next ? 2 : 1); ++round) {
        const int own = LargestStep(heard, heard.size() - 2400, heard.size());
        sound.SystemChip().Reset();
        if (next) KeyOn(sound.SystemChip(), 0x000);
        const std::vector<int> after = Pull(sound, 4800);
        std::vector<int> across(heard.end() - 48, heard.end());
        across.insert(across.end(), after.begin(), after.end());
        // The note cut short fades out as it sounded; the new one sounds
        // over it, so together they move no faster than both at once.
        EXPECT_LE(LargestStep(across, 0, across.size()), next ? own + freshOwn : own)
            << "reset at " << at << (next ? ", a new note, round " : ", round ") << round;
        if (next) {
          EXPECT_TRUE(std::equal(after.begin() + 480, after.end(), fresh.begin() + 480))
              << "reset at " << at << ", round " << round << ": after 10 ms the new note alone, as on a fresh chip";
        } else {
          EXPECT_EQ(NonZero(std::vector<int>(after.begin() + 480, after.end())), 0u) << "silent after 10 ms";
        }
        heard = after;
      }
    }
}

TEST(OplChip, FadingTheChipRampsItDownAndAResetBringsItBackToFull) {
  pc::Sound sound;
  KeyOn(sound.SystemChip(), 0x000);
  const std::vector<int> before = Pull(sound, 4800);
  const int full = *std::max_element(before.begin(), before.end());
  sound.FadeChip(0.0, 100'000);
  const std::vector<int> fading = Pull(sound, 4800);
  // Peaks of each tenth of the ramp fall with it.
  for (std::size_t k = 0; k < 10; ++k) {
    const int peak = *std::max_element(fading.begin() + static_cast<long>(480 * k), fading.begin() + static_cast<long>(480 * (k + 1)));
    EXPECT_NEAR(peak, full * (1.0 - 0.1 * static_cast<double>(k)), full * 0.1 + 2) << "tenth " << k;
  }
  EXPECT_LE(LargestStep(fading, 0, fading.size()), LargestStep(before, 0, before.size()));
  EXPECT_EQ(NonZero(Pull(sound, 4800)), 0u) << "silent at the end of the ramp";
  sound.SystemChip().Reset();
  EXPECT_EQ(NonZero(Pull(sound, 4800)), 0u) << "nothing to fade out from silence";
  KeyOn(sound.SystemChip(), 0x000);
  const std::vector<int> again = Pull(sound, 4800);
  EXPECT_EQ(*std::max_element(again.begin(), again.end()), full) << "full again after the reset";
}

// ---------------------------------------------------------------- line out

// The same frames on both channels through stage; what comes out.
std::vector<int> ThroughStage(pc::OutputStage& stage, const std::vector<int>& in) {
  std::vector<std::int16_t> frames;
  for (int v : in) frames.insert(frames.end(), {static_cast<std::int16_t>(v), static_cast<std::int16_t>(v)});
  stage.Process(frames.data(), in.size());
  std::vector<int> out;
  for (std::size_t i = 0; i < frames.size(); i += 2) {
    EXPECT_EQ(frames[i], frames[i + 1]) << "the channels are filtered alike";
    out.push_back(frames[i]);
  }
  return out;
}

TEST(OutputStage, ALevelOffCentreDrainsAwayToExactZero) {
  for (const int level : {1145, -20000, 32767, 3}) {
    pc::OutputStage stage;
    const std::vector<int> out = ThroughStage(stage, std::vector<int>(2 * kSecond, level));
    EXPECT_NEAR(out.front(), level, std::abs(level) / 1000 + 1) << level << ": a step passes at first";
    // Down to 1/e after one time constant: a corner of 1-5 Hz.
    const auto fallen = std::find_if(out.begin(), out.end(), [&](int v) { return std::abs(v) <= std::abs(level) / 2.718; });
    const double tauMs = 1000.0 * static_cast<double>(fallen - out.begin()) / kSecond;
    if (std::abs(level) > 100) {
      EXPECT_GT(tauMs, 1000.0 / (2 * 3.1416 * 5)) << level;
      EXPECT_LT(tauMs, 1000.0 / (2 * 3.1416 * 1)) << level;
    }
    EXPECT_EQ(NonZero(std::vector<int>(out.end() - kSecond / 2, out.end())), 0u) << level << ": gone within 1.5 s";

    // Taken away, the charge runs out the other way, to exact zero.
    const std::vector<int> after = ThroughStage(stage, std::vector<int>(kSecond, 0));
    EXPECT_EQ(NonZero(std::vector<int>(after.end() - kSecond / 4, after.end())), 0u) << level;
    EXPECT_TRUE(stage.Settled()) << level << ": no charge left to keep a device awake";
  }
}

TEST(OutputStage, TonesAboveTwentyHertzPassUnchanged) {
  struct Case {
    double hz;
    int offset;          // a level off centre under the tone, which goes
    double amplitudeTo;  // the tone's amplitude out against in, within
    double sampleTo;     // each sample against the tone in, within (of its amplitude)
  };
  const Case cases[] = {
      {20, 0, 0.015, 1.0}, {55, 1145, 0.003, 1.0}, {440, 0, 0.001, 0.01}, {440, -8000, 0.001, 0.01},
      {5000, 2000, 0.001, 0.002}, {15000, 0, 0.001, 0.002},
  };
  for (const Case& c : cases) {
    constexpr double kAmplitude = 12000;
    std::vector<int> in;
    std::vector<double> tone;
    for (std::size_t i = 0; i < 3 * kSecond; ++i) {
      tone.push_back(kAmplitude * std::sin(2 * 3.14159265358979 * c.hz * static_cast<double>(i) / kSecond));
      in.push_back(c.offset + static_cast<int>(std::lrint(tone.back())));
    }
    pc::OutputStage stage;
    const std::vector<int> out = ThroughStage(stage, in);
    // Measured over the last second, long settled.
    double sumIn = 0, sumOut = 0, mean = 0, worst = 0;
    for (std::size_t i = 2 * kSecond; i < out.size(); ++i) {
      sumIn += tone[i] * tone[i];
      sumOut += double(out[i]) * out[i];
      mean += out[i];
      worst = std::max(worst, std::abs(out[i] - tone[i]));
    }
    EXPECT_NEAR(std::sqrt(sumOut / sumIn), 1.0, c.amplitudeTo) << c.hz << " Hz";
    EXPECT_NEAR(mean / kSecond, 0.0, 2.0) << c.hz << " Hz over " << c.offset << ": nothing off centre";
    EXPECT_LE(worst, c.sampleTo * kAmplitude) << c.hz << " Hz";
  }
}

TEST(OutputStage, SilenceStaysSilentAndFullScaleClipsInsteadOfWrapping) {
  pc::OutputStage stage;
  EXPECT_EQ(NonZero(ThroughStage(stage, std::vector<int>(kSecond, 0))), 0u);
  EXPECT_TRUE(stage.Settled());

  // Held at the top, then thrown to the bottom: the step out is twice full scale.
  ThroughStage(stage, std::vector<int>(kSecond / 100, 32767));
  const std::vector<int> out = ThroughStage(stage, std::vector<int>(10, -32768));
  EXPECT_EQ(out.front(), -32768);
  EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](int v) { return v < -30000; }));
}

// ---------------------------------------------------------------- DSP

// The reset handshake as a detection routine runs it at one base port.
bool DspAnswers(pc::Machine& m, std::uint16_t base) {
  // Writing 1 and then 0 to base + 6 resets the DSP. Bit 7 of base + 0x0E then announces a byte,
  // and base + 0x0A must deliver 0xAA. The first announced byte decides, and after 50 polls
  // without one the port counts as empty.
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
  // The card exists at 0x220 alone and only when the host has audio, so a program's detection
  // finds nothing on a silent host and none at the other bases.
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
  // Reading the byte also consumes it, which the status check on the next line depends on.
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
  // The chunk sizes are chosen so that ticks fall on chunk borders (960), at uneven places (1024
  // and 37) and more than once in a chunk (4096 against about 2637 frames for a tick at 18.2 Hz).
  const Case cases[] = {{50, 960, 1, 50}, {50, 1024, 2, 100}, {50, 37, 1, 50}, {18.2, 1024, 10, 182},
                        {18.2, 4096, 10, 182}};
  for (const Case& c : cases) {
    pc::Sound sound;
    int calls = 0;
    sound.SetTimerHandler(c.hz, [&](pc::ChipBus&) { ++calls; });
    std::vector<std::int16_t> out(2 * c.chunk);
    // Tick 0 falls on frame 0, so 50 Hz puts ticks 0 to 49 into the first second and tick 50 on
    // frame 48000. Rendering total - 1 frames stops before that one and leaves exactly rate times
    // seconds.
    const std::size_t total = static_cast<std::size_t>(c.seconds) * 48000;
    // Stop just short of the tick that would start the next second.
    for (std::size_t done = 0; done < total - 1;) {
      const std::size_t n = std::min(c.chunk, total - 1 - done);
      sound.Render(out.data(), n);
      done += n;
    }
    EXPECT_EQ(calls, c.calls) << c.hz << " Hz in chunks of " << c.chunk;
  }
}

TEST(TimerInterrupt, FiftyHertzTicksEvery960Frames) {
  pc::Sound sound;
  std::vector<std::size_t> at;
  std::size_t rendered = 0;
  // Notes how many frames were finished before the current pull. Chunks of 16 divide the 960
  // frames of a tick evenly, so a tick opens a chunk and the note is its exact frame.
  sound.SetTimerHandler(50, [&](pc::ChipBus&) { at.push_back(rendered); });
  std::vector<std::int16_t> out(2 * 16);
  for (int i = 0; i < 48000 / 16; ++i) {
    sound.Render(out.data(), 16);
    rendered += 16;
  }
  ASSERT_EQ(at.size(), 50u);
  for (std::size_t i = 0; i < at.size(); ++i) EXPECT_EQ(at[i], 960 * i);
  sound.SetTimerHandler(0, nullptr);
  // 1600 frames are longer than one tick period, so a handler that was still installed would be
  // called at least once.
  out.resize(2 * 1600);
  sound.Render(out.data(), 1600);
  EXPECT_EQ(at.size(), 50u) << "removed";
}

TEST(TimerInterrupt, AHandlerPlaysThroughTheBusItIsGiven) {
  pc::Sound sound;
  int ticks = 0;
  // Ticks 0-4 fall in the first 4800 frames, tick 5 opens the next.
  sound.SetTimerHandler(50, [&](pc::ChipBus& chip) {
    if (ticks++ == 5) KeyOn(chip, 0x000);
  });
  EXPECT_EQ(NonZero(Pull(sound, 4800)), 0u) << "silent before";
  EXPECT_EQ(sound.ChipRegister(0xB0), 0x00);
  EXPECT_GT(Audible(Pull(sound, 4800)), 4000u) << "sounding from the tick on";
  EXPECT_EQ(sound.ChipRegister(0xB0), 0x32);
  sound.SetTimerHandler(0, nullptr);
  sound.SystemChip().Reset();
  Pull(sound, 480);
  EXPECT_EQ(NonZero(Pull(sound, 4800)), 0u) << "silent after, once the note has faded out";
}

// ---------------------------------------------------------------- rest

// Pulls in device-sized chunks until the sound rests or limit frames are
// pulled: how many were pulled and how many up to the last that was not 0.
struct Pulled {
  // lastSound is a count and not an index: a last non-zero sample in frame 0 gives 1, and 0 means
  // that nothing sounded. The difference of the two fields is the length of the silence at the
  // end.
  std::size_t frames = 0, lastSound = 0;
  bool rested = false;
};
Pulled PullUntilRest(pc::Sound& sound, std::size_t limit) {
  Pulled p;
  std::vector<std::int16_t> out(2 * 1024);
  // Rest is asked for before each pull, so a sound already at rest yields 0 frames. The limit is
  // checked between chunks and can be passed by less than one chunk.
  while (p.frames < limit && !sound.AtRest()) {
    sound.Render(out.data(), 1024);
    for (std::size_t i = 0; i < out.size(); ++i)
      if (out[i] != 0) p.lastSound = p.frames + i / 2 + 1;
    p.frames += 1024;
  }
  p.rested = sound.AtRest();
  return p;
}

TEST(Rest, ComesOnlyAfterASecondOfZerosWithNothingLeftToSound) {
  struct Case {
    const char* what;
    void (*start)(pc::Sound&, std::uint64_t& now);
    std::size_t quietBeforeRest;  // seconds from the last sound to the rest
  };
  const Case cases[] = {
      {"nothing ever", [](pc::Sound&, std::uint64_t&) {}, 1},
      {"a beep",
       [](pc::Sound& s, std::uint64_t& now) {
         ProgramSpeaker(s, 596);
         s.Out(0x61, 0x03);
         now += 30'000;
         s.Out(0x61, 0x00);
       },
       1},
      // Its release, then a second for the chip to fall idle, then the rest's.
      {"a note keyed on and off",
       [](pc::Sound& s, std::uint64_t&) {
         KeyOn(s.SystemChip(), 0x000);
         s.SystemChip().Write(0xB0, 0x12);
       },
       2},
      // A wave all above the centre charges the line out, which then runs down.
      {"a note off centre played and keyed off",
       [](pc::Sound& s, std::uint64_t&) {
         s.SystemChip().Write(0x01, 0x20);
         s.SystemChip().Write(0xE3, 0x02);  // the carrier's abs-sine
         KeyOn(s.SystemChip(), 0x000);
         Pull(s, kSecond / 2);
         s.SystemChip().Write(0xB0, 0x12);
       },
       2},
  };
  for (const Case& c : cases) {
    pc::Sound sound;
    std::uint64_t now = 0;
    sound.SetClock([&] { return now; });
    c.start(sound, now);
    const Pulled p = PullUntilRest(sound, 10 * kSecond);
    ASSERT_TRUE(p.rested) << c.what;
    EXPECT_GE(p.frames - p.lastSound, kSecond) << c.what << ": rests only after a second of zeros";
    EXPECT_LT(p.frames - p.lastSound, c.quietBeforeRest * kSecond + 1024) << c.what << ": and then at the next pull";
  }
}

TEST(Rest, NeverWhileAHandlerIsInstalled) {
  pc::Sound sound;
  sound.SetTimerHandler(50, [](pc::ChipBus&) {});  // a player between tunes: silent
  // Three seconds of silence would be ample for a rest, so the installed handler alone must be
  // what prevents it: its next tick could start a note.
  EXPECT_FALSE(PullUntilRest(sound, 3 * kSecond).rested);
  sound.SetTimerHandler(0, nullptr);
  const Pulled p = PullUntilRest(sound, 3 * kSecond);
  EXPECT_TRUE(p.rested);
  EXPECT_LT(p.frames, kSecond + 1024);
}

TEST(Rest, WhatMaySoundEndsItAndWakesOnceWhatCannotLeavesIt) {
  struct Case {
    const char* what;
    void (*act)(pc::Sound&);
    // wakes tells whether the action has to call the wake handler, audible whether frames pulled
    // right after it must contain sound. A handler or a changed register wakes without being
    // heard.
    bool wakes, audible;
  };
  const Case cases[] = {
      {"the speaker switched on",
       [](pc::Sound& s) {
         ProgramSpeaker(s, 596);
         s.Out(0x61, 0x03);
       },
       true, true},
      {"a handler installed", [](pc::Sound& s) { s.SetTimerHandler(50, [](pc::ChipBus&) {}); }, true, false},
      {"a note keyed on through the ports",
       [](pc::Sound& s) {
         for (auto [reg, val] : kNoteOn) {
           s.Out(0x388, static_cast<std::uint8_t>(reg));
           s.Out(0x389, static_cast<std::uint8_t>(val));
         }
       },
       true, true},
      {"a register changed through the system's bus", [](pc::Sound& s) { s.SystemChip().Write(0x140, 0x10); }, true,
       false},
      {"the timers of a detection routine",
       [](pc::Sound& s) {
         // These writes reach only timer registers, which cannot make a tone, so a detection
         // routine must not bring the device back.
         for (auto [reg, val] : {std::pair{0x04, 0x60}, {0x04, 0x80}, {0x02, 0xFF}, {0x04, 0x21}, {0x03, 0x80}}) {
           s.Out(0x388, static_cast<std::uint8_t>(reg));
           s.Out(0x389, static_cast<std::uint8_t>(val));
         }
       },
       false, false},
      {"the key-offs of a stop on a chip that was reset",
       [](pc::Sound& s) {
         // The chip is already reset and its registers hold 0, so writing 0 to the key registers
         // of all 18 channels changes nothing.
         for (std::uint16_t ch = 0; ch < 9; ++ch) {
           s.SystemChip().Write(static_cast<std::uint16_t>(0x0B0 + ch), 0x00);
           s.SystemChip().Write(static_cast<std::uint16_t>(0x1B0 + ch), 0x00);
         }
         s.SystemChip().Reset();
       },
       false, false},
      {"the gate opened with no count loaded", [](pc::Sound& s) { s.Out(0x61, 0x03); }, false, false},
      {"the SoundBlaster's reset handshake",
       [](pc::Sound& s) {
         s.Out(0x226, 1);
         s.Out(0x226, 0);
         (void)s.In(0x22E);
         (void)s.In(0x22A);
       },
       false, false},
  };
  for (const Case& c : cases) {
    // Kept, not destroyed, should a pull never end.
    auto owned = std::make_unique<pc::Sound>();
    pc::Sound& sound = *owned;
    sound.SetAudioPresent(true);
    // The wake handler is called when a rest ends, so each case has to start from a sound that is
    // resting.
    ASSERT_TRUE(PullUntilRest(sound, 2 * kSecond).rested);
    int wakes = 0;
    // A wake may wait for a pull on another thread to end (a device being
    // closed): none of the sound's locks may be held while it runs.
    bool pullEnded = true;
    sound.SetWakeHandler([&] {
      ++wakes;
      // Shared between the handler and the detached thread, because the thread may outlive the
      // handler's wait if its pull is stuck.
      auto ended = std::make_shared<std::atomic<bool>>(false);
      std::thread([&sound, ended] {
        Pull(sound, 64);
        *ended = true;
      }).detach();
      // The limit turns a deadlock into a reported failure: if the caller held a lock that Render
      // needs, the pull would not end and the handler would wait for it forever.
      const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(2);
      while (!*ended && std::chrono::steady_clock::now() < giveUp) std::this_thread::yield();
      pullEnded = pullEnded && *ended;
    });
    c.act(sound);
    // Done twice because the first call already ended the rest; the second must not wake again,
    // hence the expected count of 1.
    c.act(sound);
    EXPECT_EQ(wakes, c.wakes ? 1 : 0) << c.what;
    if (!pullEnded) {
      // A stuck thread may still be using the sound, so ownership is given up without destroying
      // it and the test ends here.
      ADD_FAILURE() << c.what << ": the wake ran with a lock held";
      (void)owned.release();
      return;
    }
    EXPECT_EQ(sound.AtRest(), !c.wakes) << c.what;
    if (c.audible) {
      EXPECT_GT(Audible(Pull(sound, 4800)), 0u) << c.what << " sounds at once";
    }
  }
}

// ---------------------------------------------------------------- audio thread

using testing_support::AudioThread;

TEST(AudioThread, PortWritesLandWhereTheyPointWhileAHandlerPlays) {
  pc::Sound sound;
  std::uint64_t now = 0;
  // Only the port side moves this clock; the audio thread paces the handler by the frames it
  // renders.
  sound.SetClock([&] { return now; });

  // The handler plays the pitch registers of all 18 channels, new values
  // each tick, keys kept off so the chip stays silent.
  constexpr double kTickHz = 4000;  // every 12 frames
  std::atomic<int> ticks{0};
  std::uint8_t lastTick = 0;  // the handler's; read once it is removed
  sound.SetTimerHandler(kTickHz, [&](pc::ChipBus& chip) {
    // Values stay between 0 and 0x1F, so bit 0x20, which keys a note on, is never set when the
    // same value goes to the 0xB0 registers.
    const auto v = static_cast<std::uint8_t>(ticks++ & 0x1F);
    for (std::uint16_t bank : {std::uint16_t{0x000}, std::uint16_t{0x100}})
      for (std::uint16_t ch = 0; ch < 9; ++ch) {
        chip.Write(static_cast<std::uint16_t>(bank | (0xA0 + ch)), v);
        chip.Write(static_cast<std::uint16_t>(bank | (0xB0 + ch)), v);
      }
    lastTick = v;
  });
  AudioThread audio(sound);

  // Meanwhile (for at least 500 ticks) the system writes the operator
  // registers and the timers through the ports, a status read between index
  // and data, and checks each write where it pointed.
  int misplaced = 0;
  // The selected register must survive both the status read and whatever the handler writes
  // through the bus in between. Had either moved it, the value would land elsewhere and the read
  // back would differ.
  auto write = [&](std::uint8_t reg, std::uint8_t value) {
    sound.Out(0x388, reg);
    (void)sound.In(0x388);
    sound.Out(0x389, value);
    misplaced += sound.ChipRegister(reg) != value;
  };
  int timerFaults = 0;
  const int firstTick = ticks;
  // Both conditions have to be met: a fast machine could finish 20,000 rounds before the handler
  // has ticked often enough to collide with the writes.
  for (int i = 0; i < 20'000 || ticks < firstTick + 500; ++i) {
    // Covers registers 0x20 to 0x9F, which the handler does not touch, so a mismatch cannot be its
    // doing. The value is i x 7 cut to a byte.
    write(static_cast<std::uint8_t>(0x20 + i % 0x80), static_cast<std::uint8_t>(i * 7));
    if (i % 50 == 0) {
      sound.Out(0x43, 0xB6);
      sound.Out(0x42, static_cast<std::uint8_t>(i));
      sound.Out(0x42, 0x02);
      sound.Out(0x61, i % 100 == 0 ? 0x03 : 0x00);
    }
    if (i % 200 == 0) {  // the detection sequence
      write(4, 0x60);
      write(4, 0x80);
      write(2, 0xFF);
      write(4, 0x21);
      timerFaults += (sound.In(0x388) & 0xE0) != 0x00;
      // Exactly one unit of timer 1, so the flags must be clear before this step and read 0xC0
      // after it.
      now += 80;
      timerFaults += (sound.In(0x388) & 0xE0) != 0xC0;
    }
    now += 10;
  }
  EXPECT_EQ(misplaced, 0);
  EXPECT_EQ(timerFaults, 0);

  sound.Out(0x61, 0x03);
  audio.WaitFrames(4800);
  EXPECT_GT(audio.Loud(), 0u) << "the speaker reaches the audio thread";

  sound.SetTimerHandler(0, nullptr);
  // A tick writes one value to all its registers, so equal values everywhere show that the last
  // tick was completed before the removal returned. The register loop jumps from 0xA8 to 0xB0,
  // past the numbers between the two groups of nine.
  for (std::uint16_t bank : {std::uint16_t{0x000}, std::uint16_t{0x100}})
    for (std::uint16_t reg = 0xA0; reg <= 0xB8; reg = static_cast<std::uint16_t>(reg == 0xA8 ? 0xB0 : reg + 1))
      EXPECT_EQ(int{sound.ChipRegister(static_cast<std::uint16_t>(bank | reg))}, int{lastTick}) << std::hex << (bank | reg);
}

TEST(AudioThread, AReplacedOrRemovedHandlerNeverRunsAgain) {
  using namespace std::chrono_literals;
  pc::Sound sound;
  // Long ticks, so that a change mostly comes in the middle of one: it must
  // wait for the tick to end.
  struct Handler {
    std::atomic<int> calls{0};
    std::atomic<bool> gone{false};
    std::atomic<int> callsWhenGone{0};
    std::atomic<int> lateEnds{0};
  };
  Handler first, second;
  auto make = [](Handler& h, std::uint8_t value) {
    // The call is counted before the sleep and gone is looked at after the write. If the change
    // returned while a tick was asleep, the test would set gone meanwhile and the tick would count
    // itself as a late end.
    return [&h, value](pc::ChipBus& chip) {
      ++h.calls;
      std::this_thread::sleep_for(200us);
      chip.Write(0xA0, value);
      if (h.gone) ++h.lateEnds;
    };
  };
  auto settle = [](Handler& h) {
    // Called right after SetTimerHandler returns. From then on neither the number of calls nor the
    // late ends may change.
    h.gone = true;
    h.callsWhenGone = h.calls.load();
  };
  sound.SetTimerHandler(4000, make(first, 1));
  AudioThread audio(sound);
  while (first.calls < 20) std::this_thread::yield();

  sound.SetTimerHandler(4000, make(second, 2));
  settle(first);
  audio.WaitFrames(2400);
  sound.SetTimerHandler(0, nullptr);
  settle(second);
  // The replaced handler writes 1 to this register, so reading 2 shows that none of its writes
  // came after those of its successor.
  EXPECT_EQ(int{sound.ChipRegister(0xA0)}, 2);
  // 2400 frames would hold about 200 ticks at this rate, enough for a handler that was not really
  // removed to show itself.
  audio.WaitFrames(2400);

  for (Handler* h : {&first, &second}) {
    EXPECT_EQ(h->lateEnds, 0) << (h == &first ? "replaced" : "removed") << " in the middle of a tick";
    EXPECT_EQ(h->calls, h->callsWhenGone) << (h == &first ? "replaced" : "removed");
  }
  EXPECT_GT(second.calls, 0);
}

// A device that stops pulling when the sound rests and starts again when
// it wakes, as AudioOut's does, pulling flat out meanwhile: the rest is
// taken under its lock only if the sound still rests then.
class RestingDevice {
 public:
  explicit RestingDevice(pc::Sound& sound) : sound_(sound) {
    // Runs on whichever thread ends the rest. It needs lock_ to clear the flag, so it cannot slip
    // in between the device's last look at AtRest and its decision to rest. The notification
    // follows once the lock is free.
    sound_.SetWakeHandler([this] {
      {
        std::lock_guard lock(lock_);
        resting_ = false;
      }
      go_.notify_one();
    });
    thread_ = std::thread([this] { Run(); });
  }
  // The thread is woken even while resting, since the wait also ends on stop_, and is joined
  // before the members it uses go away. The wake handler holds this object's address, so it is
  // taken out of the sound here.
  ~RestingDevice() {
    {
      std::lock_guard lock(lock_);
      stop_ = true;
    }
    go_.notify_one();
    thread_.join();
    sound_.SetWakeHandler(nullptr);
  }
  RestingDevice(const RestingDevice&) = delete;
  RestingDevice& operator=(const RestingDevice&) = delete;

  std::uint64_t Loud() const { return loud_; }
  std::uint64_t Rests() const { return rests_; }
  bool Resting() {
    std::lock_guard lock(lock_);
    return resting_;
  }

 private:
  void Run() {
    std::vector<std::int16_t> out(2 * 256);
    std::unique_lock lock(lock_);
    for (;;) {
      // The condition is checked under the lock before sleeping, so a wake that came before the
      // wait is seen and needs no new notification.
      go_.wait(lock, [this] { return !resting_ || stop_; });
      if (stop_) return;
      // The lock is dropped while rendering, so a wake arriving then does not have to wait for the
      // pull.
      lock.unlock();
      sound_.Render(out.data(), 256);
      for (std::size_t i = 0; i < out.size(); i += 2) loud_ += std::abs(out[i]) > 1000;
      lock.lock();
      // Asked again with the lock held. If a port write has already ended the rest, this is false
      // and pulling goes on; if it comes just afterwards, the wake handler waits for the lock and
      // then clears the flag set here.
      if (sound_.AtRest()) {
        resting_ = true;
        ++rests_;
      }
    }
  }

  pc::Sound& sound_;
  // Guards resting_ and stop_; the two counters are atomic so that the test can read them without
  // it.
  std::mutex lock_;
  std::condition_variable go_;
  bool resting_ = false, stop_ = false;
  std::atomic<std::uint64_t> loud_{0}, rests_{0};
  std::thread thread_;
};

TEST(AudioThread, AWakeIsNeverLostToARestThatComesAtTheSameTime) {
  pc::Sound sound;
  std::uint64_t now = 0;
  sound.SetClock([&] { return now; });
  // The count is loaded once with the gate shut; each beep below then only opens and closes the
  // gate.
  ProgramSpeaker(sound, 596);
  RestingDevice device(sound);
  // Beeps of a millisecond: every other one just after the device came to
  // rest, the others at any point of the way there.
  auto waitFor = [](const auto& done) {
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!done() && std::chrono::steady_clock::now() < giveUp) std::this_thread::sleep_for(std::chrono::microseconds(100));
    return done();
  };
  for (int i = 0; i < 200; ++i) {
    if (i % 2 == 0) {
      ASSERT_TRUE(waitFor([&] { return device.Resting(); })) << "no rest before beep " << i;
    }
    // Spreads the beeps over different delays: i = 10 gives 370 % 300 = 70 microseconds after the
    // rest, i = 11 gives 407 with no rest awaited.
    std::this_thread::sleep_for(std::chrono::microseconds(i * 37 % (i % 2 == 0 ? 300 : 3000)));
    const std::uint64_t before = device.Loud();
    sound.Out(0x61, 0x03);
    // The gate is open for a millisecond of the sound's clock, 48 frames of tone, although hardly
    // any real time passes between the two writes.
    now += 1000;
    sound.Out(0x61, 0x00);
    ASSERT_TRUE(waitFor([&] { return device.Loud() > before; })) << "beep " << i << " never played";
  }
  // Each of the 100 even rounds saw the device resting and then ended that rest with a beep, so
  // fewer rests than that cannot be right.
  EXPECT_GE(device.Rests(), 100u) << "the device rested between beeps";
}

}  // namespace

// ---------------------------------------------------------------- audio device

TEST(AudioOut, ADriverThatPlaysToNobodyIsNoDevice) {
  struct Case {
    const char* driver;
    bool toFile;  // SDL_DISKAUDIOFILE set
    bool device;
  };
  const std::string file = ::testing::TempDir() + "/vorlisk-disk-audio.raw";
  for (const Case c : {Case{"dummy", false, false}, Case{"disk", false, false}, Case{"disk", true, true}}) {
    setenv("SDL_AUDIODRIVER", c.driver, 1);
    if (c.toFile) setenv("SDL_DISKAUDIOFILE", file.c_str(), 1);
    std::filesystem::remove(file);
    pc::Sound sound;
    {
      host::audio::AudioOut out;
      EXPECT_EQ(out.Open(sound), c.device) << c.driver << (c.toFile ? " to a file" : "");
      EXPECT_EQ(out.IsOpen(), c.device);
      EXPECT_EQ(sound.AudioPresent(), c.device) << "a SoundBlaster only with a device";
      if (c.device) {
        KeyOn(sound.SystemChip(), 0x000);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
      }
    }
    if (c.toFile) {
      // What a user who asked for the file hears in it.
      std::ifstream in(file, std::ios::binary);
      std::vector<std::int16_t> samples(48000);
      in.read(reinterpret_cast<char*>(samples.data()), static_cast<std::streamsize>(samples.size() * 2));
      samples.resize(static_cast<std::size_t>(in.gcount()) / 2);
      EXPECT_GT(Audible(Left(samples)), 2400u) << "the note is in the file";
    }
    unsetenv("SDL_DISKAUDIOFILE");
  }
  unsetenv("SDL_AUDIODRIVER");
}

TEST(AudioOut, LetsTheDeviceGoWhileTheSoundRestsAndTakesItBackForWhatMaySound) {
  using namespace std::chrono_literals;
  // SDL's dummy driver pulls at the real rate, as a device does.
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  pc::Sound sound;
  std::uint64_t now = 0;
  sound.SetClock([&] { return now; });
  // The argument accepts the driver that the previous test sees refused, so the device logic can
  // run without audio hardware.
  host::audio::AudioOut out(/*takeSilentDrivers=*/true);
  ASSERT_TRUE(out.Open(sound));
  EXPECT_TRUE(out.Pulling());
  // The change happens on other threads and in real time, so it is polled every 5 ms for at most 5
  // seconds. The final comparison gives the answer even when the time has run out.
  auto pullingComes = [&](bool pulling) {
    const auto giveUp = std::chrono::steady_clock::now() + 5s;
    while (out.Pulling() != pulling && std::chrono::steady_clock::now() < giveUp) std::this_thread::sleep_for(5ms);
    return out.Pulling() == pulling;
  };
  EXPECT_TRUE(pullingComes(false)) << "let go after a second of silence";
  // Open and pulling are separate states: giving the device back during a rest does not close the
  // output, which is what lets it return by itself.
  EXPECT_TRUE(out.IsOpen());

  ProgramSpeaker(sound, 596);
  sound.Out(0x61, 0x03);
  EXPECT_TRUE(pullingComes(true)) << "taken for the speaker";
  // Only the sound's clock moves, so the tone becomes 30 ms long; the second of silence after it
  // passes in real time as the driver pulls.
  now += 30'000;
  sound.Out(0x61, 0x00);
  EXPECT_TRUE(pullingComes(false)) << "let go a second after the beep";

  sound.SetTimerHandler(50, [](pc::ChipBus&) {});
  EXPECT_TRUE(pullingComes(true)) << "taken for a tune player";
  // Closed while the handler is still installed and the device is pulling, so Close itself has to
  // stop the pulling, not a rest.
  out.Close();
  EXPECT_FALSE(out.IsOpen());
  EXPECT_FALSE(out.Pulling());
  unsetenv("SDL_AUDIODRIVER");
}

namespace {

// The threads of this process but the calling one, by id.
std::vector<std::string> OtherThreads() {
  std::vector<std::string> ids;
  for (const auto& e : std::filesystem::directory_iterator("/proc/self/task"))
    if (std::stol(e.path().filename().string()) != static_cast<long>(::gettid())) ids.push_back(e.path().filename());
  return ids;
}

// The signals a thread blocks, from its status in /proc (a hex mask, bit
// n - 1 for signal n); nullopt once it has ended.
std::optional<std::uint64_t> BlockedSignals(const std::string& thread) {
  std::ifstream in("/proc/self/task/" + thread + "/status");
  for (std::string line; std::getline(in, line);)
    if (line.rfind("SigBlk:", 0) == 0) return std::stoull(line.substr(7), nullptr, 16);
  return std::nullopt;
}

}  // namespace

TEST(AudioOut, TheThreadsItStartsLeaveTheHostsSignalsToTheSystemThread) {
  using namespace std::chrono_literals;
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  const std::vector<std::string> before = OtherThreads();
  auto startedSince = [&] {
    std::vector<std::string> ids;
    for (const std::string& id : OtherThreads())
      if (std::find(before.begin(), before.end(), id) == before.end()) ids.push_back(id);
    return ids;
  };
  auto expectBlocked = [&](const char* when) {
    const std::vector<std::string> ids = startedSince();
    EXPECT_GE(ids.size(), 2u) << when << ": the keeper and SDL's audio thread at least";
    for (const std::string& id : ids) {
      const std::optional<std::uint64_t> mask = BlockedSignals(id);
      if (!mask) continue;
      for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP, SIGCONT, SIGWINCH, SIGPIPE, SIGALRM, SIGUSR1,
                      SIGUSR2, SIGXCPU, SIGVTALRM, SIGPROF})
        EXPECT_NE(*mask & (std::uint64_t{1} << (sig - 1)), 0u) << when << ": thread " << id << " takes SIG" << sigabbrev_np(sig);
    }
  };
  pc::Sound sound;
  std::uint64_t now = 0;
  sound.SetClock([&] { return now; });
  {
    host::audio::AudioOut out(/*takeSilentDrivers=*/true);
    ASSERT_TRUE(out.Open(sound));
    sigset_t mine;
    pthread_sigmask(SIG_SETMASK, nullptr, &mine);
    EXPECT_EQ(sigismember(&mine, SIGINT), 0) << "the system thread still takes them";
    expectBlocked("opened");

    // Let go and taken again: that device is opened on the keeper's thread.
    auto pullingComes = [&](bool pulling) {
      const auto giveUp = std::chrono::steady_clock::now() + 5s;
      while (out.Pulling() != pulling && std::chrono::steady_clock::now() < giveUp) std::this_thread::sleep_for(5ms);
      return out.Pulling() == pulling;
    };
    ASSERT_TRUE(pullingComes(false));
    sound.SetTimerHandler(50, [](pc::ChipBus&) {});
    ASSERT_TRUE(pullingComes(true));
    expectBlocked("opened again");
    out.Close();
  }
  unsetenv("SDL_AUDIODRIVER");
}
