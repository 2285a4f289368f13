// The start-up report: the date, Windows, VESA, the SoundBlaster probe, the
// processor and its maths unit, and the dotted progress bar. Only the probe
// leaves a result behind: SoundBlasterPresent decides whether there is music.
#pragma once

#include <cstdint>

namespace detect {

// Set by ProbeSoundBlaster; false until it has run.
extern bool SoundBlasterPresent;

// This subsystem's state as at program start.
void ResetDetect();

// Prints the whole report and the progress bar; sets SoundBlasterPresent.
// Leaves the cursor hidden.
void DetectionPhase();
// The lines from the date to the maths unit.
void ReportHardware();
void ReportDate();

bool WindowsRunning();
struct WindowsVersionNumber {
  std::uint8_t major = 0, minor = 0;
};
WindowsVersionNumber WindowsVersion();
std::uint8_t WindowsMode();
bool VesaPresent();
void ProbeSoundBlaster();

// The bar of 78 dots on the cursor's row, drawn at random pace.
void ProgressBar();

}  // namespace detect
