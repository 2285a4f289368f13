// The screens behind the menu and the exit, in whole-program runs: keys
// scripted on virtual time, the screen, the display registers and the colour
// table read back, frame by frame where an effect is paced by frames.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <optional>

#include "assets/assets.h"
#include "pc/cp437.h"
#include "shell/shell.h"
#include "console/console.h"
#include "support/system_fixture.h"

namespace {

using pc::operator""_cp;
using pc::PcKey;
using testing_support::SystemTest;

// Virtual time counts microseconds, so script times in milliseconds are multiplied by this.
constexpr std::uint64_t kMs = 1000;
// The title has passed and the menu is up by then.
constexpr std::uint64_t kMenuUp = 5'000'000;

const assets::ScreenImage& Picture(int index) { return assets::ScreenImages[static_cast<std::size_t>(index)]; }
const auto& kCredits = Picture(0);
const auto& kExit = Picture(4);
// Page n of the information pages is entry n - 1 here and image n in the assets.
const std::array<const assets::ScreenImage*, 3> kInfoPages = {&Picture(1), &Picture(2), &Picture(3)};

// A key (or a stored BIOS pair) some milliseconds after the menu is up.
struct Press {
  // Relative to kMenuUp, not to the start of the run: 1500 here means 6,500,000 microseconds of
  // virtual time.
  std::uint64_t ms;
  pc::KeyEvent key;
  std::optional<pc::BiosKey> stored{};  // put straight into the BIOS buffer instead
};

Press KeyAt(std::uint64_t ms, pc::KeyEvent key) { return {ms, key}; }
Press KeyAt(std::uint64_t ms, PcKey key) { return {ms, pc::Press(key)}; }
// Makes a character and scan code pair that need not match a real key, such as 0 with 27, which a
// program reads as an extended key whose second value equals Esc.
Press StoredAt(std::uint64_t ms, std::uint8_t ch, std::uint8_t scan) { return {ms, {}, pc::BiosKey{ch, scan}}; }

// Scripts a run on virtual time and gathers evidence in two ways: the helpers on the adapter read
// the state at the moment they are called, while actions set with host.At and the onFrame hook
// sample it during the run. Everything has to be scripted before Run or RunToIdle is called.
class Screens : public SystemTest {
 protected:
  Screens() { host.Type(" "); }  // typed during the report: the title passes at once

  int Run() { return pc::RunProgram(M(), shell::MainSequence); }
  // Runs until the program waits for a key the script doesn't have.
  void RunToIdle() { EXPECT_THROW(Run(), host::ScriptExhausted); }

  // The sort is stable so that keys with the same time keep the order they were given in; typed
  // words and the paging cases that put two keys in one millisecond depend on it. Sorting covers
  // one call only, so keys for the same moment belong in the same call.
  void Script(std::vector<Press> presses) {
    std::stable_sort(presses.begin(), presses.end(), [](const Press& a, const Press& b) { return a.ms < b.ms; });
    for (const Press& p : presses) {
      const std::uint64_t t = kMenuUp + p.ms * kMs;
      if (!p.stored) {
        host.Key(p.key, t);
        continue;
      }
      // Interrupt 16h function 05h, as a program that stuffs the buffer does.
      host.At(t, [this, k = *p.stored] {
        // AH = 05h stores a key, with the scan code in CH and the character in CL: the pair 0 and
        // 27 becomes CX = 1B00h. The pair is captured by value because the list of presses is gone
        // when the action runs.
        pc::Regs r;
        r.ax = 0x0500;
        r.cx = static_cast<std::uint16_t>(k.scan << 8 | k.ch);
        M().Int(0x16, r);
      });
    }
  }
  // Gives all letters one time and leaves their order to the stable sort in Script.
  void TypeAt(std::uint64_t ms, std::string_view text) {
    std::vector<Press> presses;
    for (char c : text) presses.push_back(KeyAt(ms, pc::Type(static_cast<std::uint8_t>(c))));
    Script(presses);
  }
  // Runs fn at every retrace start from `fromMs` for `forMs`, before the
  // program goes on from that retrace.
  void EveryRetrace(std::uint64_t fromMs, std::uint64_t forMs, std::function<void()> fn) {
    // The range is half open: the first retrace at or after the start is included, the first one
    // at or after the end is not. Two adjoining ranges thus share no frame.
    const std::uint64_t first = pc::FrameAtOrAfter(kMenuUp + fromMs * kMs);
    const std::uint64_t last = pc::FrameAtOrAfter(kMenuUp + (fromMs + forMs) * kMs);
    for (std::uint64_t f = first; f < last; ++f) host.At(pc::RetraceStartUs(f), fn);
  }

