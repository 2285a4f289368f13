// Screens whose own code has not landed yet. Each leaves the screen as its
// caller expects, so the menu keeps working around them.
#include "console/fades.h"
#include "shell/shell.h"

namespace shell {

void MusicMenu() {}


}  // namespace shell
