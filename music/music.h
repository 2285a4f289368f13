// Music: the four built-in tunes, the one that plays, and the music menu that
// switches between them (or says there is no music without a SoundBlaster).
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "assets/assets.h"
#include "music/tune_player.h"

namespace music {

// Rows 1-4 at indices 0-3: each a RAD version 1 module and its TuneLabel
// (4 blanks, the title in 24 characters, "·", a blank, the credit, a blank).
inline const std::array<assets::Tune, 4>& TuneTable = assets::Tunes;

// The module of tune number 1-4.
std::span<const std::uint8_t> TuneModule(std::uint8_t number);

// The tune started at start-up and the one last chosen in the menu, 1-4.
extern std::uint8_t CurrentTune;

// This subsystem's state as at program start, the tune player's included.
void ResetMusic();

// Draws the four labels from (column, firstRow) down, the cursor's row in
// white on blue, the others dark grey, and the marker "√" on row marker.
void DrawTuneList(int column, int firstRow, std::uint8_t cursor, std::uint8_t marker);

// The music menu, or the notice without a SoundBlaster; returns to the main
// menu screen, faded in.
void MusicMenu();

}  // namespace music
