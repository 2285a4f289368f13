// The start-up report, in the whole program on the headless host and line by
// line: its texts and their order, the probes as the machine answers them,
// the SoundBlaster handshake's tries, and the progress bar.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/console.h"
#include "detect/cpu_identification.h"
#include "detect/detect.h"
#include "pc/cp437.h"
#include "shell/shell.h"
#include "support/system_fixture.h"

namespace {

using host::HeadlessHost;
using pc::operator""_cp;
using pc::PcKey;
using testing_support::SystemTest;

// A processor the test names, so the report reads the same everywhere. It
// notes what the screen showed when the clock was asked for.
class FixedCpu final : public detect::CpuIdentification {
 public:
  std::string CpuNameText() override {
    calls += "name ";
    return "Test CPU 486DX4";
  }
  std::uint16_t CpuClockMhz() override {
    calls += "clock ";
    const std::uint8_t* mem = pc::Pc().Segment(0xB800);
    const int row = console::CursorRow();
    for (int c = 0; c < 80; ++c) rowWhileMeasuring += static_cast<char>(mem[2 * (80 * (row - 1) + c)]);
    return 100;
  }
  std::string FpuNameText() override {
    calls += "fpu ";
    return "integrated x87 FPU";
  }
  bool WeitekPresent() override {
    calls += "weitek";
    return weitek;
  }
  std::string calls, rowWhileMeasuring;
  bool weitek = false;
};

HeadlessHost::Options Fitted(bool sound, bool vesa = false) {
  HeadlessHost::Options o;
  o.sound = sound;
  o.vesa = vesa;
  o.date = pc::Date{2024, 2, 29, 4};
  return o;
}

std::string Trim(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

std::string Cp(std::string_view utf8) { return pc::FromUtf8(utf8); }

class Report : public SystemTest {
 protected:
  explicit Report(HeadlessHost::Options o = Fitted(false)) : SystemTest(o) {
    detect::UseCpuIdentification(&cpu);
  }
  ~Report() override { detect::UseCpuIdentification(nullptr); }

  // Runs the program until it waits at the title, keeping the report as the
  // screen showed it last, before the title replaced it.
  std::vector<std::string> RunAndReadReport() {
    auto shown = std::make_unique<pc::DisplayState>();
    const std::string last = Cp("Entering final initialization");
    host.onFrame = [&](std::uint64_t, const pc::DisplayState& s) {
      std::string text;
      for (std::size_t i = 0; i < 4000; i += 2) text += static_cast<char>(s.mem[i]);
      if (text.find(last) != std::string::npos) *shown = s;
    };
    EXPECT_THROW(pc::RunProgram(M(), shell::MainSequence), host::ScriptExhausted);
    std::vector<std::string> rows;
    for (int row = 0; row < 25; ++row) {
      std::string text;
      for (int c = 0; c < 80; ++c) text += static_cast<char>(shown->mem[static_cast<std::size_t>(2 * (80 * row + c))]);
      rows.push_back(Trim(text));
    }
    reportAttr = [copy = *shown](int col, int row) {
      return copy.mem[static_cast<std::size_t>(2 * (80 * (row - 1) + col - 1) + 1)];
    };
    return rows;
  }

  FixedCpu cpu;
  std::function<std::uint8_t(int, int)> reportAttr;
};

const std::string kBar = "[" + std::string(78, '.') + "]";

std::vector<std::string> ExpectedReport(bool vesa, bool soundBlaster) {
  return {
      "C:\\QUORVANE>vorlisk2",
      Cp("■ Entering auto-detection phase"),
      "",
      Cp("■ Running on Thursday, February 29, 2024"),
      Cp("■ Windows is not running"),
      Cp(vesa ? "■ VESA driver detected" : "■ No VESA driver detected"),
      Cp(soundBlaster ? "■ SoundBlaster detected" : "■ No SoundBlaster detected"),
      Cp("■ CPU: Test CPU 486DX4, 100MHz"),
      Cp("■ Math unit: integrated x87 FPU"),
      "",
      Cp("■ Auto-detection phase complete"),
      "",
      Cp("■ Entering final initialization"),
      kBar,
  };
}

struct ReportCase {
  const char* name;
  bool sound, vesa;
  friend void PrintTo(const ReportCase& c, std::ostream* os) { *os << c.name; }
};

class ReportLines : public Report, public ::testing::WithParamInterface<ReportCase> {
 protected:
  ReportLines() : Report(Fitted(GetParam().sound, GetParam().vesa)) {}
};

TEST_P(ReportLines, AreInOrderUnderThePrompt) {
  const auto rows = RunAndReadReport();
  const auto want = ExpectedReport(GetParam().vesa, GetParam().sound);
  for (std::size_t i = 0; i < want.size(); ++i) EXPECT_EQ(rows[i], want[i]) << "row " << i + 1;
  for (std::size_t i = want.size(); i < rows.size(); ++i) EXPECT_EQ(rows[i], "") << "row " << i + 1;
  EXPECT_EQ(detect::SoundBlasterPresent, GetParam().sound);
}

INSTANTIATE_TEST_SUITE_P(Detect, ReportLines,
                         ::testing::Values(ReportCase{"NoAudioDevice", false, false},
                                           ReportCase{"AudioDevice", true, false},
                                           ReportCase{"WindowWithVesa", true, true}),
                         [](const auto& p) { return std::string(p.param.name); });

TEST_F(Report, ColoursTheSquaresDarkGreyAndTheHeadingsWhite) {
  RunAndReadReport();
  EXPECT_EQ(reportAttr(1, 2), 0x08) << "■";
  EXPECT_EQ(reportAttr(3, 2), 0x0F) << "heading";
  EXPECT_EQ(reportAttr(3, 4), 0x07) << "report line";
  EXPECT_EQ(reportAttr(1, 14), 0x08) << "[";
  EXPECT_EQ(reportAttr(2, 14), 0x07) << "dots";
  EXPECT_EQ(reportAttr(80, 14), 0x08) << "]";
}

TEST_F(Report, ThePartsOfTheCpuLineComeInTheirOrderTheNameFirstOnScreen) {
  RunAndReadReport();
  EXPECT_EQ(cpu.calls, "name clock fpu weitek");
  EXPECT_EQ(Trim(cpu.rowWhileMeasuring), Cp("■ CPU: Test CPU 486DX4,"));
}

TEST_F(Report, AWeitekGetsItsSuffix) {
  cpu.weitek = true;
  const auto rows = RunAndReadReport();
  EXPECT_EQ(rows[8], Cp("■ Math unit: integrated x87 FPU and weitek coprocessor"));
}

TEST_F(Report, ABarStartedOnTheLastRowEndsOnRow24AfterTheScroll) {
  // The prompt the program starts from stands on the last row.
  pc::Regs r;
  r.ax = 0x0200;
  r.dx = 24 << 8;
  M().Int(0x10, r);
  const auto rows = RunAndReadReport();
  EXPECT_EQ(rows[23], kBar);
  EXPECT_EQ(rows[24], "");
  EXPECT_EQ(rows[22], Cp("■ Entering final initialization"));
  EXPECT_EQ(rows[10], "C:\\QUORVANE>vorlisk2") << "scrolled up with the rest";
  EXPECT_EQ(rows[13], Cp("■ Running on Thursday, February 29, 2024"));
  EXPECT_EQ(reportAttr(2, 24), 0x07);
}

TEST_F(Report, BreakDuringTheReportEndsWithCaretCAnd255) {
  host.Key(pc::Ctrl(PcKey::C), 300'000);  // while the bar fills
  EXPECT_EQ(pc::RunProgram(M(), shell::MainSequence), 255);
  bool caret = false;
  for (int row = 1; row <= 25; ++row) caret = caret || Row(row).find("^C") != std::string::npos;
  EXPECT_TRUE(caret);
  EXPECT_EQ(Row(1, 1, 20), "C:\\QUORVANE>vorlisk2") << "the report stays, no exit effects";
}

// This computer's own library on the headless host: the report, clock
// included, is the same every run, so its screenshots never change.
TEST(HeadlessReport, IsTheSameEveryRun) {
  std::vector<std::string> cells[2], rows[2];
  for (int run = 0; run < 2; ++run) {
    HeadlessHost h;
    pc::BindMachine(&h.Machine());
    shell::ResetSystem();
    detect::UseCpuIdentification(nullptr);
    std::string report;  // the last frame with the bar's closing bracket on row 14
    h.onFrame = [&](std::uint64_t, const pc::DisplayState& s) {
      if (s.mem[2 * (80 * 13 + 79)] == ']') report.assign(s.mem.begin(), s.mem.begin() + 4000);
    };
    EXPECT_THROW(pc::RunProgram(h.Machine(), shell::MainSequence), host::ScriptExhausted);
    ASSERT_FALSE(report.empty()) << "no frame showed the whole report";
    for (std::size_t row = 0; row < 25; ++row) {
      cells[run].push_back(report.substr(160 * row, 160));
      std::string text;
      for (std::size_t c = 0; c < 80; ++c) text += report[160 * row + 2 * c];
      rows[run].push_back(Trim(text));
    }
  }
  EXPECT_EQ(rows[0], rows[1]);
  EXPECT_TRUE(cells[0] == cells[1]) << "the same characters in other colours";
  EXPECT_EQ(rows[0][7].substr(rows[0][7].size() - 8), ", " + std::to_string(HeadlessHost::kFixedClockMhz) + "MHz")
      << rows[0][7];
}

// ---------------------------------------------------------------- the probes one by one

struct TriesCase {
  const char* name;
  bool audio;
  std::vector<std::pair<std::uint16_t, std::uint32_t>> resets;  // base port, handshakes begun
  bool found;
  friend void PrintTo(const TriesCase& c, std::ostream* os) { *os << c.name; }
};

class SoundBlasterProbe : public SystemTest, public ::testing::WithParamInterface<TriesCase> {
 protected:
  SoundBlasterProbe() : SystemTest(Fitted(GetParam().audio)) {}
};

TEST_P(SoundBlasterProbe, TriesTenTimesAtEachBasePort) {
  detect::ProbeSoundBlaster();
  EXPECT_EQ(detect::SoundBlasterPresent, GetParam().found);
  for (auto [base, count] : GetParam().resets) EXPECT_EQ(M().Audio().DspResets(base), count) << std::hex << base;
}

INSTANTIATE_TEST_SUITE_P(
    Detect, SoundBlasterProbe,
    ::testing::Values(TriesCase{"NoCardSixtyTries",
                                false,
                                {{0x200, 0},
                                 {0x210, 10},
                                 {0x220, 10},
                                 {0x230, 10},
                                 {0x240, 10},
                                 {0x250, 10},
                                 {0x260, 10},
                                 {0x270, 0}},
                                false},
                      TriesCase{"CardAt220hAfterTenTriesAt210h", true, {{0x210, 10}, {0x220, 1}, {0x230, 0}}, true}),
    [](const auto& p) { return std::string(p.param.name); });

struct WindowsLinesCase {
  const char* name;
  pc::WindowsAnswer windows;
  std::vector<const char*> lines;
  friend void PrintTo(const WindowsLinesCase& c, std::ostream* os) { *os << c.name; }
};

class WindowsLines : public SystemTest, public ::testing::WithParamInterface<WindowsLinesCase> {
 protected:
  static HeadlessHost::Options With(pc::WindowsAnswer w) {
    HeadlessHost::Options o = Fitted(false);
    o.windows = w;
    return o;
  }
  WindowsLines() : SystemTest(With(GetParam().windows)) { detect::UseCpuIdentification(&cpu); }
  ~WindowsLines() override { detect::UseCpuIdentification(nullptr); }
  FixedCpu cpu;
};

TEST_P(WindowsLines, FollowTheDateLine) {
  console::ClearScreen();
  detect::ReportHardware();
  const auto& want = GetParam().lines;
  for (std::size_t i = 0; i < want.size(); ++i) EXPECT_EQ(Trim(Row(static_cast<int>(i) + 2)), Cp(want[i]));
  EXPECT_EQ(Trim(Row(static_cast<int>(want.size()) + 2)), Cp("■ No VESA driver detected"));
}

INSTANTIATE_TEST_SUITE_P(
    Detect, WindowsLines,
    ::testing::Values(
        WindowsLinesCase{"NotRunningIsOneLine", {}, {"■ Windows is not running"}},
        WindowsLinesCase{"Version310Standard",
                         {3, 10, 2},
                         {"■ Windows running... [Version 3.10]", "■ Windows Running Mode: Standard"}},
        WindowsLinesCase{"Version310Enhanced",
                         {3, 10, 3},
                         {"■ Windows running... [Version 3.10]", "■ Windows Running Mode: Enhanced"}},
        WindowsLinesCase{"Windows95",
                         {4, 0, 3},
                         {"■ Windows 95 running... [Version 4.0]", "■ Windows Running Mode: Enhanced"}},
        WindowsLinesCase{"RealModeHasNoModeNumber",
                         {3, 0, 1},
                         {"■ Windows running... [Version 3.0]", "■ Windows Running Mode:"}}),
    [](const auto& p) { return std::string(p.param.name); });

class Bar : public SystemTest {
 protected:
  static HeadlessHost::Options At(std::uint64_t timeOfDayUs) {
    HeadlessHost::Options o;
    o.timeOfDayUs = timeOfDayUs;
    return o;
  }
  explicit Bar(std::uint64_t timeOfDayUs = 0) : SystemTest(At(timeOfDayUs)) {}

  // The time the bar waits in all, and the dots it drew on row 5.
  std::uint64_t DrawOnRow5() {
    console::MoveCursor(7, 5);
    const std::uint64_t start = host.NowUs();
    detect::ProgressBar();
    return host.NowUs() - start;
  }
};

TEST_F(Bar, HasItsDotsBetweenTheBracketsAndWaitsUpTo24MsEach) {
  const std::uint64_t waited = DrawOnRow5();
  EXPECT_EQ(Row(5), kBar);
  EXPECT_EQ(console::CursorRow(), 5);
  EXPECT_EQ(console::CursorColumn(), 80) << "behind the last dot";
  EXPECT_EQ(console::TextAttr & 0x0F, 7);
  EXPECT_LE(waited, 78u * 24'000u);
  EXPECT_GT(waited, 78u * 4'000u) << "random waits of 0-24 ms average 12";
}

TEST(BarSeed, TheWaitsDependOnTheClock) {
  // Two runs a hundredth of a second apart in the day wait differently.
  std::vector<std::uint64_t> waits;
  for (std::uint64_t timeOfDay : {36'000'000'000ull, 36'000'010'000ull, 36'000'000'000ull}) {
    HeadlessHost::Options o;
    o.timeOfDayUs = timeOfDay;
    HeadlessHost h(o);
    pc::BindMachine(&h.Machine());
    shell::ResetSystem();
    const std::uint64_t start = h.NowUs();
    detect::ProgressBar();
    waits.push_back(h.NowUs() - start);
  }
  EXPECT_NE(waits[0], waits[1]);
  EXPECT_EQ(waits[0], waits[2]) << "the same clock, the same waits";
}

}  // namespace
