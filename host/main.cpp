// vorlisk2: starts the system on the emulated PC, shown in a window when a
// display is at hand, else in the terminal.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "host/common/host_common.h"
#include "host/run_options.h"
#include "shell/shell.h"
#include "form/application_editor.h"
#include "console/version.h"
#if VORLISK_HAVE_SDL
#include "host/sdl/sdl_host.h"
#endif
#if VORLISK_HAVE_TERM
#include "host/term/term_host.h"
#endif

namespace {

constexpr const char* kUsageLine = "usage: vorlisk2 [--window | --terminal] [--no-sound] [--verbose]\n";
constexpr const char* kUsageText =
    "\n"
    "Vorlisk/2, the Quorvane application generator, on an emulated PC.\n"
    "\n"
    "  --window     show it in a window (needs a display)\n"
    "  --terminal   show it in this terminal\n"
    "  --no-sound   run as if no SoundBlaster were fitted\n"
    "  --verbose    say on stderr how the window is drawn\n"
    "  --help       show this text\n"
    "  --version    show the version\n";

enum class Choice { Any, Window, Terminal };

bool WindowPossible() {
#if VORLISK_HAVE_SDL
  return host::sdl::DisplayAvailable();
#else
  return false;
#endif
}

// Why the terminal cannot show the program, or empty when it can.
std::string TerminalUnusable() {
#if VORLISK_HAVE_TERM
  return host::term::Unusable();
#else
  return "this build has no terminal host";
#endif
}

}  // namespace

int main(int argc, char** argv) {
  host::OpenStandardDescriptors();
  Choice choice = Choice::Any;
  bool both = false;
  host::RunOptions options;
  options.entry = shell::MainSequence;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--window") {
      both = both || choice == Choice::Terminal;
      choice = Choice::Window;
    } else if (arg == "--terminal") {
      both = both || choice == Choice::Window;
      choice = Choice::Terminal;
    } else if (arg == "--no-sound") {
      options.sound = false;
    } else if (arg == "--verbose") {
      options.verbose = true;
    } else if (arg == "--help" || arg == "--version") {
      const std::string text = arg == "--help" ? std::string(kUsageLine) + kUsageText : std::string(console::kVersion) + "\n";
      if (host::WriteStandardOutput(text)) return 0;
      host::WriteStandardError("vorlisk2: cannot write to standard output: " + std::string(std::strerror(errno)) + "\n");
      return 2;
    } else {
      host::WriteStandardError("vorlisk2: unknown option '" + std::string(arg) + "' (try --help)\n");
      return 2;
    }
  }

  // Nothing typed is lost: a save the folder refuses is kept in the data folder.
  host::KeepRefusedSaves(host::UserDataFolder(), form::ApplicationFor);
  if (both) {
    host::WriteStandardError(std::string("vorlisk2: --window and --terminal exclude each other\n") + kUsageLine);
    return 2;
  }
  if (choice != Choice::Terminal && WindowPossible()) {
#if VORLISK_HAVE_SDL
    options.keepLastScreen = true;
    return host::sdl::Run(options);
#endif
  }
#if VORLISK_HAVE_SDL
  // A display that is there and says nothing is not passed over for the
  // terminal: the user meant it.
  if (choice != Choice::Terminal && host::sdl::DisplaySilent()) {
    host::WriteStandardError("vorlisk2: " + host::sdl::DisplayProblem() + "\n");
    return 2;
  }
#endif
  if (choice == Choice::Window) {
#if VORLISK_HAVE_SDL
    const std::string& why = host::sdl::DisplayProblem();
    host::WriteStandardError(why.empty() ? std::string("vorlisk2: no display to open a window on (is DISPLAY set?)\n")
                                         : "vorlisk2: no display to open a window on: " + why + "\n");
#else
    host::WriteStandardError("vorlisk2: --window: this build has no window host (built without SDL2)\n");
#endif
    return 2;
  }
  const std::string unusable = TerminalUnusable();
  if (unusable.empty()) {
#if VORLISK_HAVE_TERM
    return host::term::Run(options);
#endif
  }
  if (choice == Choice::Terminal) {
    host::WriteStandardError("vorlisk2: --terminal: " + unusable + "\n");
    return 2;
  }
  host::WriteStandardError("vorlisk2: no display to open a window on, and " + unusable + "\n");
  return 2;
}
