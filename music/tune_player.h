// TunePlayer: plays RAD version 1 modules on the machine's FM chip in the
// background, advanced from the timer interrupt at the rate the module asks
// for and looping for ever. The player is AdLib's RAD replayer of the AdPlug
// library; the timer interrupt is the machine's Sound::SetTimerHandler, which
// runs on the audio thread and reaches the chip only through the bus it is
// given. The system calls these from its own thread only.
#pragma once

#include <cstdint>
#include <span>

namespace music {

// Finds the FM chip at 388h/389h, silences it, and arranges that the tune is
// stopped and UninstallTunePlayer runs by itself whenever the program ends.
// A second call does nothing.
void InstallTunePlayer();
// Stops the tune that plays, if any, and starts module (a whole RAD version
// 1 module in memory for the whole run) from its beginning. Returns at once:
// 0 when it plays, 1 without an FM chip, 2 when the player refuses the module.
std::uint8_t PlayTune(std::span<const std::uint8_t> module);
// Lets the tune that plays fade out to silence over ms, in the background;
// it plays on unheard until the next PlayTune or StopTune.
void FadeTune(std::uint32_t ms);
// Stops the tune: every channel keyed off and the chip silent.
void StopTune();
// Takes the timer interrupt back. Runs through InstallTunePlayer's
// arrangement at the end of the program.
void UninstallTunePlayer();

// What the system asked of the tune player since the last reset, so tests
// can tell that a machine without a SoundBlaster never hears from it.
struct TunePlayerCalls {
  int install = 0, play = 0, fade = 0, stop = 0, uninstall = 0;
  const std::uint8_t* lastModule = nullptr;  // of the latest PlayTune
};
const TunePlayerCalls& TunePlayerActivity();

// The player's state as at program start: nothing installed, nothing
// playing, no calls counted. It touches no machine: a handler still
// installed on one keeps its own player alive until that machine goes.
void ResetTunePlayer();

}  // namespace music
