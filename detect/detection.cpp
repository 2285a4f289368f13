#include <array>
#include <random>
#include <string>

#include "console/console.h"
#include "detect/cpu_identification.h"
#include "detect/detect.h"
#include "pc/cp437.h"
#include "pc/pc.h"

namespace detect {

using namespace console;
using pc::operator""_cp;

bool SoundBlasterPresent = false;

namespace {

constexpr std::array<const char*, 7> kDayNames = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                                  "Thursday", "Friday", "Saturday"};
constexpr std::array<const char*, 12> kMonthNames = {"January", "February", "March",     "April",
                                                     "May",     "June",     "July",      "August",
                                                     "September", "October", "November", "December"};
constexpr std::array<const char*, 4> kModeNames = {"", "Real", "Standard", "Enhanced"};
constexpr std::string_view kWeitekSuffix = " and weitek coprocessor";

// Named constants rather than temporaries: clang 14 crashes on a string
// declared straight from one of these literals.
constexpr auto kEntering = "|08■|15 Entering auto-detection phase"_cp;
constexpr auto kComplete = "|08■|15 Auto-detection phase complete"_cp;
constexpr auto kFinal = "|08■|15 Entering final initialization"_cp;
constexpr auto kRunningOn = "|08■|07 Running on "_cp;
constexpr auto kWindowsRunning = "|08■|07 Windows running... |08[|07Version "_cp;
constexpr auto kWindows95Running = "|08■|07 Windows 95 running... |08[|07Version "_cp;
constexpr auto kWindowsMode = "|08■|07 Windows Running Mode: "_cp;
constexpr auto kWindowsNotRunning = "|08■|07 Windows is not running"_cp;
constexpr auto kVesa = "|08■|07 VESA driver detected"_cp;
constexpr auto kNoVesa = "|08■|07 No VESA driver detected"_cp;
constexpr auto kSoundBlaster = "|08■|07 SoundBlaster detected"_cp;
constexpr auto kNoSoundBlaster = "|08■|07 No SoundBlaster detected"_cp;
constexpr auto kCpu = "|08■|07 CPU: "_cp;
constexpr auto kMathUnit = "|08■|07 Math unit: "_cp;

pc::Regs Call(std::uint8_t vector, std::uint16_t ax) {
  pc::Regs r;
  r.ax = ax;
  pc::Pc().Int(vector, r);
  return r;
}

void PrintLine(std::string_view text) {
  WritePiped(text);
  LineEnd();
}

// The seed: hundredths of a second since midnight by the DOS clock.
std::uint32_t ClockSeed() {
  const pc::Regs r = Call(0x21, 0x2C00);
  return ((r.ch() * 60u + r.cl()) * 60u + r.dh()) * 100u + r.dl();
}

}  // namespace

void ResetDetect() { SoundBlasterPresent = false; }

void DetectionPhase() {
  HideCursor();
  PrintLine(kEntering);
  LineEnd();
  ReportHardware();
  LineEnd();
  PrintLine(kComplete);
  LineEnd();
  PrintLine(kFinal);
  ProgressBar();
}

void ReportHardware() {
  ReportDate();

  if (WindowsRunning()) {
    const WindowsVersionNumber v = WindowsVersion();
    WritePiped(v.major < 4 ? kWindowsRunning.view() : kWindows95Running.view());
    WritePiped(std::to_string(v.major) + "|08.|07" + std::to_string(v.minor) + "|08]|07");
    LineEnd();
    const std::uint8_t mode = WindowsMode();
    std::string line(kWindowsMode.view());
    line += mode < kModeNames.size() ? kModeNames[mode] : "";
    PrintLine(line);
  } else {
    PrintLine(kWindowsNotRunning);
  }

  PrintLine(VesaPresent() ? kVesa.view() : kNoVesa.view());

  ProbeSoundBlaster();
  PrintLine(SoundBlasterPresent ? kSoundBlaster.view() : kNoSoundBlaster.view());

  // The name is on the screen while the clock is measured.
  std::string cpu(kCpu.view());
  cpu += CpuNameText();
  cpu += ", ";
  WritePiped(cpu);
  WriteText(std::to_string(CpuClockMhz()));
  WriteText("MHz");
  LineEnd();

  std::string fpu(kMathUnit.view());
  fpu += FpuNameText();
  if (WeitekPresent()) fpu += kWeitekSuffix;
  PrintLine(fpu);
}

