// Screens whose own code has not landed yet. Each leaves the screen as its
// caller expects, so the menu keeps working around them.
#include "console/console.h"
#include "console/display.h"
#include "console/fades.h"
#include "shell/shell.h"

namespace shell {

void InfoPages() {}
void HelpPage() {}
void MusicMenu() {}
void HiddenCredits() {}

void ExitPicture() {}

void ClosingScreen() {
  console::HideCursor();
  console::WaitMs(100);
  const std::uint8_t saved = console::ScreenOff();
  console::WaitMs(4);
  console::ResetTextMode();
  console::HideCursor();
  console::ScreenOn(saved);
  console::HideCursor();
}

}  // namespace shell
