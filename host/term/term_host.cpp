/*
 * Checks that standard input and output are terminals that can be used, and runs the program on a
 * TtyHost built on them.
 */
#include "host/term/term_host.h"

#include <unistd.h>

#include <cstdio>
#include <string>

#include "host/term/tty_host.h"

namespace host::term {

std::string Unusable() {
  if (!::isatty(STDIN_FILENO)) return "standard input is not a terminal";
  if (!::isatty(STDOUT_FILENO)) return "standard output is not a terminal";
  return TtyConfig::FromEnvironment().unusable;
}

bool Available() { return Unusable().empty(); }

int Run(const host::RunOptions& options) {
  TtyConfig config = TtyConfig::FromEnvironment();
  config.inFd = STDIN_FILENO;
  config.outFd = STDOUT_FILENO;
  config.sound = options.sound;
  TtyHost tty(config);
  std::string error;
  // When Start fails, the entry is never called and the exit code is 2.
  if (!tty.Start(error)) {
    std::fprintf(stderr, "vorlisk2: %s\n", error.c_str());
    return 2;
  }
  return tty.Run(options.entry);
}

}  // namespace host::term
