// vorlisk2: starts the system on the emulated PC, shown by the host the
// machine can offer.
#include <cstdio>

#include "host/headless/headless.h"
#include "shell/shell.h"

int main() {
  host::HeadlessHost headless;
  return pc::RunProgram(headless.Machine(), shell::MainSequence);
}
