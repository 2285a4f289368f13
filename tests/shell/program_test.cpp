// The whole program on the headless host: scripted keys, virtual time, the
// emulated screen read back.
#include <gtest/gtest.h>

#include "assets/assets.h"
#include "console/console.h"
#include "console/fades.h"
#include "console/images.h"
#include "detect/detect.h"
#include "music/music.h"
#include "form/application_editor.h"
#include "form/question_table.h"
#include "pc/cp437.h"
#include "shell/shell.h"
#include "console/title_bar.h"
#include "console/version.h"
#include "support/system_fixture.h"

namespace {

using pc::operator""_cp;
using pc::PcKey;
using testing_support::SystemTest;

class Program : public SystemTest {
 protected:
  int Run() { return pc::RunProgram(M(), shell::MainSequence); }
  // Runs until the program waits for a key the script doesn't have.
  void RunToIdle() { EXPECT_THROW(Run(), host::ScriptExhausted); }
  int HighlightedRow() {
    int found = 0;
    for (int row = 21; row <= 23; ++row)
      if (Attr(46, row) == 0x4F) found = found ? -1 : row;
    return found;
  }
};

TEST_F(Program, ReachesTheMainMenu) {
  host.Type(" ");  // typed during the report: the title passes at once
  RunToIdle();
  EXPECT_EQ(Row(1, 1, 19), std::string("■ Vorlisk/2 v"_cp.view()) + console::kVersion + std::string(" ■"_cp.view()));
  EXPECT_EQ(Attr(1, 1), 0x08);
  EXPECT_EQ(Attr(3, 1), 0x0F);
  EXPECT_EQ(Attr(10, 1), 0x07) << "the slash";
  EXPECT_EQ(Row(21, 46, 70), "  Lanternfall            ");
  EXPECT_EQ(Row(22, 46, 70), "      Application        ");
  EXPECT_EQ(Row(23, 46, 70), "     Exit Vorlisk/2      ");
  EXPECT_EQ(HighlightedRow(), 21);
  EXPECT_EQ(Attr(46, 22), 0x07);
  EXPECT_EQ(M().Adapter().Dac()[0], (std::array<std::uint8_t, 3>{0, 0, 0})) << "the flash ends black";
  EXPECT_EQ(M().Adapter().Dac()[7], (std::array<std::uint8_t, 3>{42, 42, 42})) << "faded in";
  EXPECT_TRUE(std::equal(assets::ScreenFont.begin(), assets::ScreenFont.begin() + 255 * 16,
                         M().Adapter().CurrentFont().begin()))
      << "the program's font is loaded";
  EXPECT_TRUE(M().Adapter().Crtc().cursorStart & 0x20) << "the cursor is hidden";
}

TEST_F(Program, TitleWaitsForAKeyInTheProgramsFont) {
  auto shown = std::make_unique<pc::DisplayState>();
  host.onFrame = [&](std::uint64_t frame, const pc::DisplayState& s) {
    if (pc::RetraceStartUs(frame) < 5'000'000) *shown = s;
  };
  host.Key(pc::Type('x'), 5'000'000);
  RunToIdle();
  const auto& title = assets::ScreenImages[assets::kTitleImage];
  EXPECT_TRUE(std::equal(title.begin(), title.end(), shown->mem.begin())) << "the title until the key";
  EXPECT_TRUE(std::equal(assets::ScreenFont.begin(), assets::ScreenFont.begin() + 255 * 16, shown->font.begin()));
  EXPECT_EQ(shown->dac[7], (std::array<std::uint8_t, 3>{42, 42, 42})) << "faded in";
  EXPECT_FALSE(shown->ScreenBlanked());
}

struct NavCase {
  const char* name;
  std::vector<pc::KeyEvent> keys;
  int row;
  friend void PrintTo(const NavCase& c, std::ostream* os) { *os << c.name; }
};

class MenuNavigation : public Program, public ::testing::WithParamInterface<NavCase> {};

TEST_P(MenuNavigation, MovesTheHighlight) {
  host.Type(" ");
  for (const auto& k : GetParam().keys) host.Key(k);
  RunToIdle();
  EXPECT_EQ(HighlightedRow(), GetParam().row);
}

INSTANTIATE_TEST_SUITE_P(
    Shell, MenuNavigation,
    ::testing::Values(
        NavCase{"UpWrapsToTheLastItem", {pc::Press(PcKey::Up)}, 23},
        NavCase{"DownMoves", {pc::Press(PcKey::Down)}, 22},
        NavCase{"DownWrapsToTheFirstItem", {pc::Press(PcKey::Down), pc::Press(PcKey::Down), pc::Press(PcKey::Down)}, 21},
        NavCase{"LettersHAndPDoNotMove", {pc::Type('H'), pc::Type('P')}, 21},
        NavCase{"BrokenHiddenSequenceKeyIsHandled", {pc::Type('l'), pc::Type('a'), pc::Press(PcKey::Down)}, 22},
        NavCase{"EnterOnTheFirstItemComesBackThere", {pc::Press(PcKey::Enter), pc::Press(PcKey::Esc)}, 21},
        NavCase{"EnterOnTheSecondItemComesBackThere",
                {pc::Press(PcKey::Down), pc::Press(PcKey::Enter), pc::Press(PcKey::Esc)}, 22}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(Program, ExitEndsWithCodeZero) {
  host.Type(" ");
  host.Keys({pc::Press(PcKey::Up), pc::Press(PcKey::Enter), pc::Type(' ')});
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(M().Adapter().CurrentFont(), assets::AdapterFont) << "the ordinary text mode is back";
  EXPECT_FALSE(M().Adapter().Crtc().cursorStart & 0x20) << "the cursor shows after the end";
}

TEST_F(Program, EnterAfterTheFirstHiddenLetterStillChoosesExit) {
  host.Type(" ");
  host.Keys({pc::Press(PcKey::Up), pc::Type('l'), pc::Press(PcKey::Enter), pc::Type(' ')});
  EXPECT_EQ(Run(), 0);
}

TEST_F(Program, BreakKeyWritesCaretCAndEndsWith255) {
  bool hookRan = false;
  M().AtExit([&] { hookRan = true; });
  host.Type(" ");
  host.Key(pc::Ctrl(PcKey::C), 10'000'000);  // while the menu waits for a key
  EXPECT_EQ(Run(), 255);
  EXPECT_TRUE(hookRan) << "end-of-program hooks still run";
  // The menu leaves the cursor behind the highlighted label.
  EXPECT_EQ(Row(21, 71, 72), "^C");
  EXPECT_EQ(Row(1, 3, 9), "Vorlisk") << "no exit effects: the menu screen stays";
}

TEST_F(Program, BreakDuringTheTitleEndsAtTheNextKeyRead) {
  host.Key(pc::Press(PcKey::Break, pc::KeyMods{false, true, false}), 5'000'000);
  EXPECT_EQ(Run(), 255);
}

// The music menu's hot keys, typed at the main menu or left pending by the
// title's single read. Without an audio device it shows its notice.
struct HotKeyCase {
  const char* name;
  std::vector<pc::KeyEvent> keys;  // the first one is read by the title
  bool opensMusic;
  int row;  // highlighted when the main menu stays
  friend void PrintTo(const HotKeyCase& c, std::ostream* os) { *os << c.name; }
};

class MusicHotKeys : public Program, public ::testing::WithParamInterface<HotKeyCase> {};

TEST_P(MusicHotKeys, OpenTheMusicMenu) {
  for (const auto& k : GetParam().keys) host.Key(k);
  RunToIdle();
  const bool notice = Row(8, 6, 30) == "Music playback is unavail";
  EXPECT_EQ(notice, GetParam().opensMusic);
  if (!GetParam().opensMusic) {
    EXPECT_EQ(HighlightedRow(), GetParam().row);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Shell, MusicHotKeys,
    ::testing::Values(HotKeyCase{"F1", {pc::Type(' '), pc::Press(PcKey::F1)}, true, 0},
                      HotKeyCase{"Semicolon", {pc::Type(' '), pc::Type(';')}, true, 0},
                      HotKeyCase{"F1AtTheTitleLeaves59ForTheMenu", {pc::Press(PcKey::F1)}, true, 0},
                      HotKeyCase{"DownAtTheTitleIsReadAs80AndMovesNothing", {pc::Press(PcKey::Down)}, false, 21},
                      HotKeyCase{"UpAtTheTitleIsReadAs72AndMovesNothing", {pc::Press(PcKey::Up)}, false, 21},
                      HotKeyCase{"OtherFunctionKeysDoNot", {pc::Type(' '), pc::Press(PcKey::F2)}, false, 21}),
    [](const auto& p) { return std::string(p.param.name); });

// A second run in the same process must not inherit the first one's state.
TEST_F(Program, ResetSystemPutsEverySubsystemBackToItsStart) {
  host.Keys({pc::Press(PcKey::Up), pc::Type('a')});
  EXPECT_EQ(console::GetKey(), 0) << "an extended key: its scan code is now pending";
  console::TextAttr = 0x1E;
  console::FadePalette[3] = {1, 2, 3};
  console::ShiftScreenSegment = 0xB000;
  console::MenuLabels[0] = "left over";
  detect::SoundBlasterPresent = true;
  music::CurrentTune = 2;
  music::StopTune();
  form::QuestionTableFilled = true;
  form::RoleChosen = true;
  form::ChosenRole = 3;
  shell::ResetSystem();
  EXPECT_FALSE(detect::SoundBlasterPresent);
  EXPECT_EQ(music::CurrentTune, 4);
  EXPECT_EQ(music::TunePlayerActivity().stop, 0);
  EXPECT_EQ(console::TextAttr, console::StartupAttr);
  EXPECT_EQ(console::FadePalette, decltype(console::FadePalette){});
  EXPECT_EQ(console::ShiftScreenSegment, 0xB800);
  EXPECT_EQ(console::MenuLabels[0], "");
  EXPECT_FALSE(form::QuestionTableFilled);
  EXPECT_FALSE(form::RoleChosen);
  EXPECT_EQ(form::ChosenRole, 0);
  EXPECT_EQ(console::GetKey(), 'a') << "no scan code left pending";
}

}  // namespace