  // Looks at display memory from its beginning, whatever address the display starts from. Tests
  // that care about what is visible check StartAddress as well.
  bool PageIs(const assets::ScreenImage& picture) { return std::equal(picture.begin(), picture.end(), Mem()); }
  // The position of the name matters, not just its presence: the help page has it one column
  // further right and the closing line starts it at column 7, so neither passes for the menu.
  bool MenuShown() { return Row(1, 3, 9) == "Vorlisk" && Char(46, 21) != 0; }
  // Gives 0 for no lit row and -1 for several, so a comparison with a row number also proves that
  // no second row is lit.
  int HighlightedRow() {
    int found = 0;
    for (int row = 21; row <= 23; ++row)
      if (Attr(46, row) == 0x4F) found = found ? -1 : row;
    return found;
  }
  bool FadedIn() { return M().Adapter().Dac()[7] == std::array<std::uint8_t, 3>{42, 42, 42}; }
  const pc::CrtcRegs& Crtc() { return M().Adapter().Crtc(); }
  bool ProgramFontLoaded() {
    return std::equal(assets::ScreenFont.begin(), assets::ScreenFont.begin() + 255 * 16,
                      M().Adapter().CurrentFont().begin());
  }
  // Searches row by row, so a text that runs over the end of a line is not found.
  bool PageShows(std::string_view text) {
    for (int row = 1; row <= 25; ++row)
      if (Row(row).find(text) != std::string::npos) return true;
    return false;
  }

