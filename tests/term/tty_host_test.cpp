// The host over a pseudo-terminal played by the test (fake_terminal.h), on
// its virtual clock: the terminal answers the queries as a real one of a
// given kind does, keeps its colour table and modes as that kind does, and
// types keys.
#include "host/term/tty_host.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "fake_terminal.h"
#include "host/term/console_font.h"
#include "host/term/key_decoder.h"
#include "host/term/restore.h"
#include "pc/pc.h"

namespace {

using host::term::ColourMode;
using host::term::TtyConfig;
using host::term::TtyHost;
using namespace term_test;

void ShowHello() {
  pc::Machine& m = pc::Pc();
  const char* text = "HELLO";
  for (int i = 0; text[i]; ++i) m.Segment(0xB800)[2 * (80 * 3 + i)] = static_cast<std::uint8_t>(text[i]);
  m.Segment(0xB800)[2 * (80 * 4)] = '#';
  m.Segment(0xB800)[2 * (80 * 4) + 1] = 0x1C;  // light red on blue
}

// Shows HELLO and ends with the key read: its character, or its scan code.
int RunShowingHello(TtyHost& host) {
  return host.Run([] {
    pc::Machine& m = pc::Pc();
    ShowHello();
    pc::Regs r;
    m.Int(0x16, r);  // wait for a key
    m.Exit(r.al() ? r.al() : r.ah());
  });
}

TtyConfig Config(FakeTerminal& term) {
  TtyConfig c = HostConfig(term);
  c.smkx = "\x1b[?1h\x1b=";
  c.rmkx = "\x1b[?1l\x1b>";
  return c;
}

struct RunResult {
  int code = 0;
  ColourMode mode{};
  std::string out;
  std::array<std::uint32_t, 16> tableAtEnd{};
};

// Keys are typed once the text is drawn, by the table when the terminal
// takes the palette path.
// inKonsole: the environment names Konsole, whatever the terminal says.
RunResult RunOn(const Kind& kind, const std::string& keys = "x", bool inKonsole = false) {
  FakeTerminal term(kind);
  const bool palette = kind.answersPalette && kind.sets != Kind::IgnoresChanges &&
                       kind.version != kKonsole22.version && !inKonsole;
  term.TypeOnceShown(palette ? "\x1b[94;41m" : "HELLO", keys);
  RunResult run;
  {
    TtyConfig config = Config(term);
    config.inKonsole = inKonsole;
    TtyHost host(config);
    std::string error;
    EXPECT_TRUE(host.Start(error)) << error;
    run.code = RunShowingHello(host);
    run.mode = host.Colour();
  }
  run.out = term.Finish();
  run.tableAtEnd = term.Table();
  return run;
}

TEST(TtyHost, RunsOnATerminalAndGivesItBack) {
  FakeTerminal term(kXterm);
  term.TypeOnceShown("\x1b[94;41m", "x");
  termios before{};
  ASSERT_EQ(::tcgetattr(term.Slave(), &before), 0);
  int code = 0;
  {
    TtyHost host(Config(term));
    std::string error;
    ASSERT_TRUE(host.Start(error)) << error;
    code = RunShowingHello(host);
  }
  EXPECT_EQ(code, 'x');
  termios after{};
  ASSERT_EQ(::tcgetattr(term.Slave(), &after), 0);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(after.c_iflag, before.c_iflag);
  EXPECT_EQ(after.c_oflag, before.c_oflag);

  const std::string out = term.Finish();
  const std::size_t shown = out.find("HELLO");
  const std::size_t left = out.rfind("\x1b[?1049l");
  ASSERT_NE(shown, std::string::npos);
  ASSERT_NE(left, std::string::npos);
  EXPECT_NE(out.find("HELLO", left), std::string::npos) << "the last screen stays on the normal screen";
  EXPECT_NE(out.find("\x1b[?2026h"), std::string::npos) << "the terminal said it synchronizes";
  // Keypad transmit and Alt as Esc while it runs, put back at the end as the
  // terminal said they were.
  EXPECT_LT(out.find("\x1b[?1h\x1b="), shown);
  EXPECT_LT(out.find("\x1b[?1036h"), shown);
  EXPECT_GT(out.rfind("\x1b[?1l\x1b>"), shown);
  EXPECT_GT(out.rfind("\x1b[?1036l"), shown);
  EXPECT_EQ(term.Table(), std::to_array(FakeTerminal::kUser)) << "the user's colours go back exactly";
}

TEST(TtyHost, AltModesAreAskedForFirstAndPutBackAsTheTerminalHadThem) {
  // Two runs in one terminal, as a user runs the program twice in one
  // xterm: what the terminal reports must be its own state, not ours.
  struct {
    const Kind& kind;
    bool metaWhileRunning, altWhileRunning;
  } cases[] = {
      {kXterm, true, true},    // both reset: set while it runs
      {kMlterm, true, false},  // 1039 "not recognized": left alone
      {kUrxvt, false, false},  // no answer: nothing set, nothing put back
  };
  for (const auto& c : cases) {
    FakeTerminal term(c.kind);
    const bool metaBefore = term.Mode(1036), altBefore = term.Mode(1039);
    for (int run = 1; run <= 2; ++run) {
      term.TypeOnceShown("HELLO", "x");
      bool meta = false, alt = false;
      {
        TtyHost host(Config(term));
        std::string error;
        ASSERT_TRUE(host.Start(error)) << error;
        host.Run([&] {
          ShowHello();
          pc::Regs r;
          pc::Pc().Int(0x16, r);
          meta = term.Mode(1036);
          alt = term.Mode(1039);
        });
      }
      EXPECT_EQ(meta, c.metaWhileRunning) << c.kind.name << ", run " << run;
      EXPECT_EQ(alt, c.altWhileRunning) << c.kind.name << ", run " << run;
      EXPECT_EQ(term.Mode(1036), metaBefore) << c.kind.name << ", after run " << run;
      EXPECT_EQ(term.Mode(1039), altBefore) << c.kind.name << ", after run " << run;
    }
    const std::string out = term.Finish();
    if (c.metaWhileRunning) {
      EXPECT_LT(out.find("\x1b[?1036$p"), out.find("\x1b[?1036h")) << c.kind.name;
    } else {
      EXPECT_EQ(out.find("\x1b[?1036"), out.find("\x1b[?1036$p")) << c.kind.name << ": only asked";
    }
  }
}

TEST(TtyHost, InputOpenedForReadingOnlyTheTerminalIsStillGivenBack) {
  // `vorlisk2 --terminal < /dev/tty`: the input is not the output.
  FakeTerminal term(kXterm);
  term.TypeOnceShown("HELLO", "x");
  TtyConfig c = Config(term);
  c.inFd = term.ReadOnlySlave();
  ASSERT_GE(c.inFd, 0);
  termios before{};
  ASSERT_EQ(::tcgetattr(c.inFd, &before), 0);
  {
    TtyHost host(c);
    std::string error;
    ASSERT_TRUE(host.Start(error)) << error;
    EXPECT_EQ(RunShowingHello(host), 'x');
  }
  term.Finish();
  termios after{};
  ASSERT_EQ(::tcgetattr(c.inFd, &after), 0);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_FALSE(term.Mode(1049)) << "back on the main screen";
  EXPECT_TRUE(term.Mode(25)) << "the cursor shown";
}

TEST(TtyHost, ARestoreThatCutsIntoAnUnfinishedSequenceStillTakes) {
  // A fatal signal between two partial writes of a frame: its handler's
  // restore follows whatever half sequence went out.
  for (const std::string cut : {"\x1b]4;3;#12", "\x1b]4;3;", "\x1b[38;2;1", "\x1b"}) {
    FakeTerminal term(kXterm);
    {
      TtyHost host(Config(term));
      std::string error;
      ASSERT_TRUE(host.Start(error)) << error;
      ASSERT_TRUE(term.Mode(1049));
      ASSERT_EQ(::write(term.Slave(), cut.data(), cut.size()), static_cast<ssize_t>(cut.size()));
      host::term::restore::Restore();  // as the handler does
    }
    term.Finish();
    EXPECT_FALSE(term.Mode(1049)) << "after " << testing::PrintToString(cut);
    EXPECT_TRUE(term.Mode(25)) << "after " << testing::PrintToString(cut);
  }
}

TEST(TtyHost, PalettePathWhereverAChangeOfTheTableShows) {
  struct {
    const Kind& kind;
    ColourMode mode;
    bool inKonsole = false;
  } cases[] = {
      {kXterm, ColourMode::Palette16},
      {kUrxvt, ColourMode::Palette16},    // its answers end in a lone Esc
      {kSt, ColourMode::Palette16},       // takes one entry a sequence
      {kKonsole, ColourMode::Direct24},   // answers, but changes don't take
      {kKonsole22, ColourMode::Direct24}, // takes them, but does not show them
      {kNoPalette, ColourMode::Direct24},
      // A Konsole that gives no name, known by KONSOLE_VERSION alone.
      {kXterm, ColourMode::Direct24, true},
  };
  for (const auto& c : cases) {
    const RunResult run = RunOn(c.kind, "x", c.inKonsole);
    EXPECT_EQ(run.code, 'x') << c.kind.name;
    EXPECT_EQ(run.mode, c.mode) << c.kind.name;
    EXPECT_EQ(run.tableAtEnd, std::to_array(FakeTerminal::kUser)) << c.kind.name << ": the user's table, exactly";
    if (c.mode == ColourMode::Palette16) {
      EXPECT_NE(run.out.find("\x1b[94;41m"), std::string::npos) << c.kind.name << ": light red on blue by the table";
    } else {
      EXPECT_NE(run.out.find("38;2;"), std::string::npos) << c.kind.name;
    }
  }
}

TEST(TtyHost, OutsideTheCellsTheTerminalKeepsItsOwnBackground) {
  // mlterm's default colours are entries 0 and 7 of its table until they
  // are set on their own: rewriting the table for the emulated colours
  // painted the margins of a larger window light grey and faded them.
  FakeTerminal term(kMlterm, 100, 30);
  term.TypeOnceShown("\x1b[94;41m", "x");
  ColourMode mode{};
  {
    TtyHost host(Config(term));
    std::string error;
    ASSERT_TRUE(host.Start(error)) << error;
    EXPECT_EQ(RunShowingHello(host), 'x');
    mode = host.Colour();
  }
  term.Finish();
  EXPECT_EQ(mode, ColourMode::Palette16);
  EXPECT_EQ(term.Backgrounds().size(), 1u) << "the default background changed, to "
                                           << std::hex << term.Backgrounds().back();
  EXPECT_EQ(term.Table(), std::to_array(FakeTerminal::kUser));
}

TEST(TtyHost, StSeesEveryEntryOfTheFadeAndOfTheRestore) {
  // With one entry a sequence st's table follows the emulated one while the
  // program runs; before, entries 1 and 9 were left black at exit.
  FakeTerminal term(kSt);
  std::array<std::uint32_t, 16> during{};
  {
    TtyHost host(Config(term));
    std::string error;
    ASSERT_TRUE(host.Start(error)) << error;
    term.TypeOnceShown("\x1b]4;15;#ffffff", "x");
    host.Run([&] {
      pc::Machine& m = pc::Pc();
      pc::Regs r;
      m.Int(0x16, r);
      during = term.Table();
    });
  }
  term.Finish();
  EXPECT_EQ(during[1], 0x0000AAu) << "entry 1 is the emulated blue";
  EXPECT_EQ(during[9], 0x5555FFu);
  EXPECT_EQ(during[14], 0xFFFF55u);
  EXPECT_EQ(term.Table(), std::to_array(FakeTerminal::kUser));
}

TEST(TtyHost, StKeysInKeypadTransmitMode) {
  // st sends Delete as CSI P (F1's form) unless the keypad transmits.
  EXPECT_EQ(RunOn(kSt, "<Delete>").code, 83);
  EXPECT_EQ(RunOn(kSt, "<Insert>").code, 82);
  EXPECT_EQ(RunOn(kSt, "\x1bOP").code, 59) << "F1";
}

TEST(TtyHost, WithoutPaletteAnswersTheTableIsNeverTouched) {
  const RunResult run = RunOn(kNoPalette);
  EXPECT_EQ(run.out.find("\x1b]4;0;rgb"), std::string::npos);
  EXPECT_EQ(run.out.find("\x1b]4;0;#"), std::string::npos);
}

TEST(TtyHost, LinuxConsoleColoursWithoutItsFont) {
  // A pseudo-terminal refuses the console font ioctl: the colours still go
  // through the console's palette escape, and the font stays the user's.
  FakeTerminal term(kNoPalette);
  term.TypeOnceShown("HELLO", "x");
  TtyConfig c = Config(term);
  c.linuxConsole = true;
  ColourMode mode{};
  {
    TtyHost host(c);
    std::string error;
    ASSERT_TRUE(host.Start(error)) << error;
    EXPECT_EQ(RunShowingHello(host), 'x');
    mode = host.Colour();
  }
  const std::string out = term.Finish();
  EXPECT_EQ(mode, ColourMode::Palette16);
  EXPECT_NE(out.find("\x1b]P10000aa"), std::string::npos);
  EXPECT_EQ(out.find("\x1b]4;"), std::string::npos) << "no OSC 4, which the console does not know";
  EXPECT_GT(out.rfind("\x1b]R"), out.find("HELLO")) << "the console's palette reset at the end";
}

TEST(TtyHost, ConsoleFontRefusedOffAVirtualConsole) {
  // The font ioctls are refused on a pseudo-terminal: nothing is saved, so
  // nothing is loaded or put back.
  FakeTerminal term(kNoPalette);
  EXPECT_FALSE(host::term::console_font::Save(term.Slave()));
  EXPECT_FALSE(host::term::console_font::Saved());
  std::array<std::uint8_t, 4096> font{};
  EXPECT_FALSE(host::term::console_font::Load(font));
  host::term::console_font::Restore();
}

TEST(TtyHost, SmallWindowPausesTheProgram) {
  FakeTerminal term(kNoPalette, 70, 20);
  TtyConfig c = Config(term);
  c.signals = true;  // a resize comes as SIGWINCH
  // While the notice shows: Down; a second later the window grows.
  term.TypeOnceShown("larger", "\x1b[B");
  term.ResizeAfter(1'000'000, 80, 25);
  std::uint64_t machineUs = 0, keySeenUs = 0;
  {
    TtyHost host(c);
    std::string error;
    ASSERT_TRUE(host.Start(error)) << error;
    host.Run([&] {
      pc::Machine& m = pc::Pc();
      const std::uint64_t t0 = host.NowUs();
      for (;;) {
        pc::Regs r;
        r.set_ah(1);
        m.Int(0x16, r);  // a key waiting?
        if (!r.zf) break;
        r = {};
        r.set_ah(0x86);
        r.dx = 10'000;  // 10 ms
        m.Int(0x15, r);
      }
      keySeenUs = term.ElapsedUs();
      machineUs = host.NowUs() - t0;
    });
  }
  const std::string out = term.Finish();
  EXPECT_GE(keySeenUs, 1'000'000u) << "the key waited for the window";
  EXPECT_LE(machineUs, 20'000u) << "the system's clock stood still while the notice showed";
  EXPECT_NE(out.find(host::term::SmallWindowNotice(70)), std::string::npos);
}

TEST(TtyHost, BreakKeyEndsAPausedProgram) {
  FakeTerminal term(kNoPalette, 70, 20);
  term.TypeOnceShown("larger", "\x03");
  TtyHost host(Config(term));
  std::string error;
  ASSERT_TRUE(host.Start(error)) << error;
  EXPECT_EQ(host.Run([] {
    pc::Regs r;
    r.set_ah(0x86);
    r.cx = 0x4C;  // a five-second wait
    pc::Pc().Int(0x15, r);
  }),
            255);
  EXPECT_LT(term.ElapsedUs(), 1'000'000u) << "at once, not after the wait";
}

TEST(TtyHost, ATerminalOneRowShortIsAskedForTwentyFiveAndGetsItsSizeBack) {
  // 80x24 is how most terminals open. urxvt takes a size from the program,
  // xterm (without allowWindowOps) does not: it shows the notice, which says
  // how to get 25 rows.
  const struct {
    const Kind& kind;
    bool grows;
  } cases[] = {{kUrxvt, true}, {kMlterm, true}, {kXterm, false}};
  for (const auto& c : cases) {
    FakeTerminal term(c.kind, 80, 24);
    term.TypeOnceShown(c.grows ? "HELLO" : "larger", c.grows ? "x" : "\x03");
    TtyConfig config = Config(term);
    config.signals = true;  // the new size comes as SIGWINCH
    std::pair<int, int> during{};
    int code = 0;
    {
      TtyHost host(config);
      std::string error;
      ASSERT_TRUE(host.Start(error)) << error;
      code = host.Run([&] {
        ShowHello();
        pc::Regs r;
        pc::Pc().Int(0x16, r);
        during = term.Size();
        pc::Pc().Exit(r.al());
      });
    }
    const std::string out = term.Finish();
    const bool notice = out.find(host::term::SmallWindowNotice(80, 24)) != std::string::npos;
    EXPECT_EQ(code, c.grows ? 'x' : 255) << c.kind.name;
    EXPECT_EQ(notice, !c.grows) << c.kind.name;
    if (c.grows) {
      EXPECT_EQ(during, std::make_pair(80, 25)) << c.kind.name;
    }
    EXPECT_EQ(term.Size(), std::make_pair(80, 24)) << c.kind.name << ": the old size back";
  }
  std::string notice = host::term::SmallWindowNotice(80, 24);
  for (std::size_t at; (at = notice.find("\r\n")) != std::string::npos;) notice.replace(at, 2, " ");
  for (const char* how : {"xterm -geometry 80x25", "allowWindowOps", "konsole", "kitty"})
    EXPECT_NE(notice.find(how), std::string::npos) << how;
}

TEST(TtyHost, TheSizeAskedForGoesBackAtASignalAndStaysWhenTheUserResized) {
  {
    FakeTerminal term(kUrxvt, 100, 20);
    TtyConfig config = Config(term);
    config.signals = true;
    TtyHost host(config);
    std::string error;
    ASSERT_TRUE(host.Start(error)) << error;
    host.WaitUntil(host.NowUs() + 100'000, false);
    EXPECT_EQ(term.Size(), std::make_pair(100, 25)) << "as wide as it was, 25 rows";
    host::term::restore::Restore();  // as a fatal signal's handler does
    EXPECT_EQ(term.Size(), std::make_pair(100, 20));
  }
  {
    // Made larger by hand after the program's request: that size stays.
    FakeTerminal term(kUrxvt, 80, 24);
    TtyConfig config = Config(term);
    config.signals = true;
    term.ResizeAfter(50'000, 120, 40);
    TtyHost host(config);
    std::string error;
    ASSERT_TRUE(host.Start(error)) << error;
    host.WaitUntil(host.NowUs() + 100'000, false);
    host.Finish(false);
    EXPECT_EQ(term.Size(), std::make_pair(120, 40));
  }
}

TEST(TtyHost, SmallWindowNoticeWrapsAtWords) {
  for (int cols : {79, 70, 40, 12}) {
    const std::string n = host::term::SmallWindowNotice(cols);
    std::size_t at = 0;
    std::string joined;
    while (at <= n.size()) {
      const std::size_t end = std::min(n.find("\r\n", at), n.size());
      const std::string line = n.substr(at, end - at);
      EXPECT_LE(line.size(), static_cast<std::size_t>(cols)) << line;
      EXPECT_NE(line.front(), ' ');
      EXPECT_NE(line.back(), ' ');
      joined += (joined.empty() ? "" : " ") + line;
      at = end + 2;
    }
    EXPECT_EQ(joined.find("make th "), std::string::npos);
    EXPECT_NE(joined.find("make this one larger"), std::string::npos) << cols;
  }
}

}  // namespace

TEST(TtyHost, SmallWindowNoticeTellsEachTerminalBothTheWidthAndTheHeight) {
  // Each terminal's advice, from its name to the next comma or full stop,
  // must hold every piece: a height alone leaves kitty at 71 columns, and a
  // size it remembers wins over the one asked for.
  const struct {
    const char* terminal;
    std::vector<const char*> pieces;
  } cases[] = {
      {"xterm", {"-geometry 80x25"}},
      {"st", {"-g 80x25"}},
      {"kitty", {"initial_window_width=80c", "initial_window_height=25c", "remember_window_size=no"}},
      {"gnome-terminal", {"--geometry=80x25"}},
      // Konsole takes its profile's size only where it does not remember one.
      {"konsole", {"TerminalColumns=80", "TerminalRows=25", "Remember window size off"}},
  };
  for (const int cols : {80, 79, 60}) {
    std::string notice = host::term::SmallWindowNotice(cols, 24);
    for (std::size_t at; (at = notice.find("\r\n")) != std::string::npos;) notice.replace(at, 2, " ");
    for (const auto& c : cases) {
      const std::size_t start = notice.find(std::string(" ") + c.terminal + " -");
      ASSERT_NE(start, std::string::npos) << c.terminal << " at " << cols << ": " << notice;
      const std::size_t end = notice.find_first_of(",.", start);
      const std::string advice = notice.substr(start + 1, end - start - 1);
      for (const char* piece : c.pieces)
        EXPECT_NE(advice.find(piece), std::string::npos) << c.terminal << ": " << advice << " lacks " << piece;
    }
  }
}
