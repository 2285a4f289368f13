// Leaving the program in two acts: the menu picture falls away from the
// farewell picture, then the ordinary text mode comes back with a credit
// line that sinks into place and a slogan that runs in below it.
#include <algorithm>
#include <cmath>
#include <numbers>

#include <string>

#include "console/console.h"
#include "console/display.h"
#include "console/images.h"
#include "pc/cp437.h"
#include "shell/animations.h"
#include "shell/shell.h"
#include "console/version.h"

namespace shell {

using namespace console;
using pc::operator""_cp;

namespace {
constexpr auto kSlogan = "      ■ Ink and Light Beyond the Borders ■                         "_cp;
static_assert(kSlogan.size() == 67);

constexpr int kFallSteps = 400;
constexpr std::uint16_t kScanLines = 400;
// The farewell picture waits at cell 4000 while the menu falls off it.
constexpr std::uint16_t kFarewellCell = 4000;

// The split line of fall step i: down the screen on a swing.
std::uint16_t FallSplitLine(int i) {
  const int angle = i < 360 ? i : i - 360;
  // 3.1416 rather than pi: at 90 and 270 degrees the swing is 99, not 100.
  const int line = i + static_cast<int>(std::trunc(100.0 * std::sin(angle * 3.1416 / 180.0)));
  return static_cast<std::uint16_t>(std::clamp(line, 0, static_cast<int>(kScanLines)));
}
}  // namespace

const Marquee ClosingMarquee{3, 1, 80, 7, kSlogan.view()};

void FallAway() {
  for (int i = 0; i < kFallSteps; ++i) {
    SetLineCompare(FallSplitLine(i));
    WaitMs(2);
  }
}

void SinkCreditLine() {
  for (int i = 20; i <= 45; ++i) {
    SetPresetRowScan(static_cast<std::uint8_t>(8 + std::lround(7.0 * std::sin(i * std::numbers::pi / 32.0))));
    WaitRetrace();
  }
}

void RunMarquee(const Marquee& marquee) {
  std::uint8_t* row = TextScreen() + 2 * kScreenCols * (marquee.row - 1);
  std::uint8_t* first = row + 2 * (marquee.firstColumn - 1);
  std::uint8_t* last = row + 2 * (marquee.lastColumn - 1);
  std::size_t p = 0;
  for (std::size_t step = 0; step < marquee.text.size(); ++step) {
    WaitRetrace();
    std::copy(first + 2, last + 2, first);
    last[0] = static_cast<std::uint8_t>(marquee.text[p]);
    last[1] = marquee.attribute;
    p = (p + 1) % marquee.text.size();
  }
}

void ExitPicture() {
  HideCursor();
  // Split at the top scan line: the page shows below it, and above it the
  // display starts at the farewell picture.
  SetLineCompare(0);
  SetStartAddress(kFarewellCell);
  ShowImage(ExitImage, 2 * kFarewellCell);
  ShowImage(MenuExitImage);
  FallAway();
  GetKey();
  SetStartAddress(0);
  ShowImage(ExitImage);
}

void ClosingScreen() {
  HideCursor();
  WaitMs(100);
  const std::uint8_t saved = ScreenOff();
  WaitMs(4);
  ResetTextMode();
  HideCursor();
  ScreenOn(saved);
  HideCursor();
  WaitMs(200);

  HideCursor();
  // Named first: clang 14 crashes on a string built straight from a literal.
  static constexpr auto kCreditFront = "     |08[|15Vorlisk|07/|152 |07v|15"_cp;
  static constexpr auto kCreditBack = "|08]|07   |08■|07   Coded By "_cp;
  std::string credit(kCreditFront.view());
  credit += kVersion;
  credit += kCreditBack.view();
  WritePiped(credit);
  WritePiped("|09Pellmar|07"_cp);
  HideCursor();
  SinkCreditLine();
  LineEnd();
  WaitMs(50);

  RunMarquee(ClosingMarquee);
  FlushKeys();
  SetForeground(7);
  SetBackground(0);
  ShowCursor();
  // The command prompt comes below the slogan.
  LineEnd();
  LineEnd();
}

}  // namespace shell
