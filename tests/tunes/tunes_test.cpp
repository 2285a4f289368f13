/*
 * Compiles the four tune scores with radc, then plays each module through adplug's RAD player into
 * an emulated OPL chip to check its loading, loudness, length, looping and menu label. The fixture
 * keeps the compiled bytes, the chip and the player together, and the tests advance that one
 * player tick by tick, so playback position and recorded key-ons carry over from one step of a
 * test to the next. The Radc tests need no player: they feed short scores written inline to the
 * compiler and compare the exact bytes, the reported fault lines and the verdicts of CheckModule.
 */
#include <gtest/gtest.h>

#include <adplug/fprovide.h>
#include <adplug/nemuopl.h>
#include <adplug/rad2.h>
#include <binstr.h>

#include <cmath>
#include <cstdint>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "radc.h"

namespace {

// A score that cannot be opened comes back as an empty string, so the trouble shows up later, in
// the compile step.
std::string ReadScore(int tune) {
  std::string path = std::string(VORLISK_TUNES_DIR) + "/tune" + std::to_string(tune) + ".score";
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Hands the player a module held in memory; the name it asks for is ignored.
class MemoryProvider : public CFileProvider {
 public:
  // Only a reference is kept, so the vector must outlive the provider.
  explicit MemoryProvider(std::vector<std::uint8_t>& bytes) : bytes_(bytes) {}
  binistream* open(std::string) const override {
    auto* s = new binisstream(bytes_.data(), bytes_.size());
    // RAD stores its 16-bit values low byte first.
    s->setFlag(binio::BigEndian, false);
    return s;
  }
  void close(binistream* f) const override { delete f; }

 private:
  std::vector<std::uint8_t>& bytes_;
};

// The chip, recording which (bank, channel) pairs were keyed on.
class RecordingChip : public Copl {
 public:
  RecordingChip() : chip_(kRate) { currType = chip_.gettype(); }
  void write(int reg, int val) override {
    int r = reg & 0xFF;
    // Registers 0xB0 to 0xB8 hold the key-on bit, 0x20, of the nine channels in a bank. The set's
    // key is bank * 16 + channel: register 0x1B3 gives 1 * 16 + 3 = 19, and with nine channels to
    // a bank two pairs cannot share a key.
    if (r >= 0xB0 && r <= 0xB8 && (val & 0x20)) keyed.insert((reg >> 8 | currChip) * 16 + (r - 0xB0));
    chip_.write(reg, val);
  }
  void setchip(int n) override {
    // Both copies of the chip number must move together: write() reads currChip from the base
    // class, while chip_ keeps its own for the emulation.
    Copl::setchip(n);
    chip_.setchip(n);
  }
  int getchip() override { return chip_.getchip(); }
  void init() override { chip_.init(); }
  void update(short* buf, int samples) override { chip_.update(buf, samples); }

  // Render divides this same rate by the refresh rate, so the samples drawn per tick match the
  // rate the emulator was built with.
  static constexpr int kRate = 48000;
  std::set<int> keyed;

 private:
  CNemuopl chip_;
};

struct Levels {
  double rms = 0;
  int peak = 0;
};

class TuneTest : public ::testing::TestWithParam<int> {
 protected:
  // The load result is stored rather than asserted here, so the tests that look only at the module
  // or label bytes still run when the player refuses the module.
  void SetUp() override {
    compiled_ = radc::Compile(ReadScore(GetParam()), "tune" + std::to_string(GetParam()) + ".score");
    chip_.init();
    player_ = std::make_unique<Crad2Player>(&chip_);
    MemoryProvider provider(compiled_.module);
    loaded_ = player_->load("memory.rad", provider);
  }

  // Plays `seconds` tick by tick, rendering one tick's samples after each update.
  Levels Render(double seconds) {
    std::vector<short> buf;
    double sum = 0;
    long frames = 0;
    int peak = 0;
    double pending = 0;
    // The tick count is rounded down: 12 seconds at 50 Hz is 600 updates.
    for (int t = 0; t < static_cast<int>(seconds * player_->getrefresh()); ++t) {
      player_->update();
      // The fraction of a frame left over from each tick is carried into the next, so rounding
      // does not add up over a long render. At 50 Hz a tick is exactly 960 frames; at a rate such
      // as 18.2 Hz it would be about 2637.36.
      pending += RecordingChip::kRate / player_->getrefresh();
      int n = static_cast<int>(pending);
      pending -= n;
      // The buffer holds two shorts per frame, left and right.
      buf.assign(static_cast<std::size_t>(2 * n), 0);
      chip_.update(buf.data(), n);
      for (short v : buf) {
        sum += static_cast<double>(v) * v;
        peak = std::max(peak, std::abs(static_cast<int>(v)));
      }
      // Counts single shorts, not pairs, because sum gathers each short on its own; the quotient
      // is then the mean square.
      frames += 2 * n;
    }
    return {std::sqrt(sum / static_cast<double>(frames)), peak};
  }

  radc::Compiled compiled_;
  RecordingChip chip_;
  // Declared after chip_ so that it is destroyed first, since it was given a pointer to the chip.
  std::unique_ptr<Crad2Player> player_;
  bool loaded_ = false;
};

TEST_P(TuneTest, ModuleIsWellFormedVersionOne) {
  const auto& m = compiled_.module;
  // Stops the test here on a short module, as the checks below index up to byte 17.
  ASSERT_GE(m.size(), 18u);
  EXPECT_EQ(std::string(m.begin(), m.begin() + 16), "RAD by REALiTY!!");
  EXPECT_EQ(m[16], 0x10);
  EXPECT_EQ(m[17] & 0x20, 0);
  EXPECT_EQ(radc::CheckModule(m), "");
}

TEST_P(TuneTest, LoadsAndSoundsAtAGoodLevel) {
  ASSERT_TRUE(loaded_);
  EXPECT_EQ(player_->getrefresh(), 50.0f);
  Levels l = Render(12);
  EXPECT_GT(l.rms, 800) << "too quiet";
  EXPECT_LT(l.peak, 32000) << "clipping";
}

TEST_P(TuneTest, LoopsToTheStartAfterOneToThreeMinutes) {
  ASSERT_TRUE(loaded_);
  EXPECT_GE(compiled_.seconds, 60);
  EXPECT_LE(compiled_.seconds, 180);
  // Starts at 1 so that the update which returns false, and so ends the loop, is counted too. A
  // tune that never reports its end stops at 10000 ticks, 200 seconds at 50 Hz, which cannot
  // satisfy both the 180 second limit and the half-second match below.
  int ticks = 1;
  while (player_->update() && ticks < 200 * 50) ++ticks;
  double played = static_cast<double>(ticks) / player_->getrefresh();
  EXPECT_NEAR(played, compiled_.seconds, 0.5);
  EXPECT_EQ(player_->getorder(), 0u);
  EXPECT_LE(player_->getrow(), 1u);
  // Every channel has been struck by the end of one pass.
  EXPECT_EQ(chip_.keyed.size(), 9u);
  // Play goes on from the start by itself.
  Levels after = Render(4);
  EXPECT_GT(after.rms, 300);
  EXPECT_EQ(player_->getorder(), 0u);
}

TEST_P(TuneTest, LabelHasTheMenuLayout) {
  const auto& l = compiled_.label;
  // The credit starts at byte 30 and stops before the final space, so more than 31 bytes are
  // needed for it to have at least one character.
  ASSERT_GT(l.size(), 31u);
  std::string credit(l.begin() + 30, l.end() - 1);
  EXPECT_TRUE(credit == "Quorvane" || credit == "Pellmar" || credit == "Tamsel") << credit;
  // Four spaces, 24 characters of title, the 0xFA dot, a space, the credit and a closing space: a
  // seven-letter credit makes 38 bytes.
  EXPECT_EQ(l.size(), 4 + 24 + 1 + 1 + credit.size() + 1);
  EXPECT_EQ(std::string(l.begin(), l.begin() + 4), "    ");
  EXPECT_NE(l[4], ' ');
  EXPECT_EQ(l[28], 0xFA);
  EXPECT_EQ(l[29], ' ');
  EXPECT_EQ(l.back(), ' ');
}

INSTANTIATE_TEST_SUITE_P(Tunes, TuneTest, ::testing::Values(1, 2, 3, 4));

constexpr const char* kHeader =
    "title T\ncredit Pellmar\nspeed 6\n"
    "instrument 3 lo\n  carrier level=5\n"
    "instrument 17 hi\n  connection add\n  feedback 5\n"
    "  modulator mult=2 level=10 attack=12 decay=3 sustain=4 release=6 wave=1 vibrato sustained\n";

TEST(Radc, EncodesInstrumentsCellsAndBreaks) {
  std::string score = std::string(kHeader) +
                      "pattern a length 8\n"
                      "00 | C-4 hi C40 |          | E-2 lo\n"
                      "05 |            | ===\n"
                      "order a\n";
  radc::Compiled c = radc::Compile(score, "t.score");
  const auto& m = c.module;
  // Each instrument is its number and 11 register bytes, carrier before modulator in each pair,
  // and a 0 ends the list: 12 + 12 + 1 = 25 bytes. For instrument 17, mult 2 with vibrato (0x40)
  // and sustained (0x20) gives 0x62, attack 12 and decay 3 give 0xC3, and feedback 5 with the add
  // connection gives 5 * 2 + 1 = 0x0B.
  const std::vector<std::uint8_t> instruments = {
      3,  0x01, 0x01, 0x05, 0x00, 0xF0, 0xF0, 0x00, 0x00, 0x00, 0x00, 0x00,
      17, 0x01, 0x62, 0x00, 0x0A, 0xF0, 0xC3, 0x00, 0x46, 0x0B, 0x00, 0x01, 0};
  ASSERT_EQ(m[17], 6);
  EXPECT_EQ(std::vector<std::uint8_t>(m.begin() + 18, m.begin() + 18 + 25), instruments);
  std::size_t order = 18 + 25;
  EXPECT_EQ(m[order], 1);
  EXPECT_EQ(m[order + 1], 0);
  std::size_t table = order + 2;
  // Offsets count from the start of the module. The table has 32 two-byte entries, so the first
  // pattern begins 64 bytes after it.
  std::size_t offset = m[table] | m[table + 1] << 8;
  EXPECT_EQ(offset, table + 64);
  const std::vector<std::uint8_t> pattern = {
      0x00, 0x00, 0x80 | 0x3C, 0x1C, 40, 0x82, 0x24, 0x30,  // line 0: C-4 = octave 3 note 12
      0x05, 0x81, 0x0F, 0x00,                               // line 5: key off
      0x87, 0x80, 0x00, 0x0D, 0};                           // line 7: the break
  EXPECT_EQ(std::vector<std::uint8_t>(m.begin() + static_cast<std::ptrdiff_t>(offset), m.end()), pattern);
  // At speed 6 and 50 ticks a second a line lasts 6 / 50 = 0.12 seconds.
  EXPECT_NEAR(c.seconds, 8 * 0.12, 1e-9);
}

struct Fault {
  const char* name;
  std::string body;
  // Counted from 1 over the whole score, header included.
  int line;
  const char* message;
};

TEST(Radc, ReportsScoreFaultsWithTheirLine) {
  // Most faults sit on the second body line, 11. The empty order list is only known once the text
  // ends, so it is reported on the last line.
  const std::vector<Fault> faults = {
      {"undefined instrument", "pattern a\n00 | C-4 lead\norder a\n", 11, "'lead' is not defined"},
      {"bad note", "pattern a\n00 | E#4 lo\norder a\n", 11, "bad note"},
      {"note below range", "pattern a\n00 | C-0 lo\norder a\n", 11, "out of range"},
      {"empty order list", "pattern a\n00 | C-4 lo\n", 11, "order list is empty"},
      {"descending instruments", "instrument 2 late\n", 10, "must ascend"},
      {"jump at the start", "pattern a\norder @0 a\n", 11, "cannot start with a jump"},
      {"jump past the end", "pattern a\norder a @5\n", 11, "beyond the order list"},
      {"unknown pattern", "order nothing\n", 10, "'nothing' is not defined"},
      {"break below the pattern", "pattern a\n00 | --- lo D64\norder a\n", 11, "below 64"},
      {"parts out of order", "pattern a\n00 | C40 C-4\norder a\n", 11, "cannot read 'C-4'"},
      {"lines not ascending", "pattern a\n04 |\n02 |\norder a\n", 12, "must ascend"},
      {"tenth column", "pattern a\n00 |||||||||| C-4 lo\norder a\n", 11, "more than 9"},
  };
  for (const Fault& f : faults) {
    SCOPED_TRACE(f.name);
    try {
      radc::Compile(std::string(kHeader) + f.body, "bad.score");
      ADD_FAILURE() << "accepted";
    } catch (const radc::CompileError& e) {
      EXPECT_EQ(e.line(), f.line);
      EXPECT_NE(e.message().find(f.message), std::string::npos) << e.what();
      // Searching backwards from position 0 can match only at the very start, so this is a prefix
      // test.
      EXPECT_EQ(std::string(e.what()).rfind("bad.score:" + std::to_string(f.line) + ": ", 0), 0u) << e.what();
    }
  }
}

TEST(Radc, CheckModuleRejectsBrokenModules) {
  radc::Compiled c = radc::Compile(std::string(kHeader) + "pattern a\n00 | C-4 lo\norder a\n", "t.score");
  struct Damage {
    const char* name;
    std::size_t at;
    std::uint8_t value;
    const char* message;
  };
  // With the two header instruments, byte 30 is the second one's number (18 + 12) and byte 43 the
  // order list length (18 + 25). Writing 2 at byte 30 puts it below the first instrument, 3.
  const std::vector<Damage> damages = {
      {"signature", 0, 'r', "signature"},
      {"version", 16, 0x11, "version"},
      {"flag bit 5", 17, 0x26, "bit 5"},
      {"instrument order", 30, 2, "out of order"},
      {"order length", 43, 0, "order list length"},
  };
  for (const Damage& d : damages) {
    SCOPED_TRACE(d.name);
    // A fresh copy each time, so that each case has a single damaged byte.
    std::vector<std::uint8_t> m = c.module;
    m[d.at] = d.value;
    EXPECT_NE(radc::CheckModule(m).find(d.message), std::string::npos) << radc::CheckModule(m);
  }
  // The pattern data comes last, so losing two bytes cuts it off in the middle of a note.
  std::vector<std::uint8_t> cut(c.module.begin(), c.module.end() - 2);
  EXPECT_NE(radc::CheckModule(cut), "");
}

}  // namespace
