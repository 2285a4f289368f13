#include "shell/shell.h"

namespace shell {
void MainSequence() {}
}  // namespace shell
