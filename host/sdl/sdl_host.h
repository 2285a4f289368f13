// The window host: the emulated PC's 720x400 frame in a window, its sound
// through the audio device, its keyboard from the window's key events.
#pragma once

#include <string>

#include "host/run_options.h"

namespace host::sdl {

// A display can be opened: DISPLAY or WAYLAND_DISPLAY is set and SDL's
// video starts on a driver that shows something. When it can, the
// connection stays open for Run, which is to follow.
bool DisplayAvailable();
// After DisplayAvailable() said no: whether the X display took the
// connection and gave no answer in time (VORLISK_DISPLAY_WAIT_MS, 10 s by
// default), and what was wrong, naming the display ("" when none was set).
bool DisplaySilent();
const std::string& DisplayProblem();
void ReleaseDisplay();

// Opens the window, runs options.entry on a machine shown in it, and returns
// the program's exit code.
int Run(const host::RunOptions& options);

}  // namespace host::sdl