  // Counts the frames on which a condition starts to hold.
  void CountShowings(const std::function<bool(const pc::DisplayState&)>& shows, int& count) {
    // The hook is a copied function object, so the previous state lives in shared storage that its
    // copies have in common. The counter is held by reference and must outlive the run. Calling
    // the earlier hook first lets several counters watch the same run.
    auto was = std::make_shared<bool>(false);
    auto previous = host.onFrame;
    host.onFrame = [=, &count](std::uint64_t frame, const pc::DisplayState& s) {
      if (previous) previous(frame, s);
      // Counts changes from false to true: the sequence no, yes, yes, no, yes adds 2, however long
      // each showing lasts.
      const bool now = shows(s);
      if (now && !*was) ++count;
      *was = now;
    };
  }
  // Demands a display start and row shift of 0 besides the picture in memory, so the credits count
  // once the scroll has come to rest and not while they are still moving in.
  static bool CreditsOnScreen(const pc::DisplayState& s) {
    return s.crtc.StartAddress() == 0 && s.crtc.presetRowScan == 0 &&
           std::equal(kCredits.begin(), kCredits.end(), s.mem.begin());
  }
  static bool HelpOnScreen(const pc::DisplayState& s) {
    constexpr auto header = " ■ Vorlisk/2 On-line Help"_cp;
    // Text memory alternates character and attribute bytes, so cell c is at 2c and 2c + 1.
    // Comparing the colour too keeps the same words in another colour from counting as the help
    // page.
    for (std::size_t c = 0; c < header.size(); ++c)
      if (s.mem[2 * c] != static_cast<std::uint8_t>(header[c]) || s.mem[2 * c + 1] != 0x1F) return false;
    return true;
  }
};

// ---------------------------------------------------------------- information pages

// Enter on the first item at the menu; the first page is up a second later.
constexpr std::uint64_t kPagesUp = 1000;

struct PagingCase {
  const char* name;
  std::vector<Press> presses;  // ms after the first page is up
  // Counted from 1, hence the subtraction when kInfoPages is indexed.
  int page;
  friend void PrintTo(const PagingCase& c, std::ostream* os) { *os << c.name; }
};

class Paging : public Screens, public ::testing::WithParamInterface<PagingCase> {};

TEST_P(Paging, ShowsThePageTheKeysLeadTo) {
  std::vector<Press> presses{KeyAt(0, PcKey::Enter)};
  for (Press p : GetParam().presses) {
    // Changes a copy, so the case's own times stay relative to the first page. A key at 600 is
    // pressed 1600 ms after the menu is up.
    p.ms += kPagesUp;
    presses.push_back(p);
  }
  Script(presses);
  RunToIdle();
  EXPECT_TRUE(PageIs(*kInfoPages[static_cast<std::size_t>(GetParam().page - 1)]));
  // Needed beside the picture check, which would also pass if a slide had left the display
  // starting elsewhere in memory.
  EXPECT_EQ(Crtc().StartAddress(), 0);
  EXPECT_TRUE(FadedIn());
}

// In the "drops no key" cases two keys arrive together: the first has nowhere to go, and the
// second must still be waiting and turn the page. A slide does discard keys: presses 100 and 400
// ms after it began are lost, one at 600 ms is obeyed. The letters H, I, P and Q have the values
// 72, 73, 80 and 81, the scan codes of Up, PgUp, Down and PgDn.
INSTANTIATE_TEST_SUITE_P(
    InfoPages, Paging,
    ::testing::Values(
        PagingCase{"UpOnPageOneDropsNoKey", {KeyAt(0, PcKey::Up), KeyAt(0, PcKey::Down)}, 2},
        PagingCase{"PgUpOnPageOneDropsNoKey", {KeyAt(0, PcKey::PgUp), KeyAt(0, PcKey::PgDn)}, 2},
        PagingCase{"DownTwiceShowsPageThree", {KeyAt(0, PcKey::Down), KeyAt(1000, PcKey::Down)}, 3},
        PagingCase{"DownOnPageThreeDropsNoKey",
                   {KeyAt(0, PcKey::Down), KeyAt(1000, PcKey::Down), KeyAt(2000, PcKey::Down), KeyAt(2000, PcKey::Up)}, 2},
        PagingCase{"PgDnOnPageThreeDropsNoKey",
                   {KeyAt(0, PcKey::PgDn), KeyAt(1000, PcKey::PgDn), KeyAt(2000, PcKey::PgDn), KeyAt(2000, PcKey::PgUp)}, 2},
        PagingCase{"UpUpComesBackToPageOne",
                   {KeyAt(0, PcKey::Down), KeyAt(1000, PcKey::Down), KeyAt(2000, PcKey::Up), KeyAt(3000, PcKey::Up)}, 1},
        PagingCase{"LettersWithTheScanCodesValuesDoNotPage",
                   {KeyAt(0, PcKey::Down), KeyAt(1000, pc::Type('H')), KeyAt(1000, pc::Type('I')), KeyAt(1000, pc::Type('P')),
                    KeyAt(1000, pc::Type('Q'))},
                   2},
        PagingCase{"KeyDuringTheSlideOutIsDropped", {KeyAt(0, PcKey::Down), KeyAt(100, PcKey::Down)}, 2},
        PagingCase{"KeyDuringTheSlideInIsDropped", {KeyAt(0, PcKey::Down), KeyAt(400, PcKey::Down)}, 2},
        PagingCase{"EscDuringASlideIsDropped", {KeyAt(0, PcKey::Down), KeyAt(100, PcKey::Esc)}, 2},
        PagingCase{"KeyAfterTheSlideSlidesAgain", {KeyAt(0, PcKey::Down), KeyAt(600, PcKey::Down)}, 3}),
    [](const auto& p) { return std::string(p.param.name); });

struct LeavingCase {
  const char* name;
  std::vector<Press> presses;  // ms after the first page is up; the last one leaves
  friend void PrintTo(const LeavingCase& c, std::ostream* os) { *os << c.name; }
};

class LeavingThePages : public Screens, public ::testing::WithParamInterface<LeavingCase> {};

TEST_P(LeavingThePages, BackAtTheMenuAndOnPageOneNextTime) {
  std::vector<Press> presses{KeyAt(0, PcKey::Enter)};
  for (Press p : GetParam().presses) {
    p.ms += kPagesUp;
    presses.push_back(p);
  }
  const std::uint64_t left = presses.back().ms;
  bool menuShown = false;
  // The menu is sampled one second after the leaving key, because the run goes on: half a second
  // later Enter opens the pages again, and the final screen can only tell where they start.
  host.At(kMenuUp + (left + 1000) * kMs, [&] { menuShown = MenuShown() && HighlightedRow() == 21 && FadedIn(); });
  presses.push_back(KeyAt(left + 1500, PcKey::Enter));
  Script(presses);
  RunToIdle();
  EXPECT_TRUE(menuShown);
  EXPECT_TRUE(PageIs(*kInfoPages[0])) << "chosen again, the pages start on page 1";
}

// The last case stores the character 0 with scan code 27. The pages are left because the second
// value read equals that of Esc.
INSTANTIATE_TEST_SUITE_P(
    InfoPages, LeavingThePages,
    ::testing::Values(LeavingCase{"EscOnPageOne", {KeyAt(0, PcKey::Esc)}},
                      LeavingCase{"EscOnPageTwo", {KeyAt(0, PcKey::Down), KeyAt(1000, PcKey::Esc)}},
                      LeavingCase{"EscOnPageThree", {KeyAt(0, PcKey::Down), KeyAt(1000, PcKey::Down), KeyAt(2000, PcKey::Esc)}},
                      LeavingCase{"ExtendedKeyWithScanCode27", {KeyAt(0, PcKey::Down), StoredAt(1000, 0, 27)}}),
    [](const auto& p) { return std::string(p.param.name); });

// ---------------------------------------------------------------- help page

TEST_F(Screens, HelpPageLayout) {
  Script({KeyAt(0, pc::Alt(PcKey::H))});
  RunToIdle();
  // An assertion rather than an expectation, so a wrong row is reported once and not for up to 80
  // columns.
  for (int c = 1; c <= 80; ++c) ASSERT_EQ(Attr(c, 1), 0x1F) << "row 1 is white on blue at column " << c;
  EXPECT_EQ(Row(1, 1, 47), std::string(" ■ Vorlisk/2 On-line Help & Program Information"_cp.view()));
  EXPECT_EQ(Row(1, 48, 80), std::string(33, ' '));
  EXPECT_EQ(Row(3, 1, 65), "This page contains various things you should know about Vorlisk/2");
  EXPECT_EQ(Row(5, 1, 31), std::string("      [↑↓←→]      - you can use"_cp.view()));
  EXPECT_EQ(Attr(7, 5), 0x08) << "bracket";
  EXPECT_EQ(Attr(8, 5), 0x0F) << "key name";
  EXPECT_EQ(Attr(19, 5), 0x07) << "explanation";
  EXPECT_EQ(Row(8, 7, 14), "[Ctrl-Y]");
  EXPECT_EQ(Attr(11, 8), 0x0F);
  EXPECT_EQ(Attr(12, 8), 0x08) << "the dash between the key names";
  const std::string row14 = Row(14);
  // The words are located by searching, and find counts from 0 while screen columns count from 1,
  // hence the + 1. The colour is checked on the first letter of each word.
  for (const auto& [word, attr] : {std::pair{"white", 0x0F}, {"green", 0x02}, {"darkgrey", 0x08}, {"red", 0x04}}) {
    const auto at = row14.find(word);
    ASSERT_NE(at, std::string::npos) << word;
    EXPECT_EQ(Attr(static_cast<int>(at) + 1, 14), attr) << word;
  }
  EXPECT_EQ(Row(16), "      [pgup/dn]   - are used to change question 'pages'.  these are basically" + std::string(3, ' '));
  EXPECT_EQ(Row(21, 1, 11), "Lanternfall");
  EXPECT_EQ(Attr(1, 21), 0x0F);
  EXPECT_EQ(Row(25, 1, 30), std::string(" ■ [ESC] to exit to main menu "_cp.view()));
  EXPECT_EQ(Attr(2, 25), 0x08);
  EXPECT_EQ(Attr(5, 25), 0x0F);
  for (int row : {2, 11, 15, 19, 23, 24}) EXPECT_EQ(Row(row), std::string(80, ' ')) << "row " << row;
  EXPECT_TRUE(FadedIn());
  EXPECT_TRUE(Crtc().cursorStart & 0x20) << "the cursor is hidden";
}

struct HelpKeyCase {
  const char* name;
  // Its time is a placeholder: the test sets it to 1500 so that the key arrives one second after
  // the help is opened.
  Press press;
  bool closes;
  friend void PrintTo(const HelpKeyCase& c, std::ostream* os) { *os << c.name; }
};

class HelpKeys : public Screens, public ::testing::WithParamInterface<HelpKeyCase> {};

TEST_P(HelpKeys, OnlyTheValue27Closes) {
  Press closing = GetParam().press;
  closing.ms = 1500;
  // Down first moves the highlight to row 22, so the test can tell a menu that returns to the same
  // item from one that starts over at row 21.
  Script({KeyAt(0, PcKey::Down), KeyAt(500, pc::Alt(PcKey::H)), closing});
  RunToIdle();
  EXPECT_EQ(MenuShown(), GetParam().closes);
  if (GetParam().closes) {
    EXPECT_EQ(HighlightedRow(), 22) << "the same item lit";
    EXPECT_TRUE(FadedIn());
  } else {
    EXPECT_EQ(Attr(1, 1), 0x1F) << "the help stays";
  }
}

// F1 sends 0 and then 59, and the help stays open; the stored pair sends 0 and then 27, and it
// closes. The value decides, not the key it came from.
INSTANTIATE_TEST_SUITE_P(HelpPage, HelpKeys,
                         ::testing::Values(HelpKeyCase{"Esc", KeyAt(0, PcKey::Esc), true},
                                           HelpKeyCase{"ExtendedKeyWithScanCode27", StoredAt(0, 0, 27), true},
                                           HelpKeyCase{"Letter", KeyAt(0, pc::Type('x')), false},
                                           HelpKeyCase{"ExtendedKey", KeyAt(0, PcKey::F1), false}),
                         [](const auto& p) { return std::string(p.param.name); });

// ---------------------------------------------------------------- exit

// Up, then Enter on Exit at this time; the fall starts as the key is read.
constexpr std::uint64_t kExitChosen = 1000;
// The key at the farewell picture.
constexpr std::uint64_t kFarewellKey = 2000;

TEST_F(Screens, FallSwingsTheSplitLineDown) {
  // The farewell key comes one second after Enter, later than the end of the fall, whose 400 steps
  // of 2 ms take 800 ms.
  Script({KeyAt(0, PcKey::Up), KeyAt(kExitChosen, PcKey::Enter), KeyAt(kFarewellKey, pc::Type(' '))});
  // Each step sets the split line and waits 2 ms; read it in the middle.
  std::vector<int> split(400, -1);
  // Samples start at -1, a value the registers cannot give, so a step whose action did not run
  // fails the range and count checks below.
  std::vector<int> start(400, -1);
  for (int i = 0; i < 400; ++i)
    host.At(kMenuUp + kExitChosen * kMs + 2000 * static_cast<std::uint64_t>(i) + 1000, [&, i] {
      // Above the line compare value the display shows memory from the start address; from that
      // line on it starts again at address 0. Moving the line down therefore uncovers more of the
      // picture stored at 4000.
      split[static_cast<std::size_t>(i)] = Crtc().LineCompare();
      start[static_cast<std::size_t>(i)] = Crtc().StartAddress();
    });
  bool farewellFromThePage = false;
  host.At(kMenuUp + (kFarewellKey + 100) * kMs, [&] {
    farewellFromThePage = Crtc().StartAddress() == 0 && Crtc().LineCompare() == 400 && PageIs(kExit);
  });
  EXPECT_EQ(Run(), 0);

  // These points fit i + 99 sin(i degrees), held at 400. Step 90 gives 90 + 99 = 189, step 180
  // gives 180, and step 270 gives 270 - 99 = 171, so the line swings back up on the way. Step 375
  // gives about 400.6 and stays at 400, the bottom of the screen.
  for (const auto& [i, line] : {std::pair{0, 0}, {90, 189}, {180, 180}, {270, 171}, {360, 360}, {375, 400}, {399, 400}})
    EXPECT_EQ(split[static_cast<std::size_t>(i)], line) << "step " << i;
  EXPECT_GE(*std::min_element(split.begin(), split.end()), 0);
  EXPECT_LE(*std::max_element(split.begin(), split.end()), 400);
  // The count equals the number of samples, so the start address held for the whole fall.
  EXPECT_EQ(std::count(start.begin(), start.end(), 4000), 400) << "the farewell picture above the split";
  EXPECT_TRUE(farewellFromThePage) << "after the key the farewell picture is shown from the page";
}

TEST_F(Screens, ClosingSinksTheCreditLineAndRunsTheSlogan) {
  // The 'x' and the Down arrive while the closing is running and nothing waits for them; the last
  // check of the test relies on them having been discarded.
  Script({KeyAt(0, PcKey::Up), KeyAt(kExitChosen, PcKey::Enter), KeyAt(kFarewellKey, pc::Type(' ')),
          KeyAt(kFarewellKey + 1000, pc::Type('x')), KeyAt(kFarewellKey + 1500, PcKey::Down)});
  std::vector<int> rowScan;
  // Three seconds of retraces cover the sinking and a long stretch after it, which is needed to
  // show that the value then stays put.
  EveryRetrace(kFarewellKey, 3000, [&] { rowScan.push_back(Crtc().presetRowScan); });
  EXPECT_EQ(Run(), 0);

  // A preset row scan of n makes the first text row start at its scan line n, so the row is
  // shifted up by n lines. As the value falls from 14 to 1, the credit line sinks by 13 scan lines
  // over 26 retraces.
  const std::vector<int> sinking = {14, 14, 14, 13, 13, 12, 12, 11, 11, 10, 9, 9, 8,
                                    7,  7,  6,  5,  5,  4,  4,  3,  3,  2,  2, 2, 1};
  // Skips the retraces before the effect, when the register is still 0. The size check that
  // follows asks for 27 values, the 26 of the sinking and at least one after it, so the iterator
  // sums stay in range.
  const auto first = std::find_if(rowScan.begin(), rowScan.end(), [](int v) { return v != 0; });
  ASSERT_GE(rowScan.end() - first, 27);
  EXPECT_EQ(std::vector<int>(first, first + 26), sinking) << "one value a retrace";
  EXPECT_TRUE(std::all_of(first + 26, rowScan.end(), [](int v) { return v == 1; })) << "the row shift stays at 1";
  EXPECT_EQ(Crtc().presetRowScan, 1);

  // The version is written out here and not taken from the shell's constant, so a new version
  // number needs a change in this line. The colour checks below count columns in this string: the
  // bracket is at 6, the name at 7 to 13, the slash at 14.
  EXPECT_EQ(Row(1, 1, 45), std::string("     [Vorlisk/2 v2.9f]   ■   Coded By Pellmar"_cp.view()));
  EXPECT_EQ(Attr(6, 1), 0x08) << "bracket";
  EXPECT_EQ(Attr(7, 1), 0x0F) << "Vorlisk";
  EXPECT_EQ(Attr(14, 1), 0x07) << "slash";
  EXPECT_EQ(Attr(17, 1), 0x07) << "v";
  EXPECT_EQ(Attr(18, 1), 0x0F) << "2.9f";
  EXPECT_EQ(Attr(26, 1), 0x08) << "square";
  EXPECT_EQ(Attr(39, 1), 0x09) << "Pellmar";
  EXPECT_EQ(Row(1, 46, 80), std::string(35, ' '));
  EXPECT_EQ(Row(2), std::string(80, ' '));
  // 19 blanks, 36 characters of slogan and 25 blanks make up the 80 columns, so leftovers of the
  // running text anywhere in the row would fail.
  EXPECT_EQ(Row(3), std::string(13 + 6, ' ') + std::string("■ Ink and Light Beyond the Borders ■"_cp.view()) +
                        std::string(25, ' '));
  for (int c = 1; c <= 80; ++c) ASSERT_EQ(Attr(c, 3), 0x07) << "column " << c;

  // The cursor ends below the slogan in row 3, where output after the program does not overwrite
  // it.
  EXPECT_EQ(console::CursorColumn(), 1);
  EXPECT_EQ(console::CursorRow(), 4);
  EXPECT_FALSE(Crtc().cursorStart & 0x20) << "the cursor shows";
  EXPECT_EQ(console::TextAttr, 0x07);
  EXPECT_EQ(Attr(1, 4), 0x07) << "light grey on black under the cursor";
  EXPECT_EQ(M().Adapter().CurrentFont(), assets::AdapterFont);
  EXPECT_FALSE(console::KeyWaiting()) << "keys typed during the closing are gone";
}

// ---------------------------------------------------------------- hot keys and the credits

struct HotKeyCase {
  const char* name;
  std::vector<Press> presses;
  // How often each screen must come up in the whole run; 0 for both means that the keys are
  // ignored.
  int credits, help;
  friend void PrintTo(const HotKeyCase& c, std::ostream* os) { *os << c.name; }
};

std::vector<Press> Typed(std::string_view text) {
  std::vector<Press> presses;
  for (char c : text) presses.push_back(KeyAt(0, pc::Type(static_cast<std::uint8_t>(c))));
  return presses;
}

class HotKeys : public Screens, public ::testing::WithParamInterface<HotKeyCase> {};

TEST_P(HotKeys, OpenTheirScreensAndTheMenuGoesOn) {
  int credits = 0, help = 0;
  // Both counters hang on the same frame hook, the second calling the first, so one run shows
  // which screen opened and that the other did not.
  CountShowings(CreditsOnScreen, credits);
  CountShowings(HelpOnScreen, help);
  std::vector<Press> presses = GetParam().presses;
  // In cases where nothing opened, this Esc reaches the menu itself, and the Down after it must
  // still move the highlight from 21 to 22.
  presses.push_back(KeyAt(4000, PcKey::Esc));  // leaves whichever screen opened
  presses.push_back(KeyAt(6000, PcKey::Down));
  Script(presses);
  RunToIdle();
  EXPECT_EQ(credits, GetParam().credits);
  EXPECT_EQ(help, GetParam().help);
  EXPECT_TRUE(MenuShown());
  EXPECT_EQ(HighlightedRow(), 22) << "the menu goes on as before";
}

// Seven letters must come in an unbroken row. In "llantern" the second l breaks the attempt
// without starting a new one, so the "antern" that follows matches nothing; "lalantern" fails the
// same way. '#' has the value 35, the scan code of Alt-H, and must not open the help without the
// leading 0.
INSTANTIATE_TEST_SUITE_P(Menu, HotKeys,
                         ::testing::Values(HotKeyCase{"SevenLettersOpenTheCreditsOnce", Typed("lantern"), 1, 0},
                                           HotKeyCase{"DoubledFirstLetter", Typed("llantern"), 0, 0},
                                           HotKeyCase{"CapitalFirstLetter", Typed("Lantern"), 0, 0},
                                           HotKeyCase{"BrokenAttemptDoesNotRestart", Typed("lalantern"), 0, 0},
                                           HotKeyCase{"HashIsNotAltH", Typed("#"), 0, 0},
                                           HotKeyCase{"AltHOpensTheHelp", {KeyAt(0, pc::Alt(PcKey::H))}, 0, 1}),
                         [](const auto& p) { return std::string(p.param.name); });

TEST_F(Screens, CreditsScrollFourScanLinesAFrameAndLeaveTheDisplayAtRest) {
  std::vector<std::pair<std::uint64_t, int>> positions;  // frame, scroll position in scan lines
  host.onFrame = [&](std::uint64_t frame, const pc::DisplayState& s) {
    // Start address counts cells, so dividing by 80 gives text rows, each 16 scan lines high, and
    // the row scan adds the rest. Address 80 with row scan 4 is position 20; address 2000 with row
    // scan 0 is 400, one full screen.
    const int p = s.crtc.StartAddress() / 80 * 16 + s.crtc.presetRowScan;
    if (positions.empty() || positions.back().second != p) positions.emplace_back(frame, p);
  };
  TypeAt(0, shell::kHiddenSequence);
  Script({KeyAt(4000, pc::Type(' '))});
  RunToIdle();

  // One entry for the position at rest, 100 steps of 4 lines up to 400 and 100 steps back to 0.
  // Any movement on leaving the credits would add more.
  ASSERT_EQ(positions.size(), 201u);
  for (std::size_t k = 0; k < positions.size(); ++k) {
    const int expected = k <= 100 ? static_cast<int>(4 * k) : static_cast<int>(800 - 4 * k);
    ASSERT_EQ(positions[k].second, expected) << "change " << k;
    // Entry 0 dates from the first frame of the run, so its distance to the first step is the time
    // spent before the scroll. Steps are compared from the second one on.
    if (k > 1) {
      ASSERT_EQ(positions[k].first, positions[k - 1].first + 1) << "one step a frame";
    }
  }
  EXPECT_EQ(Crtc().StartAddress(), 0);
  EXPECT_EQ(Crtc().presetRowScan, 0);
  EXPECT_TRUE(MenuShown());
  EXPECT_EQ(HighlightedRow(), 21);
  EXPECT_TRUE(FadedIn());
}

// A function key whose scan code is the first letter of the hidden sequence.
std::optional<pc::KeyEvent> KeyGivingScanCode(std::uint8_t scan) {
  // Tries F1 to F10 plain and with each single modifier, and keeps a key that translates to
  // character 0 with the wanted scan code. With the standard BIOS codes Alt-F5 gives 108, the
  // value of 'l'.
  for (int f = 0; f < 10; ++f)
    for (const pc::KeyMods mods : {pc::KeyMods{}, pc::KeyMods{true, false, false}, pc::KeyMods{false, true, false},
                                   pc::KeyMods{false, false, true}}) {
      const pc::KeyEvent ev = pc::Press(static_cast<PcKey>(static_cast<int>(PcKey::F1) + f), mods);
      if (pc::TranslateKey(ev) == pc::BiosKey{0, scan}) return ev;
    }
  return std::nullopt;
}

TEST_F(Screens, ExtendedKeyAtTheCreditsLeavesItsScanCodeForTheMenu) {
  const auto key = KeyGivingScanCode(static_cast<std::uint8_t>(shell::kHiddenSequence[0]));
  if (!key) GTEST_SKIP() << "no function key gives the first letter's value as its scan code";
  int credits = 0;
  CountShowings(CreditsOnScreen, credits);
  TypeAt(0, shell::kHiddenSequence);
  // The menu reads the pending scan code as the first letter.
  Script({KeyAt(4000, *key)});
  // Typing goes on at the second letter: the credits consumed the 0 of the extended key, and its
  // scan code stands in for the first. A second showing is possible only if that code was still
  // pending.
  TypeAt(5000, shell::kHiddenSequence.substr(1));
  Script({KeyAt(9000, pc::Type(' '))});
  RunToIdle();
  EXPECT_EQ(credits, 2);
  EXPECT_TRUE(MenuShown());
}

// ---------------------------------------------------------------- exit codes

TEST_F(Screens, EveryScreenVisitedThenExitEndsWithCodeZero) {
  TypeAt(0, shell::kHiddenSequence);
  // Each key closes or opens one screen: the space leaves the credits, Enter opens the pages, Esc
  // returns, Alt-H and Esc visit the help. The highlight is back on the first item by then, so Up
  // wraps to Exit.
  Script({KeyAt(4000, pc::Type(' ')), KeyAt(5000, PcKey::Enter), KeyAt(6000, PcKey::Down), KeyAt(7000, PcKey::Esc),
          KeyAt(8000, pc::Alt(PcKey::H)), KeyAt(9000, PcKey::Esc), KeyAt(10000, PcKey::Up), KeyAt(10500, PcKey::Enter),
          KeyAt(12000, pc::Type(' '))});
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(Row(1, 23, 45), "   ■   Coded By Pellmar"_cp.view());
}

struct BreakCase {
  const char* name;
  std::vector<Press> presses;
  // On the same scale as the presses, milliseconds after the menu is up; it decides which effect
  // or key wait the break hits.
  std::uint64_t breakMs;
  bool beforeTheClosing;  // the exit effects never run
  bool ctrlBreak = false;  // else Ctrl-C
  friend void PrintTo(const BreakCase& c, std::ostream* os) { *os << c.name; }
};

class BreakKey : public Screens, public ::testing::WithParamInterface<BreakCase> {};

TEST_P(BreakKey, EndsWithCaretCAndCode255) {
  std::vector<Press> presses = GetParam().presses;
  presses.push_back(KeyAt(GetParam().breakMs, GetParam().ctrlBreak ? pc::Press(PcKey::Break, pc::KeyMods{false, true, false})
                                                                 : pc::Ctrl(PcKey::C)));
  Script(presses);
  EXPECT_EQ(Run(), 255);
  // The caret and letter appear wherever the cursor happened to be on that screen, so the whole
  // page is searched.
  EXPECT_TRUE(PageShows("^C"));
  // The closing puts the adapter's own font back, so finding the program's font still loaded shows
  // that the closing was skipped.
  if (GetParam().beforeTheClosing) {
    EXPECT_TRUE(ProgramFontLoaded()) << "no exit effects";
  }
}

// Needs no order between the two lists, since Script sorts them by time.
std::vector<Press> Then(std::vector<Press> a, const std::vector<Press>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

const std::vector<Press> kToExit = {KeyAt(0, PcKey::Up), KeyAt(500, PcKey::Enter)};

// With Enter at 500 the fall lasts from 500 to 1300 ms, so a break at 900 hits it halfway and one
// at 2500 finds the farewell picture waiting. In the last two cases the key at 2000 has already
// started the closing, and their breaks land in its two effects.
INSTANTIATE_TEST_SUITE_P(
    Screens, BreakKey,
    ::testing::Values(BreakCase{"AtTheInformationPages", {KeyAt(0, PcKey::Enter)}, 1000, true},
                      BreakCase{"DuringASlide", {KeyAt(0, PcKey::Enter), KeyAt(1000, PcKey::Down)}, 1200, true, true},
                      BreakCase{"AtTheHelp", {KeyAt(0, pc::Alt(PcKey::H))}, 1000, true},
                      BreakCase{"DuringTheCreditsScroll", Typed("lantern"), 1500, true},
                      BreakCase{"AtTheCredits", Typed("lantern"), 4000, true},
                      BreakCase{"DuringTheFall", kToExit, 900, true, true},
                      BreakCase{"AtTheFarewellPicture", kToExit, 2500, true},
                      BreakCase{"DuringTheSinkingLine", Then(kToExit, {KeyAt(2000, pc::Type(' '))}), 2700, false},
                      BreakCase{"DuringTheMarquee", Then(kToExit, {KeyAt(2000, pc::Type(' '))}), 3400, false, true}),
    [](const auto& p) { return std::string(p.param.name); });

}  // namespace
