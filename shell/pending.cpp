// Screens whose own code has not landed yet. Each leaves the screen as its
// caller expects, so the menu keeps working around them.
#include "console/fades.h"
#include "shell/shell.h"

namespace shell {

void MusicMenu() {}

// The menu has faded out and cleared the screen before it calls the editor.
void ApplicationEditor() { console::FadeIn(); }

}  // namespace shell
