#include "host/term/term_host.h"

#include <unistd.h>

#include <cstdio>
#include <string>

#include "host/term/tty_host.h"

namespace host::term {

bool Available() { return ::isatty(STDIN_FILENO) && ::isatty(STDOUT_FILENO); }

int Run(const host::RunOptions& options) {
  TtyConfig config = TtyConfig::FromEnvironment();
  config.inFd = STDIN_FILENO;
  config.outFd = STDOUT_FILENO;
  config.sound = options.sound;
  TtyHost tty(config);
  std::string error;
  if (!tty.Start(error)) {
    std::fprintf(stderr, "vorlisk2: %s\n", error.c_str());
    return 2;
  }
  return tty.Run(options.entry);
}

}  // namespace host::term
