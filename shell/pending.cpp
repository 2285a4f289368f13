// Screens whose own code has not landed yet. Each leaves the screen as its
// caller expects, so the menu keeps working around them.
#include "console/console.h"
#include "console/display.h"
#include "console/fades.h"
#include "shell/shell.h"

namespace shell {

void InfoPages() {}
void HelpPage() {}
void HiddenCredits() {}

// The menu has faded out and cleared the screen before it calls the editor.
void ApplicationEditor() { console::FadeIn(); }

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
