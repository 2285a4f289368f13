// The main menu's screen: every screen that gives the menu back draws it
// (the shell's and the music menu), so it lives below them all.
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace console {

// The three menu labels, 25 characters each; set by the main sequence.
extern std::array<std::string, 3> MenuLabels;

// Draws the main menu screen: picture, title line with the version, labels.
void TitleBar(std::string_view version);

// The labels empty, as at program start.
void ResetTitleBar();

}  // namespace console