void ReportDate() {
  const pc::Regs r = Call(0x21, 0x2A00);
  const unsigned weekday = r.al(), month = r.dh();
  std::string date(kRunningOn.view());
  date += weekday < kDayNames.size() ? kDayNames[weekday] : "";
  date += ", ";
  date += month >= 1 && month <= 12 ? kMonthNames[month - 1] : "";
  date += " " + std::to_string(r.dl()) + ", " + std::to_string(r.cx);
  PrintLine(date);
}

bool WindowsRunning() {
  if (Call(0x2F, 0x4680).ax == 0) return true;
  const std::uint8_t al = Call(0x2F, 0x1600).al();
  return al != 0x00 && al != 0x80;
}

WindowsVersionNumber WindowsVersion() {
  const pc::Regs r = Call(0x2F, 0x1600);
  switch (r.al()) {
    case 0x00:
    case 0x80:
    case 0x01:
    case 0xFF: {
      // No version here: Windows 3.1 and later in standard mode give it
      // through 160Ah. Otherwise only Windows 3.0 in real or standard mode
      // (found through 4680h) or Windows/386 2.x (01h, FFh) is running.
      const pc::Regs v = Call(0x2F, 0x160A);
      if (v.ax == 0) return {v.bh(), v.bl()};
      return r.al() == 0x00 || r.al() == 0x80 ? WindowsVersionNumber{3, 0} : WindowsVersionNumber{2, 0};
    }
    default: return {r.al(), r.ah()};
  }
}

std::uint8_t WindowsMode() {
  const pc::Regs r = Call(0x2F, 0x160A);
  return r.ax == 0 ? r.cl() : 0;
}

bool VesaPresent() {
  std::array<std::uint8_t, 512> info{};
  pc::Regs r;
  r.ax = 0x4F00;
  r.buffer = info.data();  // ES:DI
  pc::Pc().Int(0x10, r);
  return r.al() == 0x4F;
}

void ProbeSoundBlaster() {
  pc::Machine& m = pc::Pc();
  std::uint16_t port = 0x210;
  int triesLeft = 10;
  bool found = false;
  while (port <= 0x260 && !found) {
    m.Out(static_cast<std::uint16_t>(port + 0x06), 1);
    m.Out(static_cast<std::uint16_t>(port + 0x06), 0);
    bool ready = false;
    for (int i = 0; i < 50 && !ready; ++i) ready = (m.In(static_cast<std::uint16_t>(port + 0x0E)) & 0x80) != 0;
    if (ready && m.In(static_cast<std::uint16_t>(port + 0x0A)) == 0xAA) {
      found = true;
    } else if (--triesLeft == 0) {
      triesLeft = 10;
      port = static_cast<std::uint16_t>(port + 0x10);
    }
  }
  SoundBlasterPresent = found;
}

void ProgressBar() {
  SetForeground(8);
  MoveCursor(1, CursorRow());
  WriteText('[');
  MoveCursor(80, CursorRow());
  WriteText(']');
  const int row = CursorRow() - 1;
  std::minstd_rand random(ClockSeed());
  std::uniform_int_distribution<int> pause(0, 24);
  SetForeground(7);
  for (int column = 2; column <= 79; ++column) {
    MoveCursor(column, row);
    WriteText('.');
    WaitMs(static_cast<std::uint16_t>(pause(random)));
  }
}

}  // namespace detect
