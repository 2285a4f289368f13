// A flood of keys while each animation runs, in whole-program runs: a key
// every millisecond. What wipes and slides discard never leaks past their
// flush; what other animations leave is read by whatever reads next, as a
// typist's keys would be; every animation finishes as it would untouched;
// and once the program idles nothing of the flood is left waiting, in the
// machine's buffer or in the host.
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "assets/assets.h"
#include "console/console.h"
#include "form/question_table.h"
#include "pc/cp437.h"
#include "shell/shell.h"
#include "support/system_fixture.h"

namespace {

using pc::operator""_cp;
using pc::PcKey;

constexpr std::uint64_t kMs = 1000;
// The title has passed and the menu is up by then.
constexpr std::uint64_t kMenuUp = 5'000'000;

class Flood : public testing_support::SystemTest {
 protected:
  Flood() { host.Type(" "); }  // typed during the report: the title passes at once

  int Run() { return pc::RunProgram(M(), shell::MainSequence); }
  void RunToIdle() { EXPECT_THROW(Run(), host::ScriptExhausted); }

  // A key at ms after the menu is up.
  void KeyAt(std::uint64_t ms, const pc::KeyEvent& key) { host.Key(key, kMenuUp + ms * kMs); }
  // One key every millisecond from `from` to `to`, after the menu is up
  // (from the start of the program with fromStart).
  void FloodKeys(std::uint64_t from, std::uint64_t to, const pc::KeyEvent& key, bool fromStart = false) {
    const std::uint64_t base = fromStart ? 0 : kMenuUp;
    for (std::uint64_t ms = from; ms <= to; ++ms) host.Key(key, base + ms * kMs);
  }
  void At(std::uint64_t ms, std::function<void()> fn) { host.At(kMenuUp + ms * kMs, std::move(fn)); }

  // Nothing of the flood is left: the machine's buffer is empty and the host
  // holds no key.
  void ExpectNothingLeft() {
    EXPECT_TRUE(M().KeyBufferEmpty()) << "keys left in the BIOS buffer";
    EXPECT_EQ(host.PendingScript(), 0u) << "keys left waiting in the host";
  }
  bool MenuShown() { return Row(1, 3, 9) == "Vorlisk" && Row(21, 48, 58) == "Lanternfall"; }
  bool Lit(int row) { return Attr(46, row) == 0x4F; }
  bool FadedIn() { return M().Adapter().Dac()[7] == std::array<std::uint8_t, 3>{42, 42, 42}; }
  bool PageIs(const assets::ScreenImage& picture) { return std::equal(picture.begin(), picture.end(), Mem()); }
  bool ClosingShown() {
    return Row(3) == std::string(19, ' ') + std::string("■ Ink and Light Beyond the Borders ■"_cp.view()) +
                         std::string(25, ' ');
  }
};

TEST_F(Flood, ThroughTheProgressBarTheFadesAndTheFlashOfTheStart) {
  // From the first millisecond to the menu: the report and its bar, its
  // fade, the title's fade and wait (the first key passes it), the flash.
  FloodKeys(1, 4500, pc::Type('x'), true);
  bool menu = false;
  At(1000, [&] { menu = MenuShown() && Lit(21) && FadedIn() && M().Adapter().Dac()[0] == std::array<std::uint8_t, 3>{}; });
  RunToIdle();
  EXPECT_TRUE(menu) << "the flash ended on the menu, its first item lit";
  ExpectNothingLeft();
}

TEST_F(Flood, ThroughTheFadesIntoTheHelp) {
  KeyAt(0, pc::Alt(PcKey::H));
  FloodKeys(1, 600, pc::Type('x'));
  RunToIdle();
  EXPECT_EQ(Attr(1, 1), 0x1F) << "the help stays: only Esc closes it";
  EXPECT_EQ(Row(3, 1, 17), "This page contain");
  EXPECT_TRUE(FadedIn());
  ExpectNothingLeft();
}

TEST_F(Flood, ThroughAnInformationSlideNothingLeaks) {
  KeyAt(0, pc::Press(PcKey::Enter));
  KeyAt(1000, pc::Press(PcKey::Down));
  FloodKeys(1010, 1520, pc::Press(PcKey::Down));  // the slide takes 540 ms
  bool page2 = false;
  At(3000, [&] { page2 = PageIs(assets::ScreenImages[assets::kInfoImage2]); });
  KeyAt(3500, pc::Press(PcKey::Esc));
  RunToIdle();
  EXPECT_TRUE(page2) << "one slide: no Down of the flood slid on";
  EXPECT_TRUE(MenuShown());
  ExpectNothingLeft();
}

TEST_F(Flood, ThroughABankWipeNothingLeaks) {
  KeyAt(0, pc::Press(PcKey::Down));
  KeyAt(10, pc::Press(PcKey::Enter));
  KeyAt(1500, pc::Press(PcKey::Enter));  // the first role
  KeyAt(2500, pc::Press(PcKey::PgDn));
  FloodKeys(2510, 3200, pc::Type('z'));  // the wipe takes 800 ms
  KeyAt(4000, pc::Type('a'));
  KeyAt(4100, pc::Press(PcKey::Esc));
  RunToIdle();
  EXPECT_EQ(form::QuestionTable[14].answer, "a") << "the essay's first line has the key typed after the wipe only";
  EXPECT_EQ(form::QuestionTable[1].answer, "");
  EXPECT_TRUE(MenuShown());
  ExpectNothingLeft();
}

TEST_F(Flood, ThroughTheFall) {
  KeyAt(0, pc::Press(PcKey::Up));
  KeyAt(500, pc::Press(PcKey::Enter));
  FloodKeys(510, 1250, pc::Type('x'));  // the fall takes 800 ms; the farewell reads the first key
  EXPECT_EQ(Run(), 0);
  EXPECT_TRUE(ClosingShown());
  ExpectNothingLeft();
}

TEST_F(Flood, ThroughTheSinkingLineAndTheMarquee) {
  KeyAt(0, pc::Press(PcKey::Up));
  KeyAt(500, pc::Press(PcKey::Enter));
  KeyAt(1500, pc::Type(' '));  // at the farewell picture
  FloodKeys(1600, 3300, pc::Type('x'));
  EXPECT_EQ(Run(), 0);
  EXPECT_TRUE(ClosingShown()) << "the slogan ran in whole";
  EXPECT_EQ(M().Adapter().Crtc().presetRowScan, 1) << "the credit line sank to its place";
  ExpectNothingLeft();
}

TEST_F(Flood, ThroughTheCreditsScroll) {
  for (const char c : shell::kHiddenSequence) KeyAt(0, pc::Type(static_cast<std::uint8_t>(c)));
  FloodKeys(100, 2700, pc::Type('x'));  // 200 frames of scrolling; the credits read the first key after
  int creditsShown = 0;
  auto was = std::make_shared<bool>(false);
  const auto& credits = assets::ScreenImages[assets::kCreditsImage];
  host.onFrame = [&, was](std::uint64_t, const pc::DisplayState& s) {
    const bool now = s.crtc.StartAddress() == 0 && s.crtc.presetRowScan == 0 &&
                     std::equal(credits.begin(), credits.end(), s.mem.begin());
    creditsShown += now && !*was;
    *was = now;
  };
  RunToIdle();
  EXPECT_EQ(creditsShown, 1);
  EXPECT_TRUE(MenuShown());
  EXPECT_TRUE(Lit(21));
  EXPECT_EQ(M().Adapter().Crtc().StartAddress(), 0);
  EXPECT_EQ(M().Adapter().Crtc().presetRowScan, 0);
  ExpectNothingLeft();
}

}  // namespace
