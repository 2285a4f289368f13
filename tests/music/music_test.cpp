// The music in the whole program on the headless host, with and without an
// audio device: the tune from start-up to exit as the chip plays it, the
// music menu's keys, the notice without a SoundBlaster, and the break key.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "music/music.h"
#include "pc/cp437.h"
#include "shell/shell.h"
#include "support/system_fixture.h"

namespace {

using host::HeadlessHost;
using pc::operator""_cp;
using pc::PcKey;
using testing_support::SystemTest;

HeadlessHost::Options Audio(bool sound) {
  HeadlessHost::Options o;
  o.sound = sound;
  return o;
}

std::string Cp(std::string_view utf8) { return pc::FromUtf8(utf8); }

std::string Trim(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

int TuneNumber(const std::uint8_t* module) {
  for (std::uint8_t n = 1; n <= 4; ++n)
    if (music::TuneModule(n).data() == module) return n;
  return 0;
}

class Music : public SystemTest {
 protected:
  explicit Music(bool sound = true) : SystemTest(Audio(sound)) {}

  int Run() { return pc::RunProgram(M(), shell::MainSequence); }
  void RunToIdle() { EXPECT_THROW(Run(), host::ScriptExhausted); }

  // The title passes at once; F1 at the main menu opens the music menu.
  void OpenMusicMenu() {
    host.Type(" ");
    host.Key(pc::Press(PcKey::F1));
  }
  // Exit, and a key at the farewell picture.
  void ChooseExit() { host.Keys({pc::Press(PcKey::Up), pc::Press(PcKey::Enter), pc::Type(' ')}); }

  // Notes, every millisecond of virtual time until `until`, when the number
  // of PlayTune and StopTune calls changed.
  struct Moment {
    std::uint64_t us;
    int plays, stops;
  };
  void Watch(std::uint64_t untilUs) {
    host.At(host.NowUs() + 1000, [this, untilUs] {
      const auto& a = music::TunePlayerActivity();
      if (moments.empty() || moments.back().plays != a.play || moments.back().stops != a.stop)
        moments.push_back({host.NowUs(), a.play, a.stop});
      if (host.NowUs() < untilUs) Watch(untilUs);
    });
  }
  std::uint64_t WhenPlays(int n) const {
    for (const Moment& m : moments)
      if (m.plays == n) return m.us;
    ADD_FAILURE() << "no PlayTune number " << n;
    return 0;
  }
  std::uint64_t WhenStopped() const {
    for (const Moment& m : moments)
      if (m.stops > 0) return m.us;
    ADD_FAILURE() << "no StopTune";
    return 0;
  }

  // Left-channel frames from..to (microseconds of virtual time).
  std::vector<int> Left(std::uint64_t fromUs, std::uint64_t toUs) const {
    const auto& s = host.Samples();
    std::vector<int> out;
    for (std::size_t f = Frame(fromUs); f < Frame(toUs) && 2 * f < s.size(); ++f) out.push_back(s[2 * f]);
    return out;
  }
  static std::size_t Frame(std::uint64_t us) { return static_cast<std::size_t>(us * 48'000 / 1'000'000); }
  static std::size_t Audible(const std::vector<int>& v) {
    return static_cast<std::size_t>(std::count_if(v.begin(), v.end(), [](int x) { return std::abs(x) > 50; }));
  }
  static std::size_t NonZero(const std::vector<int>& v) {
    return static_cast<std::size_t>(std::count_if(v.begin(), v.end(), [](int x) { return x != 0; }));
  }

  bool KeyedOn() {
    for (std::uint16_t bank : {std::uint16_t{0x000}, std::uint16_t{0x100}})
      for (std::uint16_t ch = 0; ch < 9; ++ch)
        if (M().Audio().ChipRegister(static_cast<std::uint16_t>(bank | (0xB0 + ch))) & 0x20) return true;
    return false;
  }

  // The music menu's list: the row whose label is highlighted, the row that
  // holds the marker (0 when none or more than one).
  int CursorRow() {
    int found = 0;
    for (int row = 7; row <= 10; ++row) {
      const int end = 17 + static_cast<int>(music::TuneTable[static_cast<std::size_t>(row - 7)].label.size());
      const bool lit = Attr(18, row) == 0x1F && Attr(end, row) == 0x1F && Attr(end + 1, row) != 0x1F;
      if (!lit && (Attr(18, row) != 0x08 || Attr(19, row) != 0x08)) return -1;
      if (lit) found = found ? -1 : row;
    }
    return found;
  }
  int MarkerRow() {
    int found = 0;
    for (int row = 7; row <= 10; ++row)
      if (Char(19, row) == 0xFB) found = found ? -1 : row;
    return found;
  }
  bool AtMusicMenu() { return Row(7, 1, 16) == "Music Selection:"; }
  bool AtMainMenu() { return Row(23, 46, 70) == "     Exit Vorlisk/2      "; }

  std::vector<Moment> moments;
};

// ---------------------------------------------------------------- the chip from start to exit

TEST_F(Music, TheChipIsSilentBeforeTheTuneSoundsWhileItPlaysAndSilentAfterStopTune) {
  Watch(20'000'000);
  host.Type(" ");
  ChooseExit();
  EXPECT_EQ(Run(), 0);
  const auto& a = music::TunePlayerActivity();
  EXPECT_EQ(a.install, 1);
  EXPECT_EQ(a.play, 1);
  EXPECT_EQ(TuneNumber(a.lastModule), 4) << "tune 4 from start-up";
  EXPECT_EQ(a.fade, 1) << "with the screen's last fade";
  EXPECT_EQ(a.stop, 1);
  EXPECT_EQ(a.uninstall, 1) << "by itself at the end";

  const std::uint64_t played = WhenPlays(1), stopped = WhenStopped();
  ASSERT_GT(stopped, played + 1'000'000);
  EXPECT_EQ(NonZero(Left(0, played - 1000)), 0u) << "nothing before the tune";
  const auto playing = Left(played + 50'000, stopped - 1000);
  EXPECT_GT(Audible(playing), playing.size() / 2) << "the tune sounds";
  EXPECT_EQ(NonZero(Left(stopped, host.NowUs())), 0u) << "silent once stopped";
  EXPECT_FALSE(KeyedOn());

  // Nothing plays on after the program's end.
  const std::uint64_t end = host.NowUs();
  host.Advance(500'000);
  EXPECT_EQ(NonZero(Left(end, host.NowUs())), 0u);
}

TEST_F(Music, TheTuneLoopsForEver) {
  // Tune 4 runs 99.8 s through its order list; it still sounds after that.
  host.Type(" ");
  host.Key(pc::Type('x'), 105'000'000);  // a key the menu ignores, long after
  RunToIdle();
  EXPECT_GT(Audible(Left(103'000'000, 105'000'000)), 48'000u);
}

TEST_F(Music, EnterOnTheTunePlayingStartsItAgainFromItsBeginning) {
  Watch(9'000'000);
  OpenMusicMenu();
  host.Key(pc::Press(PcKey::Enter), 6'000'000);
  RunToIdle();
  ASSERT_EQ(music::TunePlayerActivity().play, 2);
  EXPECT_EQ(TuneNumber(music::TunePlayerActivity().lastModule), 4);

  // The chip starts afresh each time, so the first half second after the
  // restart is the first half second of the tune, sample for sample, once
  // the 10 ms over which the tune that was cut short fades out have passed.
  // The watch sees each start within a millisecond after it.
  const auto& s = host.Samples();
  const std::size_t first = Frame(WhenPlays(1) - 1000), again = Frame(WhenPlays(2) - 1000);
  std::size_t a = first;
  while (2 * a < s.size() && s[2 * a] == 0) ++a;
  a += 480;
  constexpr std::size_t kLength = 24'000;
  const std::size_t last = again + (a - first) + 48;
  ASSERT_LT(2 * (last + kLength), s.size());
  bool found = false;
  for (std::size_t b = again + (a - first) - 48; b <= last && !found; ++b)
    found = std::equal(s.begin() + 2 * b, s.begin() + 2 * (b + kLength), s.begin() + 2 * a);
  EXPECT_TRUE(found) << "the tune from its start again";
}

// Some of the tunes' waves sit above the centre (the abs-sine and half-sine
// of a lead: by 270-1200 over a whole tune, and by 340, 700 and 280 in the
// spans heard here): what leaves the card is centred all the same. Tunes 4,
// 3 and 2, as a user chooses them, each heard from 12 s into it to 21 s.
TEST_F(Music, WhatLeavesTheCardIsCentredWhateverTheTune) {
  Watch(64'000'000);
  OpenMusicMenu();
  host.Key(pc::Press(PcKey::Up), 21'000'000);
  host.Key(pc::Press(PcKey::Enter), 21'000'000);
  host.Key(pc::Press(PcKey::Up), 42'000'000);
  host.Key(pc::Press(PcKey::Enter), 42'000'000);
  host.Key(pc::Type('x'), 64'000'000);
  RunToIdle();
  ASSERT_EQ(music::TunePlayerActivity().play, 3);
  const auto& s = host.Samples();
  for (int n = 1; n <= 3; ++n) {
    const std::uint64_t from = WhenPlays(n) + 12'000'000, to = WhenPlays(n) + 21'000'000;
    ASSERT_LE(2 * Frame(to), s.size());
    for (std::size_t channel = 0; channel < 2; ++channel) {
      double sum = 0;
      for (std::size_t f = Frame(from); f < Frame(to); ++f) sum += s[2 * f + channel];
      EXPECT_NEAR(sum / double(Frame(to) - Frame(from)), 0.0, 40.0) << "tune " << 5 - n << ", channel " << channel;
    }
  }
}

// ---------------------------------------------------------------- the menu's keys

struct MenuCase {
  const char* name;
  std::vector<pc::KeyEvent> keys;  // in the music menu
  bool endsInMenu;
  int cursorRow, markerRow;  // when it ends in the menu
  int currentTune;
  int plays;       // PlayTune calls, the one at start-up included
  int lastPlayed;  // the tune of the latest
  friend void PrintTo(const MenuCase& c, std::ostream* os) { *os << c.name; }
};

class MenuKeys : public Music, public ::testing::WithParamInterface<MenuCase> {};

TEST_P(MenuKeys, MoveTheCursorStartTunesAndSetCurrentTune) {
  const MenuCase& c = GetParam();
  OpenMusicMenu();
  for (const auto& k : c.keys) host.Key(k);
  RunToIdle();
  if (c.endsInMenu) {
    ASSERT_TRUE(AtMusicMenu());
    EXPECT_EQ(CursorRow(), c.cursorRow);
    EXPECT_EQ(MarkerRow(), c.markerRow);
  } else {
    EXPECT_TRUE(AtMainMenu());
  }
  EXPECT_EQ(music::CurrentTune, c.currentTune);
  EXPECT_EQ(music::TunePlayerActivity().play, c.plays);
  EXPECT_EQ(TuneNumber(music::TunePlayerActivity().lastModule), c.lastPlayed);
  EXPECT_EQ(music::TunePlayerActivity().stop, 0) << "leaving the menu never stops the tune";
}

const pc::KeyEvent kUp = pc::Press(PcKey::Up), kDown = pc::Press(PcKey::Down), kEnter = pc::Press(PcKey::Enter),
                   kEsc = pc::Press(PcKey::Esc), kF1 = pc::Press(PcKey::F1);

INSTANTIATE_TEST_SUITE_P(
    Music, MenuKeys,
    ::testing::Values(
        MenuCase{"OpensOnTheTunePlaying", {}, true, 10, 10, 4, 1, 4},
        MenuCase{"DownOnTheLastRowStaysThere", {kDown}, true, 10, 10, 4, 1, 4},
        MenuCase{"UpOnTheFirstRowStaysThere", {kUp, kUp, kUp, kUp, kUp}, true, 7, 10, 4, 1, 4},
        MenuCase{"LettersHAndPDoNotMove", {pc::Type('H'), pc::Type('P')}, true, 10, 10, 4, 1, 4},
        MenuCase{"EnterStartsTheTuneUnderTheCursor", {kUp, kUp, kEnter}, true, 8, 8, 4, 2, 2},
        MenuCase{"EnterOnTheTunePlayingStartsItAgain", {kEnter}, true, 10, 10, 4, 2, 4},
        MenuCase{"EscWithoutEnterKeepsCurrentTune", {kUp, kUp, kEsc}, false, 0, 0, 4, 1, 4},
        MenuCase{"EnterThenMovedThenEscKeepsThatTune", {kUp, kUp, kEnter, kDown, kEsc}, false, 0, 0, 2, 2, 2},
        MenuCase{"OpensAgainOnCurrentTune", {kUp, kUp, kEnter, kDown, kEsc, kF1}, true, 8, 8, 2, 2, 2},
        MenuCase{"TheLastOfSeveralStartsCounts", {kUp, kEnter, kUp, kUp, kEnter, kEsc}, false, 0, 0, 1, 3, 1}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(Music, TheMenuScreenHasItsTextsAndTheLabels) {
  OpenMusicMenu();
  RunToIdle();
  EXPECT_EQ(Trim(Row(1)), Cp("                 ■ Vorlisk/2 Music (♫) Selection Menu! ■"));
  EXPECT_EQ(Trim(Row(3)), Cp("                       [▄▐▌▐▌▄▐▌▐▌▄ ▄▐▌▐▌▄ ▄▐▌▐▌▄]"));
  EXPECT_EQ(Row(7, 1, 17), "Music Selection: ");
  EXPECT_EQ(Trim(Row(14)), Cp("[√]  - indicates the current song playing"));
  EXPECT_EQ(Trim(Row(15)), Cp("[▲▼] - to select the next song"));
  EXPECT_EQ(Trim(Row(16)), Cp("[◄┘] - to play the selected song"));
  EXPECT_EQ(Trim(Row(20)), Cp("■ Press [ESC] to return to the main menu..."));
  for (int n = 1; n <= 4; ++n) {
    std::string label(music::TuneTable[static_cast<std::size_t>(n - 1)].label);
    if (n == 4) label[1] = static_cast<char>(0xFB);  // the marker, on the label's second blank
    EXPECT_EQ(Row(6 + n, 18, 17 + static_cast<int>(label.size())), label) << "tune " << n;
  }
  EXPECT_EQ(Attr(1, 15), 0x08) << "[";
  EXPECT_EQ(Attr(2, 15), 0x0B) << "arrows in light cyan";
}

// ---------------------------------------------------------------- without a SoundBlaster

class NoSoundBlaster : public Music {
 protected:
  NoSoundBlaster() : Music(false) {}
  void ExpectNoTuneOperation() {
    const auto& a = music::TunePlayerActivity();
    EXPECT_EQ(a.install + a.play + a.fade + a.stop + a.uninstall, 0);
    int written = 0;
    for (std::uint16_t reg = 0; reg < 0x200; ++reg) written += M().Audio().ChipRegister(reg) != 0;
    EXPECT_EQ(written, 0) << "the chip untouched";
  }
};

TEST_F(NoSoundBlaster, TheNoticeStandsOnRows1_4_8And11) {
  OpenMusicMenu();
  RunToIdle();
  EXPECT_EQ(Trim(Row(1)), Cp("                 ■ Vorlisk/2 Music (♫) Selection Menu! ■"));
  EXPECT_EQ(Trim(Row(4)), Cp("                       [▄▐▌▐▌▄▐▌▐▌▄ ▄▐▌▐▌▄ ▄▐▌▐▌▄]"));
  EXPECT_EQ(Attr(30, 4), 0x08) << "the bar stays dark grey";
  EXPECT_EQ(Trim(Row(8)), Cp("   ■ Music playback is unavailable on this computer (no soundblaster)"));
  EXPECT_EQ(Trim(Row(11)), Cp("■ Press [Any Key] to continue..."));
  for (int row : {2, 3, 5, 6, 7, 9, 10, 12}) EXPECT_EQ(Trim(Row(row)), "") << "row " << row;
  ExpectNoTuneOperation();
}

TEST_F(NoSoundBlaster, AnyKeyLeavesTheNoticeAndTheProgramEndsWithoutATuneOperation) {
  OpenMusicMenu();
  host.Type("q");
  ChooseExit();
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(music::CurrentTune, 4);
  ExpectNoTuneOperation();
}

TEST_F(NoSoundBlaster, F1AtTheNoticeLeavesItsScanCodeWhichOpensTheNoticeAgain) {
  OpenMusicMenu();
  host.Key(kF1);  // read once: 59 stays for the main menu
  RunToIdle();
  EXPECT_EQ(Trim(Row(11)), Cp("■ Press [Any Key] to continue..."));
  EXPECT_TRUE(M().KeyBufferEmpty());
}

// ---------------------------------------------------------------- exit codes

struct EndCase {
  const char* name;
  bool sound;
  std::vector<pc::KeyEvent> keys;  // after the title
  std::uint64_t breakAtUs;         // 0: no break key
  int code;
  friend void PrintTo(const EndCase& c, std::ostream* os) { *os << c.name; }
};

class Ends : public SystemTest, public ::testing::WithParamInterface<EndCase> {
 protected:
  Ends() : SystemTest(Audio(GetParam().sound)) {}
};

TEST_P(Ends, WithTheirCodeTheTuneStopped) {
  host.Type(" ");
  for (const auto& k : GetParam().keys) host.Key(k);
  if (GetParam().breakAtUs) host.Key(pc::Ctrl(PcKey::C), GetParam().breakAtUs);
  EXPECT_EQ(pc::RunProgram(M(), shell::MainSequence), GetParam().code);
  if (GetParam().sound) {
    EXPECT_EQ(music::TunePlayerActivity().uninstall, 1);
    // What was heard fades out over 10 ms; then silence.
    host.Advance(10'000);
    const std::size_t from = host.Samples().size();
    host.Advance(200'000);
    EXPECT_TRUE(std::all_of(host.Samples().begin() + static_cast<std::ptrdiff_t>(from), host.Samples().end(),
                            [](std::int16_t v) { return v == 0; }))
        << "silent after the end";
  }
  if (GetParam().code == 255) {
    bool caret = false;
    for (int row = 1; row <= 25; ++row) caret = caret || Row(row).find("^C") != std::string::npos;
    EXPECT_TRUE(caret);
  }
}

// The break key comes once the screen is up; sooner, it would end the report.
INSTANTIATE_TEST_SUITE_P(
    Music, Ends,
    ::testing::Values(
        EndCase{"ExitAfterSwitchingTunes", true, {kF1, kUp, kEnter, kEsc, kUp, kEnter, pc::Type(' ')}, 0, 0},
        EndCase{"ExitAfterTheNotice", false, {kF1, pc::Type('x'), kUp, kEnter, pc::Type(' ')}, 0, 0},
        EndCase{"BreakInTheMusicMenu", true, {kF1, kUp, kEnter}, 10'000'000, 255},
        EndCase{"BreakAtTheNotice", false, {kF1}, 10'000'000, 255}),
    [](const auto& p) { return std::string(p.param.name); });

}  // namespace
