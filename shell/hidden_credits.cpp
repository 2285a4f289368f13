// The credits behind the hidden key sequence: the menu scrolls up out of
// view, the credits page is put behind it and scrolls down into view.
#include "console/console.h"
#include "console/display.h"
#include "console/images.h"
#include "shell/animations.h"
#include "shell/shell.h"

namespace shell {

using namespace console;

namespace {
constexpr std::uint16_t kScreenScanLines = 400;
constexpr std::uint16_t kScrollStep = 4;
}  // namespace

void RollCredits() {
  std::uint16_t p = 0;
  ScrollToScanLine(p);
  do {
    p = static_cast<std::uint16_t>(p + kScrollStep);
    ScrollToScanLine(p);
  } while (p != kScreenScanLines);
  // Out of view now: the whole text memory is wiped behind the page.
  ShowCreditsPage();
  do {
    p = static_cast<std::uint16_t>(p - kScrollStep);
    ScrollToScanLine(p);
  } while (p != 0);
}

void HiddenCredits() {
  HideCursor();
  RollCredits();
  GetKey();
  ReturnToMenu();
}

}  // namespace shell
