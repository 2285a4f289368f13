// The terminal host: the emulated PC shown in the terminal it was started
// from, locally or over SSH.
#pragma once

#include <string>

#include "host/run_options.h"

namespace host::term {

// Why this terminal cannot show the program (standard input or output not a
// terminal, a TERM that cannot place the cursor), or empty when it can.
std::string Unusable();
bool Available();

// Sets the terminal up, runs options.entry on a machine shown there (with
// sound through the audio device when options.sound and one opens), gives
// the terminal back as it was, and returns the program's exit code.
int Run(const host::RunOptions& options);

}  // namespace host::term
